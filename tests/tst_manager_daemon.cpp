// The manager with the real quenvar-daemon on simulated boxes.

#include <QtTest>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <csignal>
#include <memory>

#include <sys/types.h>

#include "GiveUp.h"
#include "DaemonClient.h"
#include "DaemonFixture.h"
#include "HardwareInterface.h"
#include "ManagerFixture.h"
#include "ModalBoxDriver.h"
#include "OxNotifyPolicyCmd.h"
#include "OxPolicy.h"
#include "ProductIdentity.h"
#include "SimConstants.h"
#include "guiEventLog.h"
#include "guiNewPasswordDialog.h"
#include "guiPolicy.h"
#include "guiStatusConfig.h"

using namespace ManagerFixture;

namespace {

// The daemon's password while nobody has set one (the fixture keeps the
// built-in default).
const QString DefaultPassword = QStringLiteral("admin");

// Two simulated boxes as a user's desk might hold them: one with an empty
// slot and drives of two sizes, one full.
bool MakeTwoBoxes(DaemonFixture& rDaemon)
{
    return rDaemon.Boxes().Create(0, {QStringLiteral("--serial"), QStringLiteral("DEMO0001"),
                                      QStringLiteral("--drives"), QStringLiteral("250G,250G,-,500G,500G")})
        && rDaemon.Boxes().Create(1, {QStringLiteral("--serial"), QStringLiteral("DEMO0002"),
                                      QStringLiteral("--drives"), QStringLiteral("1T,1T,1T,1T,1T")});
}

// Box 0 with two drives and a SAFE volume over them, installed on its chip.
bool MakeMirroredBox(DaemonFixture& rDaemon)
{
    if (!rDaemon.Boxes().Create(0, {QStringLiteral("--drives"), QStringLiteral("10G,10G,-,-,-")}))
        return false;
    HardwareInterface hw;
    if (!hw.Open(0, false))
        return false;
    std::unique_ptr<OxBox> pBox(hw.GetBoxInfo());
    OxPolicy policy;
    QString message;
    return pBox && policy.CreateConfiguration(pBox.get(), OxPolicy::VolumeSafe, message)
        && hw.WriteConfiguration(pBox.get(), false);
}

} // namespace

class TestManagerDaemon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void daemonKilledWhileTheManagerWaits();
    void twoBoxesGiveTwoTabsAndAPicture();
    void passwordGateAgainstTheDaemon();
    void mountAsksForThePassword();
    void eventLogNewestFirst();
    void boxChangesReachTheWindow();
};

void TestManagerDaemon::initTestCase()
{
    ApplyOemIdentity();
    guiSystemDisplay::ResetFirstRefusal();
}

