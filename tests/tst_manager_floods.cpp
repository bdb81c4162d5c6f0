// The main window against a daemon that sends faster than anyone can read:
// an endless stream of e-mail status notices and an endless stream of
// snapshot pushes, each for a while, written by a thread of the scripted
// daemon as fast as the window takes them. The window's memory must stay
// within a stated bound, the notices and installs it makes of them must stay
// few, and when the stream stops the window must show the last state. An
// answer to the window's own request outlasts a burst that overfills what
// may wait.

#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <ctime>
#include <functional>
#include <memory>

#include "GiveUp.h"
#include "ConfigFixture.h"
#include "KernelQueues.h"
#include "ManagerFixture.h"
#include "ModalBoxDriver.h"
#include "OxClientConnex.h"
#include "OxConfigCmd.h"
#include "OxEmailStatusCmd.h"
#include "OxMicrocodeCmd.h"
#include "OxPeekPokeCmd.h"
#include "OxSystem.h"
#include "ProcessMemory.h"
#include "ProductIdentity.h"
#include "SentenceFlood.h"
#include "guiEmailSetup.h"
#include "guiReplyQueue.h"
#include "guiStatusConfig.h"

using namespace ManagerFixture;

namespace {

// How long each flood lasts. The sanitizer builds run the window many
// times slower and say nothing about memory use, so their floods only show
// that nothing goes wrong on the way and the last state arrives.
int FloodMilliseconds()
{
    return ProcessMemory::IsMeaningful() ? 20000 : 5000;
}

// The bound on what the window may add to its memory during a flood.
constexpr qint64 MaxGrowth = qint64(32) << 20;

QByteArray StatusSentence(const QString& rServer, OxCommand::ExecResult eResult,
                          const QString& rInfo = QString())
{
    ReplyOf<OxEmailStatusCmd> status(eResult, rInfo);
    status.SetSMTPServer(rServer);
    return OxClientConnex::SentenceOf(status);
}

// A push of boxes A and B with box A at that temperature, its status marked
// changed as the daemon marks a box whose readings changed.
QByteArray PushSentence(int temperature)
{
    std::unique_ptr<OxSystem> pSystem(MakeSystem({QStringLiteral("BOX-A"), QStringLiteral("BOX-B")}));
    OxBox* pBox = pSystem->FindBox(QStringLiteral("BOX-A"));
    pBox->SetTemperature(temperature);
    pBox->SetStatusChanged();
    ReplyOf<OxConfigCmd> push(OxCommand::ExecSuccess, QStringLiteral("Retrieved configuration."));
    push.SetObject(pSystem.release(), true);
    return OxClientConnex::SentenceOf(push);
}

// CPU time of the calling thread, in milliseconds: the window's share,
// without the flood's thread.
qint64 ThreadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The resident memory of this process, sampled while a flood runs.
class MemoryWatch : public QObject
{
public:
    MemoryWatch()
        : iStart(ProcessMemory::Resident()), iPeak(iStart)
    {
        connect(&Timer, &QTimer::timeout, this, [this]() {
            iPeak = qMax(iPeak, ProcessMemory::Resident());
        });
        Timer.start(100);
    }
    qint64 Growth() const { return iPeak - iStart; }
    bool Exceeded() const { return ProcessMemory::IsMeaningful() && Growth() > MaxGrowth; }
    QString Report() const
    {
        return QStringLiteral("resident %1 MiB before, peak %2 MiB, growth %3 MiB (bound %4 MiB)")
            .arg(iStart >> 20).arg(iPeak >> 20).arg(Growth() >> 20).arg(MaxGrowth >> 20)
            + (ProcessMemory::IsMeaningful() ? QString() : QStringLiteral(", not checked in this build"));
    }

private:
    QTimer Timer;
    qint64 iStart;
    qint64 iPeak;
};

// Runs the flood while the event loop serves the window. Should the
// window's memory pass the bound, or the window still be busy well after the
// flood's time, the flood stops and the connection is cut: a window that
// cannot keep up fails the test instead of holding it up (a modal box the
// window opens runs an event loop of its own, so the checks run from a
// timer, which those loops serve too).
bool RunFlood(ScriptedServer& rServer, SentenceFlood& rFlood, const MemoryWatch& rWatch)
{
    bool bCut = false;
    QElapsedTimer clock;
    clock.start();
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&]() {
        if (bCut || (!rWatch.Exceeded() && clock.elapsed() < FloodMilliseconds() + 30000))
            return;
        bCut = true;
        qInfo("the flood is cut after %lld ms: %s", clock.elapsed(), qPrintable(rWatch.Report()));
        rFlood.Stop();
        rServer.AbortClient();
    });
    guard.start(100);
    const bool bEnded =
        QTest::qWaitFor([&]() { return !rFlood.IsRunning(); }, FloodMilliseconds() + 60000);
    return bEnded && !bCut;
}

