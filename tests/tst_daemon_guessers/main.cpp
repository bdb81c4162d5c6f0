// Guessers against the real daemon, with whole networks at their command:
// however many fresh IPv4 /24s or IPv6 /64s they rotate through, all
// sources that have not given the right password share one budget of
// hashed checks, and the daemon's memory stays put; a known-good client's
// check is answered as soon as one alone is while such a flood keeps the
// queue of checks under attack; every wrong password and every change of
// the password is on record with the client's address, never the password.
//
// The guessers connect from addresses of a network namespace whose
// loopback carries whole address ranges (AddressRangeNamespace).

#include <QtTest>

#include <algorithm>
#include <limits>

#include "AddressRangeNamespace.h"
#include "DaemonFixture.h"
#include "GiveUp.h"
#include "OxPasswordInfoCmd.h"
#include "OxPasswordThrottle.h"
#include "PasswordChecks.h"
#include "PasswordGuessers.h"
#include "ProcessMemory.h"

#include <unistd.h>

namespace {

using Range = AddressRangeNamespace;

} // namespace

class TestDaemonGuessers : public QObject
{
    Q_OBJECT

private slots:
    void rotatingNetworksShareOneBudget_data();
    void rotatingNetworksShareOneBudget();
    void checkWaitsLittleWhileTheQueueIsFlooded();
    void wrongPasswordsAndChangesAreOnRecord();
};

void TestDaemonGuessers::rotatingNetworksShareOneBudget_data()
{
    QTest::addColumn<bool>("ipv6");
    QTest::newRow("a fresh /24 for every check") << false;
    QTest::newRow("a fresh /64 for every check") << true;
}

void TestDaemonGuessers::rotatingNetworksShareOneBudget()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunRow("rotatingNetworksShareOneBudget");
    QFETCH(bool, ipv6);
    DaemonFixture daemon;
    QVERIFY(StartWithPassword(daemon));
    const qint64 iMemoryBefore = ProcessMemory::Resident(daemon.Pid());
    // 40 guessers at once, every check from a network never seen before.
    PasswordGuessers guessers(daemon.Port(), 40, [ipv6](int n) {
        return ipv6 ? Range::V6(n % 65000, 1) : Range::V4(n % 65000, 1);
    });
    // The burst the budget allows goes first; once it is answered (and
    // refusals show it is spent), the rate holds.
    QVERIFY(QTest::qWaitFor([&]() { return guessers.Count(InvalidPasswordText) >= OxPasswordThrottle::OverallBurst; },
                            GiveUpMs(120000)));
    QVERIFY(QTest::qWaitFor([&]() { return guessers.CountContaining(PausedText) > 0; }, GiveUpMs(30000)));
    const qint64 iFrom = guessers.Elapsed();
    // A few of the budget's steps: the steady state over an hour is the
    // throttle's own test, on a clock that test moves. A full-size run
    // measures longer.
    bool bSet = false;
    const int iSeconds = qEnvironmentVariableIntValue("QUENVAR_TEST_ROTATION_SECONDS", &bSet);
    const qint64 iSpan = 1000 * qint64(bSet && iSeconds > 0 ? iSeconds : 18);
    QTest::qWait(int(iSpan));
    const qint64 iStopping = guessers.Elapsed();
    guessers.Stop();
    // Every check the daemon took was answered by now, so it began before.
    const qint64 iAll = guessers.Elapsed();
    const int iBurst = guessers.Count(InvalidPasswordText, 0, iFrom);
    const int iHashed = guessers.Count(InvalidPasswordText, iFrom, iFrom + iSpan);
    const int iAnswers = int(guessers.Answers().size());
    const int iOverall = guessers.CountContaining(QStringLiteral("not given the right password before"));
    const qint64 iMemoryAfter = ProcessMemory::Resident(daemon.Pid());
    qInfo("%d checks answered from as many networks in %lld ms (the last %lld ms after they were told to stop); %d "
          "hashed in the first burst, then %d in %lld s (%lld a minute), %d in all; %d refused for all untrusted "
          "sources; %d connections failed; resident memory %lld KiB before, %lld KiB after",
          iAnswers, iAll, iAll - iStopping, iBurst, iHashed, iSpan / 1000, iHashed * 60000 / iSpan,
          guessers.Count(InvalidPasswordText), iOverall, guessers.Failures(), iMemoryBefore / 1024,
          iMemoryAfter / 1024);
    // The budget's promise over the whole run: the burst, and one more for
    // each interval since the first check. (The burst is hashed at a low
    // priority, slowly under the sanitizers: what the budget gained
    // meanwhile may be spent in the span measured.)
    const int iAllowed = OxPasswordThrottle::OverallBurst + int(iAll / OxPasswordThrottle::OverallInterval) + 1;
    QVERIFY2(guessers.Count(InvalidPasswordText) <= iAllowed,
             qPrintable(QStringLiteral("%1 hashed in %2 ms").arg(guessers.Count(InvalidPasswordText)).arg(iAll)));
    QVERIFY(iOverall > 0);
    QCOMPARE(guessers.Count(InvalidPasswordText) + guessers.CountContaining(PausedText), iAnswers);
    if (ProcessMemory::IsMeaningful())
        QVERIFY2(iMemoryAfter - iMemoryBefore < 16 * 1024 * 1024, qPrintable(QString::number(iMemoryAfter)));
}