void TestManagerDaemon::daemonKilledWhileTheManagerWaits()
{
    DaemonFixture daemon;
    QVERIFY(daemon.Boxes().Create(0));
    QVERIFY(daemon.Start());

    // Whatever the daemon reports first, any box it makes the manager show
    // is answered.
    ModalBoxDriver driver;
    TestSystemDisplay window(QStringLiteral("127.0.0.1"), daemon.Port());
    QTRY_VERIFY_WITH_TIMEOUT(window.IsConnected(), GiveUpMs(5000));
    QTRY_VERIFY_WITH_TIMEOUT(window.GetInstalledConfig(), GiveUpMs(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!window.IsWaitCursorShown(), GiveUpMs(5000));

    // The daemon stops answering, a request goes out, and the daemon dies
    // before it answers.
    const pid_t pid = static_cast<pid_t>(daemon.Pid());
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    window.Refresh();
    QVERIFY(window.IsWaitCursorShown());
    // The request has left, and what the window posted to itself has been
    // handled: the cursor waits for the answer, not for anything here.
    QTRY_COMPARE_WITH_TIMEOUT(window.GetConnection()->GetSocket()->bytesToWrite(), qint64(0), GiveUpMs(5000));
    QVERIFY(ManagerFixture::PostedSoFarHandled());
    QVERIFY(window.IsWaitCursorShown());
    QCOMPARE(::kill(pid, SIGKILL), 0);

    QTRY_VERIFY_WITH_TIMEOUT(!window.IsConnected(), GiveUpMs(5000));
    QVERIFY(!window.IsWaitCursorShown());
    QVERIFY(!QApplication::overrideCursor());
    const int seen = driver.Seen().size();
    driver.ThenClick(QStringLiteral("OK"));
    window.Refresh();
    QCOMPARE(driver.Seen().size(), seen + 1);
    QCOMPARE(driver.Seen().last(),
             QStringLiteral("The GUI is not connected to a server, so unable to refresh"));
    QVERIFY(!window.IsWaitCursorShown());
}

void TestManagerDaemon::twoBoxesGiveTwoTabsAndAPicture()
{
    DaemonFixture daemon;
    QVERIFY(MakeTwoBoxes(daemon));
    QVERIFY(daemon.Start());

    TestSystemDisplay window(QStringLiteral("127.0.0.1"), daemon.Port());
    QTRY_COMPARE_WITH_TIMEOUT(TabLabels(window), (QStringList{"S/N #DEMO0001", "S/N #DEMO0002"}), GiveUpMs(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!window.IsWaitCursorShown(), GiveUpMs(5000));
    QVERIFY(window.GetInstalledConfig());
    QCOMPARE(window.GetInstalledConfig()->GetNumBoxes(), quint32(2));

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage picture = window.grab().toImage();
    QVERIFY(!picture.isNull());
    QVERIFY(picture.save(ArtefactPath(QStringLiteral("manager-with-daemon.png"))));
    QCOMPARE(daemon.Stop(), 0);
}

void TestManagerDaemon::passwordGateAgainstTheDaemon()
{
    DaemonFixture daemon;
    QVERIFY(daemon.Boxes().Create(0));
    QVERIFY(daemon.Start());
    ModalBoxDriver driver;
    auto pWindow = std::make_unique<TestSystemDisplay>(QStringLiteral("127.0.0.1"), daemon.Port());
    QTRY_VERIFY_WITH_TIMEOUT(pWindow->GetInstalledConfig(), GiveUpMs(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsWaitCursorShown(), GiveUpMs(5000));

    // Seventeen characters never leave the manager.
    driver.ThenType(QStringLiteral("0123456789abcdefg"));
    driver.ThenClick(QStringLiteral("OK"));
    pWindow->SpecifyPolicy();
    QCOMPARE(driver.Seen().last(), QStringLiteral("The password is invalid. "));

    // A wrong one: the daemon's refusal, and nothing opens.
    driver.ThenType(QStringLiteral("ADMIN"));
    driver.ThenClick(QStringLiteral("OK"));
    pWindow->SpecifyPolicy();
    QVERIFY(driver.WaitForSeen(4));
    QCOMPARE(driver.Seen().at(3), QStringLiteral("Invalid password supplied."));
    QVERIFY(!pWindow->IsPasswordAccepted());
    QVERIFY(!pWindow->GetPolicyWindow());

    // The right one opens the window the operation was for.
    driver.ThenType(DefaultPassword);
    pWindow->SpecifyPolicy();
    QTRY_VERIFY_WITH_TIMEOUT(pWindow->GetPolicyWindow(), GiveUpMs(5000));
    QVERIFY(pWindow->IsPasswordAccepted());

    // A new password of four characters is refused by the daemon; one of
    // eight is taken, and from then on only it opens the gate.
    driver.Then(TypeNewPassword(QStringLiteral("abcd")));
    pWindow->ChangePassword();
    QVERIFY(driver.WaitForSeen(7));
    QCOMPARE(driver.Seen().at(6), QStringLiteral("Invalid password - not enough characters."));
    driver.Then(TypeNewPassword(QStringLiteral("n3w-pass")));
    pWindow->ChangePassword();
    QStringList infos;
    QTRY_VERIFY_WITH_TIMEOUT((infos += TakeMessageBoxes(QStringLiteral("info box"))).size() == 1, GiveUpMs(5000));
    QCOMPARE(infos.first(), QStringLiteral("The password was successfully changed."));
    pWindow.reset();

    TestSystemDisplay second(QStringLiteral("127.0.0.1"), daemon.Port());
    QTRY_VERIFY_WITH_TIMEOUT(second.GetInstalledConfig(), GiveUpMs(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!second.IsWaitCursorShown(), GiveUpMs(5000));
    const int seen = driver.Seen().size();
    driver.ThenType(DefaultPassword);
    driver.ThenClick(QStringLiteral("OK"));
    second.SpecifyPolicy();
    QVERIFY(driver.WaitForSeen(seen + 2));
    QCOMPARE(driver.Seen().last(), QStringLiteral("Invalid password supplied."));
    driver.ThenType(QStringLiteral("n3w-pass"));
    second.SpecifyPolicy();
    QTRY_VERIFY_WITH_TIMEOUT(second.GetPolicyWindow(), GiveUpMs(5000));
    QCOMPARE(daemon.Stop(), 0);
}

void TestManagerDaemon::mountAsksForThePassword()
{
    // Under the manual policy the manager asks before it mounts another
    // drive put in a mirrored slot. The daemon takes a mount only from a
    // connection with the password, so the manager asks for it first and
    // sends the mount once the daemon has taken it.
    DaemonFixture daemon;
    QVERIFY(MakeMirroredBox(daemon));
    daemon.Environment().insert(QStringLiteral("QUENVAR_CHIP_RESTART_MS"), QStringLiteral("0"));
    daemon.Environment().insert(QStringLiteral("QUENVAR_ENVIRONMENT_EVERY"), QStringLiteral("1"));
    QVERIFY(daemon.Start());
    {
        DaemonClient admin;
        QVERIFY(admin.Connect(daemon.Port()));
        QVERIFY(admin.Authorise(DefaultPassword));
        OxNotifyPolicyCmd manual;
        manual.SetInstall(true);
        manual.SetRebuildPolicy(OxCommand::ManualRebuild);
        std::unique_ptr<OxNotifyPolicyCmd> pStored = admin.Ask(manual);
        QVERIFY(pStored);
        QCOMPARE(int(pStored->GetResult()), int(OxCommand::ExecSuccess));
    }
    ModalBoxDriver driver;
    TestSystemDisplay window(QStringLiteral("127.0.0.1"), daemon.Port());
    QTRY_VERIFY_WITH_TIMEOUT(window.GetInstalledConfig(), GiveUpMs(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!window.IsWaitCursorShown(), GiveUpMs(5000));
    QCOMPARE(int(window.GetRebuildPolicy()), int(OxCommand::ManualRebuild));
    QVERIFY(!window.IsPasswordAccepted());

    driver.ThenClick(QStringLiteral("Yes"));
    driver.ThenType(DefaultPassword);
    QCOMPARE(daemon.Boxes().Tool({QStringLiteral("replace"), daemon.Boxes().Path(0), QStringLiteral("1"),
                                  QStringLiteral("10G"), QStringLiteral("--serial"), QStringLiteral("FRESH-1")}),
             0);
    // A drive in a slot that expects another is no change the daemon
    // pushes by itself (it mails and logs it); a change of temperature
    // after it is, and brings the window the box with the new drive.
    DaemonClient reader;
    QVERIFY(reader.Connect(daemon.Port()));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&reader]() {
            OxConfigCmd read;
            std::unique_ptr<OxConfigCmd> pRead = reader.Ask(read);
            auto* pSystem = pRead ? dynamic_cast<OxSystem*>(pRead->GetObject()) : nullptr;
            return pSystem && pSystem->GetNumBoxes() == 1
                && pSystem->GetBoxAt(0)->GetDrive(1)->GetSerialNumber() == QLatin1String("FRESH-1");
        }(),
        GiveUpMs(20000));
    QCOMPARE(daemon.Boxes().Tool({QStringLiteral("temperature"), daemon.Boxes().Path(0), QStringLiteral("30")}), 0);
    QVERIFY2(driver.WaitForSeen(2, GiveUpMs(20000)), qPrintable(driver.Seen().join(QLatin1Char('|'))));
    QCOMPARE(driver.Seen().mid(0, 2),
             (QStringList{"A new drive is detected.  Do you want to mount it?",
                          "To rebuild or mount a drive requires a password.\nPlease input your password now."}));
    QTRY_COMPARE_WITH_TIMEOUT(daemon.Boxes().State(0).aDrives[1].uiMountCount, 1u, GiveUpMs(20000));
    QVERIFY(window.IsPasswordAccepted());
    // The mounted drive takes the copy of its mirror half.
    QTRY_COMPARE_WITH_TIMEOUT(daemon.Boxes().State(0).Copy.uiStatus, Sim::kCopyRunning, GiveUpMs(20000));
    QCOMPARE(daemon.Boxes().State(0).Copy.aDestDrive[0], 1);
    // The window tells of the copy once the daemon's push shows it; the
    // notice is closed here, not left open past the test.
    QString notices;
    QTRY_VERIFY_WITH_TIMEOUT(
        (notices += TakeMessageBoxes(QStringLiteral("info box")).join(QLatin1Char('|')),
         notices.contains(QLatin1String("The drive #1 of Box #"))
             && notices.contains(QLatin1String("has started rebuilding"))),
        GiveUpMs(20000));
    QCOMPARE(daemon.Stop(), 0);
}

void TestManagerDaemon::eventLogNewestFirst()
{
    DaemonFixture daemon;
    QVERIFY(MakeTwoBoxes(daemon));
    QVERIFY(daemon.Start());
    TestSystemDisplay window(QStringLiteral("127.0.0.1"), daemon.Port());
    QTRY_VERIFY_WITH_TIMEOUT(window.GetInstalledConfig(), GiveUpMs(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!window.IsWaitCursorShown(), GiveUpMs(5000));

    // The rows the daemon wrote up to now (its start, the boxes it found,
    // the port it listens on), newest first in the window.
    const QStringList written = daemon.EventMessages();
    QVERIFY2(written.size() >= 3, qPrintable(written.join(QLatin1Char('|'))));
    window.ShowEventLog();
    guiEventLog* pLog = window.GetEventLogWindow();
    QVERIFY(pLog);
    QTableWidget* pTable = pLog->GetEventTable();
    QTRY_VERIFY_WITH_TIMEOUT(pTable->rowCount() >= written.size() && pTable->rowCount() < 100, GiveUpMs(5000));
    QStringList shown;
    for (int row = 0; row < pTable->rowCount(); ++row)
        shown.append(pTable->item(row, 4)->text().trimmed());
    QStringList oldestLast;
    for (const QString& message : written)
        oldestLast.prepend(message.trimmed());
    // Rows the daemon added after the snapshot above come first.
    QCOMPARE(shown.mid(shown.size() - oldestLast.size()), oldestLast);
    QVERIFY(shown.contains(QStringLiteral("listening on port %1...").arg(daemon.Port())));
    QCOMPARE(daemon.Stop(), 0);
}

void TestManagerDaemon::boxChangesReachTheWindow()
{
    // Polling every 200 ms with a full reading every pass, so two passes
    // are well inside the wait below.
    DaemonFixture daemon;
    QVERIFY(MakeTwoBoxes(daemon));
    QVERIFY(daemon.Start({QStringLiteral("-polling-time"), QStringLiteral("200"), QStringLiteral("-num-skip-cycles"),
                          QStringLiteral("0"), QStringLiteral("-num-devices-to-scan"), QStringLiteral("4")}));
    TestSystemDisplay window(QStringLiteral("127.0.0.1"), daemon.Port());
    QTRY_COMPARE_WITH_TIMEOUT(TabLabels(window), (QStringList{"S/N #DEMO0001", "S/N #DEMO0002"}), GiveUpMs(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!window.IsWaitCursorShown(), GiveUpMs(5000));
    guiStatusConfig* pPage = window.FindStatusPage(QStringLiteral("DEMO0001"));
    QVERIFY(pPage);
    const auto slotState = [&](int slot) {
        guiStatusConfig* pNow = window.FindStatusPage(QStringLiteral("DEMO0001"));
        QTableWidgetItem* pItem = pNow ? pNow->GetStatusTable()->item(0, 2 + slot) : nullptr;
        return pItem ? pItem->text() : QString();
    };
    QCOMPARE(slotState(1), QStringLiteral("Normal"));

    // A drive pulled with the box tool shows in its tab without anyone
    // asking: the daemon's push carries it.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(daemon.Boxes().Tool({QStringLiteral("unplug"), daemon.Boxes().Path(0), QStringLiteral("1")}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(slotState(1), QStringLiteral("Unplugged"), GiveUpMs(30000));
    qInfo("pulled drive shown after %lld ms", timer.elapsed());

    // A box that goes away loses its tab.
    QVERIFY(QFile::remove(daemon.Boxes().Path(1)));
    QTRY_COMPARE_WITH_TIMEOUT(TabLabels(window), (QStringList{"S/N #DEMO0001"}), GiveUpMs(30000));
    QCOMPARE(daemon.Stop(), 0);
}

QTEST_MAIN(TestManagerDaemon)
#include "tst_manager_daemon.moc"