// Clicks the first button of the modal box that is open, if one is, the
// way a user gets rid of a notice.
QString CloseModalBox()
{
    auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!pBox || !pBox->isVisible())
        return QString();
    const QString text = pBox->text();
    pBox->buttons().first()->click();
    return text;
}

} // namespace

class TestManagerFloods : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void statusNoticeFlood();
    void pushFlood();
    void noticesThatDoNotBlock();
    void answerOutlastsABurst_data();
    void answerOutlastsABurst();
    void pushWaitingForItsIntervalIsHandedOver();

private:
    std::unique_ptr<ScriptedServer> pServer;
};

void TestManagerFloods::initTestCase()
{
    ApplyOemIdentity();
}

void TestManagerFloods::init()
{
    guiSystemDisplay::ResetFirstRefusal();
    pServer = std::make_unique<ScriptedServer>();
    QVERIFY(pServer->Listen());
}

void TestManagerFloods::statusNoticeFlood()
{
    pServer->SetResponder(AcceptAnyPassword);
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    {
        ModalBoxDriver driver;
        driver.ThenType(QStringLiteral("secret"));
        pWindow->SetupEmailPolicy();
        QTRY_VERIFY_WITH_TIMEOUT(pWindow->GetEmailSetupWindow(), GiveUpMs(5000));
    }
    auto* pServerField = pWindow->GetEmailSetupWindow()->findChild<QLineEdit*>(
        QStringLiteral("SMTP server"));
    QVERIFY(pServerField);
    QVERIFY(pServer->WaitForBytesWritten());

    // Every mail the daemon reports, sent or failed, each with its own text:
    // no two alike in a row.
    QList<QByteArray> sentences;
    for (int i = 0; i < 200; ++i) {
        const QString server = QStringLiteral("mail-%1.example.org").arg(i);
        sentences.append(i % 4 == 3
                             ? StatusSentence(server, OxCommand::ExecFailed,
                                              QStringLiteral("There was a problem sending email "
                                                             "via '%1'.").arg(server))
                             : StatusSentence(server, OxCommand::ExecSuccess));
    }

    // A user who closes a notice now and then, as notices come up.
    int closed = 0;
    QTimer user;
    connect(&user, &QTimer::timeout, this, [&closed]() {
        if (!CloseModalBox().isEmpty())
            ++closed;
    });
    user.start(1000);

    MemoryWatch watch;
    const qint64 cpuBefore = ThreadCpuMilliseconds();
    QElapsedTimer clock;
    clock.start();
    SentenceFlood flood(pServer->ClientDescriptor(), sentences, FloodMilliseconds());
    const bool bWithinBound = RunFlood(*pServer, flood, watch);
    const qint64 elapsed = clock.elapsed();
    const qint64 cpu = ThreadCpuMilliseconds() - cpuBefore;
    user.stop();
    user.disconnect();
    qInfo("%llu notices in %lld ms; the window's thread used %lld ms of CPU; %s",
          flood.SentencesSent(), elapsed, cpu, qPrintable(watch.Report()));
    QVERIFY2(bWithinBound, qPrintable(watch.Report()));
    QVERIFY(flood.EndedWell());
    QVERIFY(flood.SentencesSent() > 200);

    // The last report after the flood: the user closes every notice that
    // is left, and the setup window shows the server of that last report.
    ReplyOf<OxEmailStatusCmd> last(OxCommand::ExecSuccess);
    last.SetSMTPServer(QStringLiteral("mail-last.example.org"));
    pServer->Send(last);
    QStringList seen;
    connect(&user, &QTimer::timeout, this, [&seen]() {
        const QString text = CloseModalBox();
        if (!text.isEmpty())
            seen.append(text);
    });
    user.start(10);
    QVERIFY(QTest::qWaitFor([&]() {
        return seen.contains(QStringLiteral("Test Email was sent using mail-last.example.org"))
               && !QApplication::activeModalWidget() && pWindow->GetHeldMessageCount() == 0;
    }, GiveUpMs(20000)));
    user.stop();
    QCOMPARE(pServerField->text(), QStringLiteral("mail-last.example.org"));
    // Only a few notices were shown in all; what was not shown is counted
    // in one notice of its own.
    QVERIFY2(closed + seen.size() <= FloodMilliseconds() / 1000 + 2 * 8 + 2,
             qPrintable(QStringLiteral("%1 notices shown").arg(closed + seen.size())));
    const QStringList counts = TakeMessageBoxes(QStringLiteral("info box"));
    QCOMPARE(counts.size(), 1);
    const QRegularExpression countText(
        QStringLiteral("^(\\d+) more messages from the daemon were not shown\\.$"));
    const QRegularExpressionMatch match = countText.match(counts.first());
    QVERIFY2(match.hasMatch(), qPrintable(counts.first()));
    QVERIFY(match.captured(1).toULongLong() > 0);
}