void TestDaemonGuessers::checkWaitsLittleWhileTheQueueIsFlooded()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("checkWaitsLittleWhileTheQueueIsFlooded");
    DaemonFixture daemon;
    QVERIFY(StartWithPassword(daemon));
    const QHostAddress admin = Range::V4(9, 1);
    const qint64 iAlone = KnownGoodAlone(daemon.Port(), admin);
    QVERIFY(iAlone > 0);
    const qint64 iMemoryBefore = ProcessMemory::Resident(daemon.Pid());
    // 40 clients at once, each check from a network never seen before, each
    // sent again as soon as the one before is answered, refused or not.
    PasswordGuessers flood(daemon.Port(), 40, [](int n) { return Range::V4(2000 + n % 60000, 1); });
    QVERIFY(QTest::qWaitFor([&]() { return flood.Answers().size() >= 40; }, GiveUpMs(60000)));
    QList<qint64> waits;
    QList<qint64> connects;
    for (int i = 0; i < 20; ++i) {
        const TimedCheck timed = CheckTimed(daemon.Port(), admin);
        QVERIFY2(timed.bAccepted, qPrintable(timed.Text));
        waits << timed.iAnswer;
        connects << timed.iConnect;
        // The event loop serves the flood's sockets meanwhile.
        QTest::qWait(50);
    }
    flood.Stop();
    const int iAnswered = int(flood.Answers().size());
    const qint64 iMemoryAfter = ProcessMemory::Resident(daemon.Pid());
    std::sort(waits.begin(), waits.end());
    std::sort(connects.begin(), connects.end());
    qInfo("a known-good check alone: %lld ms; beside the flood (%d of its checks answered): %lld ms p50, "
          "%lld ms at most (taken in after %lld ms p50, %lld ms at most); resident memory %lld KiB before, "
          "%lld KiB after",
          iAlone, iAnswered, waits.at(waits.size() / 2), waits.last(), connects.at(connects.size() / 2),
          connects.last(), iMemoryBefore / 1024, iMemoryAfter / 1024);
    // The median: a known-good check queued behind the attack waits on most
    // of its tries, while a busy machine may hold up one or two.
    QVERIFY2(waits.at(waits.size() / 2) <= KnownGoodBound(iAlone), qPrintable(QString::number(waits.at(waits.size() / 2))));
    if (ProcessMemory::IsMeaningful())
        QVERIFY2(iMemoryAfter - iMemoryBefore < 16 * 1024 * 1024, qPrintable(QString::number(iMemoryAfter)));
}

void TestDaemonGuessers::wrongPasswordsAndChangesAreOnRecord()
{
    DaemonFixture daemon;
    // The change of the password from the built-in one is the first row.
    QVERIFY(StartWithPassword(daemon));
    const QString secret = QStringLiteral("guess77x");
    const auto pReply = CheckFrom(daemon.Port(), QHostAddress(QHostAddress::LocalHost), secret);
    QVERIFY(pReply);
    QCOMPARE(pReply->GetExecInfo(), InvalidPasswordText);
    const QString wrongRow =
        QStringLiteral("Invalid password supplied from 127.0.0.1 (user %1 of this computer).\n").arg(::geteuid());
    QTRY_VERIFY_WITH_TIMEOUT(daemon.EventMessages().contains(wrongRow), GiveUpMs(5000));
    const QStringList messages = daemon.EventMessages();
    QVERIFY2(messages.contains(QStringLiteral("The password was changed by a client at 127.0.0.1.\n")),
             qPrintable(messages.join(QLatin1Char('|'))));
    for (const QString& rMessage : messages) {
        QVERIFY2(!rMessage.contains(secret) && !rMessage.contains(DaemonPassword), qPrintable(rMessage));
    }
}

int main(int argc, char** argv)
{
    return AddressRangeNamespace::Main<TestDaemonGuessers>(argc, argv);
}

#include "main.moc"