void TestManagerFloods::pushFlood()
{
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A"), QStringLiteral("BOX-B")});
    QVERIFY(pWindow);
    // Shown, so that every install is laid out and drawn as a user sees it.
    pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
    pWindow->SetInstallInterval(guiSystemDisplay::DefaultInstallInterval);
    QVERIFY(pServer->WaitForBytesWritten());

    // Box A warms and cools, one degree a push, between 20 and 39 degrees.
    QList<QByteArray> sentences;
    for (int i = 0; i < 20; ++i)
        sentences.append(PushSentence(20 + i));

    MemoryWatch watch;
    const quint64 installsBefore = pWindow->GetInstallCount();
    const qint64 cpuBefore = ThreadCpuMilliseconds();
    QElapsedTimer clock;
    clock.start();
    SentenceFlood flood(pServer->ClientDescriptor(), sentences, FloodMilliseconds());
    const bool bWithinBound = RunFlood(*pServer, flood, watch);
    const qint64 elapsed = clock.elapsed();
    const qint64 cpu = ThreadCpuMilliseconds() - cpuBefore;
    const quint64 installs = pWindow->GetInstallCount() - installsBefore;
    qInfo("%llu pushes in %lld ms, %llu installed; the window's thread used %lld ms of CPU; %s",
          flood.SentencesSent(), elapsed, installs, cpu, qPrintable(watch.Report()));
    QVERIFY2(bWithinBound, qPrintable(watch.Report()));
    QVERIFY(flood.EndedWell());
    QVERIFY(flood.SentencesSent() > 100);
    // Only the newest system is installed, at most once per interval.
    QVERIFY2(installs <= quint64(elapsed / guiSystemDisplay::DefaultInstallInterval + 2),
             qPrintable(QStringLiteral("%1 installs").arg(installs)));

    // The push after the flood is the state the window shows.
    pServer->SendRaw(PushSentence(44));
    guiStatusConfig* pPage = pWindow->FindStatusPage(QStringLiteral("BOX-A"));
    QVERIFY(pPage);
    QTRY_COMPARE_WITH_TIMEOUT(pPage->GetStatusTable()->item(0, 0)->text(),
                              QStringLiteral("44 C / 111 F"), GiveUpMs(20000));
    QCOMPARE(TabLabels(*pWindow), (QStringList{"S/N #BOX-A", "S/N #BOX-B"}));
    QCOMPARE(pWindow->GetHeldMessageCount(), 0);
}

void TestManagerFloods::noticesThatDoNotBlock()
{
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    // Answers that carry a box instead of a system each bring a warning
    // that does not block: five alike, then twenty that differ, each handled
    // before the next arrives (a burst would be bounded while it waits).
    int handled = 0;
    auto sendWrongAnswer = [&](const QString& rInfo) {
        ReplyOf<OxConfigCmd> reply(OxCommand::ExecSuccess, rInfo);
        reply.SetObject(MakeBox(nullptr, QStringLiteral("BOX-X")), true);
        pWindow->Refresh();
        pServer->Send(reply);
        ++handled;
        QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsWaitCursorShown() && pWindow->GetHeldMessageCount() == 0, GiveUpMs(5000));
    };
    for (int i = 0; i < 5; ++i)
        sendWrongAnswer(QStringLiteral("the same"));
    for (int i = 0; i < 20; ++i)
        sendWrongAnswer(QStringLiteral("answer %1").arg(i));
    QCOMPARE(handled, 25);
    // At most eight are open, a repeat is not opened twice, and the rest
    // are counted in one notice.
    const QStringList warnings = TakeMessageBoxes(QStringLiteral("warning box"));
    QCOMPARE(warnings.size(), 8);
    QCOMPARE(warnings.filter(QStringLiteral("-> the same")).size(), 1);
    QCOMPARE(TakeMessageBoxes(QStringLiteral("info box")),
             QStringList{QStringLiteral("13 more messages from the daemon were not shown.")});
}

void TestManagerFloods::answerOutlastsABurst_data()
{
    QTest::addColumn<bool>("firmware");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("shown");
    QTest::newRow("commit refused") << false << int(OxCommand::ExecFailed) << QString();
    QTest::newRow("firmware installed")
        << true << int(OxCommand::ExecSuccess)
        << QStringLiteral("The firmware was successfully downloaded.");
    QTest::newRow("firmware refused") << true << int(OxCommand::ExecChecksumError)
                                      << QStringLiteral("Checksum failed.");
}

void TestManagerFloods::answerOutlastsABurst()
{
    QFETCH(bool, firmware);
    QFETCH(int, result);
    QFETCH(QString, shown);
    ModalBoxDriver driver;
    ConfigFixture::Session session;
    QVERIFY(session.Start(ConfigFixture::DaemonBox({500, 500, 500, 500, 500})));
    guiSystemDisplay& rWindow = *session.pDisplay;
    ScriptedServer& rServer = session.Server;
    QTemporaryDir dir;

    const auto eResult = static_cast<OxCommand::ExecResult>(result);
    QByteArray burst;
    if (firmware) {
        const QString file = WriteFile(dir, QStringLiteral("fw.bin"), FirmwareImage(9, 0));
        rWindow.InstallMicrocode(MakeSystem({session.Serial}), file, 0);
        QVERIFY(rServer.WaitForCount(OxMicrocodeCmdType, 1));
        QVERIFY(rWindow.IsMicrocodeDownloading());
        ReplyOf<OxMicrocodeCmd> answer(eResult, shown);
        burst = OxClientConnex::SentenceOf(answer);
    } else {
        session.Policy("Adv Safe")->click();
        session.Editor()->GetApplyButton()->click();
        QVERIFY(rServer.WaitForCount(OxConfigCmdType, 2));
        QVERIFY(rWindow.IsConfigDownloading());
        QVERIFY(session.Editor()->GetIsTransitionalState());
        ReplyOf<OxConfigCmd> answer(eResult, QStringLiteral("failed"));
        burst = OxClientConnex::SentenceOf(answer);
    }
    // Behind the answer, twice as many messages nobody asked for (each
    // handled without a word) as may wait, all at once while a modal box
    // keeps the window from handling any.
    constexpr int Unasked = 2 * guiReplyQueue::MaxHeld;
    for (int i = 0; i < Unasked; ++i) {
        ReplyOf<OxPeekPokeCmd> peek;
        peek.SetReadOp(true);
        peek.SetAddress(i);
        burst += OxClientConnex::SentenceOf(peek);
    }
    QDialog blocker;
    blocker.setModal(true);
    driver.Ignore(&blocker);
    blocker.show();
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == &blocker, GiveUpMs(5000));
    rServer.SendRaw(burst);
    QVERIFY(rServer.WaitForBytesWritten());
    QTcpSocket* pSocket = rWindow.GetConnection()->GetSocket();
    QTRY_VERIFY_WITH_TIMEOUT(KernelUnread(*pSocket) == 0 && pSocket->bytesAvailable() == 0, GiveUpMs(5000));
    QCOMPARE(rWindow.GetHeldMessageCount(), guiReplyQueue::MaxHeld);

    if (!shown.isEmpty())
        driver.ThenClick(QStringLiteral("OK"));
    blocker.close();
    QTRY_COMPARE_WITH_TIMEOUT(rWindow.GetHeldMessageCount(), 0, GiveUpMs(5000));
    QVERIFY(PostedSoFarHandled());
    QCOMPARE(driver.Seen(), shown.isEmpty() ? QStringList() : QStringList{shown});
    QVERIFY(!rWindow.IsMicrocodeDownloading());
    QVERIFY(!rWindow.IsConfigDownloading());
    // What was dropped is counted: the answer was not among it.
    QCOMPARE(TakeMessageBoxes(QStringLiteral("info box")),
             QStringList{QStringLiteral("%1 more messages from the daemon were not shown.")
                             .arg(Unasked + 1 - guiReplyQueue::MaxHeld)});
    if (!firmware) {
        // The refusal is shown once, with the daemon's reason.
        const QStringList warnings = TakeMessageBoxes(QStringLiteral("warning box"));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(QStringLiteral("\n\nfailed\n\n")), qPrintable(warnings.first()));
        // The refused commit is the user's to edit and commit again.
        QVERIFY(!session.Editor()->GetIsTransitionalState());
        QVERIFY(session.Editor()->GetApplyButton()->isEnabled());
        session.Editor()->GetApplyButton()->click();
        QVERIFY(rServer.WaitForCount(OxConfigCmdType, 3));
    }
}

void TestManagerFloods::pushWaitingForItsIntervalIsHandedOver()
{
    // A clock that moves 6 ms at every reading, and pushes at most every
    // 10 ms: the second push, taken 6 ms after the first, waits 4 ms more.
    // Its wait worked out on a later reading of the clock came out
    // negative, a timer given it never fired, and the push stayed held
    // until some other message came (a box that went away stayed shown).
    guiReplyQueue queue;
    qint64 iNow = 0;
    queue.SetClock([&iNow]() {
        const qint64 iRead = iNow;
        iNow += 6;
        return iRead;
    });
    queue.SetConfigInterval(10);
    const auto push = []() {
        auto pCommand = std::make_unique<OxConfigCmd>();
        pCommand->SetObject(new OxSystem, true);
        return pCommand.release();
    };
    queue.Hold(push());
    const std::unique_ptr<OxObject> pFirst(queue.TakeNext());
    QVERIFY(pFirst);

    queue.Hold(push());
    // The hand-over the hold posts comes first, and finds the push too early.
    QSignalSpy ready(&queue, &guiReplyQueue::ReadyToDispatch);
    QVERIFY(ready.wait(GiveUpMs(5000)));
    QVERIFY(!queue.TakeNext());
    QCOMPARE(queue.GetHeldCount(), 1);
    // The interval's end hands it over without any other message.
    QVERIFY(ready.wait(GiveUpMs(5000)));
    const std::unique_ptr<OxObject> pSecond(queue.TakeNext());
    QVERIFY(pSecond);
    QCOMPARE(queue.GetHeldCount(), 0);
}

QTEST_MAIN(TestManagerFloods)
#include "tst_manager_floods.moc"
