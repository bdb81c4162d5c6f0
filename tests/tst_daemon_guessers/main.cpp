// Guessers against the real daemon, with whole networks at their command:
// however many fresh IPv4 /24s or IPv6 /64s they rotate through, all
// sources that have not given the right password share one budget of
// hashed checks, and the daemon's memory stays put; a known-good client's
// check is answered as soon as one alone is while such a flood keeps the
// queue of checks under attack; every wrong password and every change of
// the password is on record with the client's address, never the password;
// a flood of wrong passwords, or of requests to stop the daemon without it,
// adds a few rows to the event log, and a box's event before it stays in
// the manager's window.
//
// The guessers connect from addresses of a network namespace whose
// loopback carries whole address ranges (AddressRangeNamespace).

#include <QtTest>

#include <algorithm>
#include <limits>

#include "AddressRangeNamespace.h"
#include "DaemonClient.h"
#include "GiveUp.h"
#include "DaemonFixture.h"
#include "LocalFlood.h"
#include "NoSocketDiagnostics.h"
#include "OxEvent.h"
#include "OxEventLog.h"
#include "OxEventLogCmd.h"
#include "OxExitDaemonCmd.h"
#include "OxFailedCheckRows.h"
#include "OxPasswordChecker.h"
#include "OxPasswordInfoCmd.h"
#include "OxPasswordThrottle.h"
#include "PacedAttack.h"
#include "PasswordChecks.h"
#include "PasswordGuessers.h"
#include "ProcessMemory.h"
#include "ThrottleClock.h"

#include <unistd.h>

namespace {

using Range = AddressRangeNamespace;

// Password checks sent each on a connection of its own and left to be
// answered whenever the daemon does: the connections stay open, so that
// the checks stay in the daemon's queue.
class OpenChecks
{
public:
    bool Send(quint16 uiPort, const QHostAddress& rFrom, const QString& rPassword)
    {
        auto pClient = std::make_unique<DaemonClient>();
        if (!pClient->ConnectFrom(uiPort, rFrom, Range::ServerFor(rFrom)))
            return false;
        OxPasswordInfoCmd check;
        check.SetPassword(rPassword);
        if (!pClient->Send(check))
            return false;
        Clients.push_back(std::move(pClient));
        Answers.push_back(QString());
        return true;
    }
    // Reads the answers that have come.
    void Poll()
    {
        for (size_t i = 0; i < Clients.size(); ++i) {
            while (Answers[i].isEmpty()) {
                const std::unique_ptr<OxObject> pObject = Clients[i]->Next(GiveUpMs(1));
                if (!pObject)
                    break;
                if (const auto* pAnswer = dynamic_cast<const OxPasswordInfoCmd*>(pObject.get()))
                    Answers[i] = pAnswer->GetExecInfo();
            }
        }
    }
    int Count(const QString& rStart)
    {
        Poll();
        return int(std::count_if(Answers.cbegin(), Answers.cend(), [&rStart](const QString& r) {
            return !r.isEmpty() && r.startsWith(rStart);
        }));
    }
    int Answered()
    {
        Poll();
        return int(std::count_if(Answers.cbegin(), Answers.cend(), [](const QString& r) { return !r.isEmpty(); }));
    }
    int Size() const { return int(Clients.size()); }

private:
    std::vector<std::unique_ptr<DaemonClient>> Clients;
    std::vector<QString> Answers;
};

// What the manager's event-log window shows (the newest 501 rows): how many
// rows it holds, and whether the row is among them; -1 rows when it could
// not be read.
struct LogWindow
{
    int iRows = -1;
    bool bShown = false;
};

LogWindow EventLogWindow(quint16 uiPort, const QString& rRow)
{
    LogWindow window;
    DaemonClient client;
    if (!client.Connect(uiPort))
        return window;
    OxEventLogCmd request;
    const auto pReply = client.Ask(request);
    auto* pLog = pReply ? dynamic_cast<OxEventLog*>(pReply->GetObject()) : nullptr;
    if (!pLog)
        return window;
    window.iRows = int(pLog->GetNumEvents());
    for (OxEvent* pEvent = pLog->GetFirstEvent(); pEvent; pEvent = pLog->GetNextEvent())
        window.bShown = window.bShown || pEvent->GetMessage() == rRow;
    return window;
}

} // namespace

class TestDaemonGuessers : public QObject
{
    Q_OBJECT

private slots:
    void rotatingNetworksShareOneBudget_data();
    void rotatingNetworksShareOneBudget();
    void checkWaitsLittleWhileTheQueueIsFlooded();
    void overallRefusalSaysHowLongThePlaceIsKept();
    void fullQueueChargesNobody();
    void newcomerAtAPersonsPaceGetsIn_data();
    void newcomerAtAPersonsPaceGetsIn();
    void wrongPasswordsAndChangesAreOnRecord();
    void attackLeavesEarlierEventsInTheLog();
    void refusedStopsLeaveEarlierEventsInTheLog();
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

void TestDaemonGuessers::overallRefusalSaysHowLongThePlaceIsKept()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("overallRefusalSaysHowLongThePlaceIsKept");
    DaemonFixture daemon;
    ThrottleClock clock(daemon);
    QVERIFY(StartWithPassword(daemon));
    // The budget's burst of wrong passwords, each from a /16 of its own;
    // the daemon's clock stands still, so nothing comes back of it.
    for (int i = 0; i < OxPasswordThrottle::OverallBurst; ++i) {
        const auto pReply = CheckFrom(daemon.Port(), Range::V4((1 + i) * 256, 1), QStringLiteral("wrong%1").arg(i));
        QVERIFY(pReply);
        QCOMPARE(pReply->GetExecInfo(), InvalidPasswordText);
        QCOMPARE(pReply->GetRetryAfter(), quint32(0));
    }
    // The next, from another /16, waits for the budget: the answer says for
    // how long, and how long the network keeps its place in the line, in
    // words for the person and in RetryAfter for the manager.
    const auto pReply = CheckFrom(daemon.Port(), Range::V4(100 * 256, 1), DaemonPassword);
    QVERIFY(pReply);
    QCOMPARE(pReply->GetResult(), OxCommand::ExecRestricted);
    static const QRegularExpression text(QStringLiteral(
        "^Too many password checks from clients that have not given the right password before: their checks are "
        "paused for (\\d+) s\\. This network keeps its place in the line for (\\d+) s after each try\\. The "
        "password is taken at once from the computer that runs the daemon, as root, or from an address that gave "
        "it before\\.$"));
    const QRegularExpressionMatch match = text.match(pReply->GetExecInfo());
    QVERIFY2(match.hasMatch(), qPrintable(pReply->GetExecInfo()));
    QCOMPARE(match.captured(2).toLongLong(), OxPasswordThrottle::PlaceKept / 1000);
    const qint64 iRetry = pReply->GetRetryAfter();
    QVERIFY(iRetry > 0 && iRetry <= OxPasswordThrottle::MaxDelay);
    QCOMPARE(match.captured(1).toLongLong(), (iRetry + 999) / 1000);
}

void TestDaemonGuessers::fullQueueChargesNobody()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("fullQueueChargesNobody");
    DaemonFixture daemon;
    ThrottleClock clock(daemon);
    // While the file exists, the hashing threads hold the checks they took:
    // the queue fills as fast as checks come, whatever this machine's pace.
    const QString hang = QDir(daemon.Dir()).filePath(QStringLiteral("hash.hang"));
    daemon.Environment().insert(QStringLiteral("QUENVAR_THROTTLE_HASH_HANG"), hang);
    QVERIFY(StartWithPassword(daemon));
    QFile hangFile(hang);
    QVERIFY(hangFile.open(QIODevice::WriteOnly));
    hangFile.close();
    const QString queueFull = QStringLiteral("Too many password checks are waiting to be checked");
    OpenChecks held;
    // Guessers fill the queue: two /24s of fifteen addresses, all their
    // network's checks may have under way; a sixteenth from each is refused
    // at once, which tells that the daemon has taken in the fifteen. The
    // budget's burst between them is given again by the daemon's clock.
    for (int iNetwork = 1; iNetwork <= 2; ++iNetwork) {
        const int iBefore = held.Size();
        for (int iHost = 1; iHost <= 16; ++iHost)
            QVERIFY(held.Send(daemon.Port(), Range::V4(iNetwork * 256, iHost), QStringLiteral("wrong%1").arg(iHost)));
        QVERIFY(QTest::qWaitFor([&]() { return held.Answered() == iNetwork; }, GiveUpMs(30000)));
        QCOMPARE(held.Count(QStringLiteral("Too many invalid passwords from this address's network")), iNetwork);
        QCOMPARE(held.Size() - iBefore, 16);
        clock.Advance(OxPasswordThrottle::OverallBurst * OxPasswordThrottle::OverallInterval);
    }
    // Ten more, each from a /16 of its own: the queue is full before the
    // last (two held by the threads and 32 waiting).
    for (int i = 0; i < 10; ++i)
        QVERIFY(held.Send(daemon.Port(), Range::V4((10 + i) * 256, 1), QStringLiteral("wrong")));
    QVERIFY(QTest::qWaitFor([&]() { return held.Count(queueFull) > 0; }, GiveUpMs(30000)));
    // A newcomer retries more often than it has free failures: every time
    // it is told to wait for the queue, never that its own failures pause
    // it.
    const QHostAddress newcomer = Range::V4(200 * 256, 7);
    for (int i = 0; i < OxPasswordThrottle::FreeFailures + 2; ++i) {
        const auto pReply = CheckFrom(daemon.Port(), newcomer, DaemonPassword);
        QVERIFY(pReply);
        QVERIFY2(pReply->GetExecInfo().startsWith(queueFull), qPrintable(pReply->GetExecInfo()));
        QVERIFY(pReply->GetRetryAfter() > 0);
    }
    // The queue drains; the guessers' wrong passwords are answered as such,
    // and the newcomer's right one is taken at once (the daemon's clock has
    // not moved: a pause for failures would still hold).
    QVERIFY(QFile::remove(hang));
    QVERIFY(QTest::qWaitFor([&]() { return held.Answered() == held.Size(); }, GiveUpMs(60000)));
    const int iHashed = held.Count(InvalidPasswordText);
    qInfo("%d guessers' checks: %d held in the queue and hashed once it drained, %d refused for the full queue",
          held.Size(), iHashed, held.Count(queueFull));
    QCOMPARE(iHashed + held.Count(queueFull) + 2, held.Size());
    QVERIFY(iHashed <= 2 + OxPasswordChecker::MaxWaiting);
    const auto pReply = CheckFrom(daemon.Port(), newcomer, DaemonPassword);
    QVERIFY(pReply);
    QCOMPARE(pReply->GetExecInfo(), ValidPasswordText);
}

void TestDaemonGuessers::newcomerAtAPersonsPaceGetsIn_data()
{
    QTest::addColumn<int>("networks");
    QTest::addColumn<qint64>("retry");
    // As long as it takes a person to read the refusal and try again, and
    // as fast as a program retries.
    QTest::newRow("every 10 s beside one guessing /16") << 1 << qint64(10000);
    QTest::newRow("every 10 s beside 8 guessing /16s") << 8 << qint64(10000);
    QTest::newRow("every 10 s beside 32 guessing /16s") << 32 << qint64(10000);
    QTest::newRow("every second beside 8 guessing /16s") << 8 << qint64(1000);
    QTest::newRow("every second beside 32 guessing /16s") << 32 << qint64(1000);
}

void TestDaemonGuessers::newcomerAtAPersonsPaceGetsIn()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunRow("newcomerAtAPersonsPaceGetsIn");
    QFETCH(int, networks);
    QFETCH(qint64, retry);
    DaemonFixture daemon;
    ThrottleClock clock(daemon);
    QVERIFY(StartWithPassword(daemon));
    // Each guessing /16 (10.1.0.0/16 and up) sends a wrong password every
    // half second, each from another of its addresses.
    PacedAttack attack(daemon.Port(), clock, [](int iNetwork, int iCheck) {
        return Range::V4((1 + iNetwork) * 256 + iCheck % 256, 1 + (iCheck / 256) % 250);
    }, networks);
    QVERIFY(attack.SpendTheBudget(400));
    // A person from 10.200.0.0/16 gives the right password at its pace.
    const PacedAttack::Person person = attack.Newcomer(Range::V4(200 * 256 + 3, 1), retry, 10 * 60 * 1000);
    qInfo("a newcomer retrying every %lld ms beside %d guessing /16s: %s at its try %d, %lld ms after the first; the "
          "guessers had %d checks hashed meanwhile, %d after its second try (%d in all, %d refused by the budget); "
          "last answer: %s",
          retry, networks, person.bIn ? "accepted" : "not accepted", person.iTries, person.iWaited,
          person.iAttackerTurns, person.iTurnsAfterSecondTry, attack.Hashed(), attack.RefusedByBudget(),
          qPrintable(person.Last));
    QVERIFY2(person.bIn, qPrintable(person.Last));
    // The stated bound, however many networks wait beside it: once it has
    // asked again, one of the next two turns is its own, kept for it until
    // it comes again (while the others take the turns that come meanwhile).
    const int iBound = 1 + int((retry + OxPasswordThrottle::OverallInterval - 1) / OxPasswordThrottle::OverallInterval);
    QVERIFY2(person.iTurnsAfterSecondTry <= iBound, qPrintable(QString::number(person.iTurnsAfterSecondTry)));
    QVERIFY(person.iWaited <= 2 * 60 * 1000);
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
    // Its row says who and how many; a second wrong password counts in the
    // same row.
    const QRegularExpression wrongRow(
        QStringLiteral("^Invalid passwords from user %1 of this computer since \\d\\d:\\d\\d:\\d\\d: (\\d+) in all, "
                       "the last at \\d\\d:\\d\\d:\\d\\d from 127\\.0\\.0\\.1 \\(user %1 of this computer\\)\\.\\n$")
            .arg(::geteuid()));
    const auto counted = [&]() {
        const QStringList rows = daemon.EventMessages().filter(wrongRow);
        return rows.size() == 1 ? wrongRow.match(rows.first()).captured(1).toInt() : -int(rows.size());
    };
    QVERIFY(QTest::qWaitFor([&]() { return counted() == 1; }, GiveUpMs(10000)));
    const int iRows = int(daemon.EventMessages().size());
    QVERIFY(CheckFrom(daemon.Port(), QHostAddress(QHostAddress::LocalHost), secret));
    QVERIFY2(QTest::qWaitFor([&]() { return counted() == 2; }, GiveUpMs(10000)), qPrintable(QString::number(counted())));
    const QStringList messages = daemon.EventMessages();
    QCOMPARE(int(messages.size()), iRows);
    QVERIFY2(messages.contains(QStringLiteral("The password was changed by a client at 127.0.0.1.\n")),
             qPrintable(messages.join(QLatin1Char('|'))));
    for (const QString& rMessage : messages) {
        QVERIFY2(!rMessage.contains(secret) && !rMessage.contains(DaemonPassword), qPrintable(rMessage));
    }
}

void TestDaemonGuessers::attackLeavesEarlierEventsInTheLog()
{
    if (!NoSocketDiagnostics::IsPossible())
        QSKIP("The filter that takes socket diagnostics away is written for x86-64.");
    if (::geteuid() != 0)
        QSKIP("Needs root, to run a client as another user.");
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("attackLeavesEarlierEventsInTheLog");
    DaemonFixture daemon;
    ThrottleClock clock(daemon);
    // Where the daemon cannot ask the kernel's socket diagnostics, so that
    // a local guesser is at its strongest.
    daemon.SetChildSetup(NoSocketDiagnostics::RefuseNetlink);
    QVERIFY(StartWithPassword(daemon));
    // A box's event before the attack: a drive pulled.
    const QString pullRow = QStringLiteral("HandleStatusChange/drives called....\n");
    QCOMPARE(daemon.Boxes().Tool({QStringLiteral("unplug"), daemon.Boxes().Path(0), QStringLiteral("1")}), 0);
    QVERIFY(QTest::qWaitFor([&]() { return daemon.EventMessages().contains(pullRow); }, GiveUpMs(30000)));
    const int iBefore = int(daemon.EventMessages().size());
    // Twenty minutes of the daemon's clock: four guessing /16s, each a wrong
    // password every half second, and another user of the computer from
    // fresh loopback addresses as fast as it is answered.
    LocalFlood flood(65534, daemon.Port(), 1, 4);
    PacedAttack attack(daemon.Port(), clock, [](int iNetwork, int iCheck) {
        return Range::V4((1 + iNetwork) * 256 + iCheck % 256, 1 + (iCheck / 256) % 250);
    }, 4);
    const qint64 iEnd = clock.Now() + 20 * 60 * 1000;
    while (clock.Now() < iEnd)
        attack.StepOnce();
    const LocalFlood::Counts local = flood.Finish();
    const int iFloodAddresses = flood.Addresses();
    // Rows of the failures are written as they come: a last check of the
    // flood may still be hashed.
    clock.Advance(60000);
    QVERIFY(CheckFrom(daemon.Port(), Range::V4(9, 1), QStringLiteral("wrong1")));
    const QStringList messages = daemon.EventMessages();
    const int iAdded = int(messages.size()) - iBefore;
    const LogWindow window = EventLogWindow(daemon.Port(), pullRow);
    QVERIFY(window.iRows >= 0);
    const bool bPullShown = window.bShown;
    qInfo("a twenty-minute attack (%d checks from four /16s, %d hashed; another user's checks from %d fresh "
          "loopback addresses, %d hashed) added %d rows to the event log; the pull before it is %s the newest %d",
          attack.Answered(), attack.Hashed(), iFloodAddresses, local.iHashed, iAdded,
          bPullShown ? "among" : "not among", window.iRows);
    for (const QString& rRow : messages.mid(iBefore))
        qInfo("  %s", qPrintable(rRow.trimmed()));
    QVERIFY2(local.iHashed >= 0, qPrintable(flood.Output()));
    QVERIFY(bPullShown);
    // The stated bound: at most eight rows an hour of failed checks,
    // whatever comes; twenty minutes reach into two hours at most.
    QVERIFY2(iAdded <= 2 * 8, qPrintable(messages.mid(iBefore, 40).join(QLatin1Char('|'))));
}

void TestDaemonGuessers::refusedStopsLeaveEarlierEventsInTheLog()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("refusedStopsLeaveEarlierEventsInTheLog");
    DaemonFixture daemon;
    ThrottleClock clock(daemon);
    QVERIFY(StartWithPassword(daemon));
    const QString pullRow = QStringLiteral("HandleStatusChange/drives called....\n");
    QCOMPARE(daemon.Boxes().Tool({QStringLiteral("unplug"), daemon.Boxes().Path(0), QStringLiteral("1")}), 0);
    QVERIFY(QTest::qWaitFor([&]() { return daemon.EventMessages().contains(pullRow); }, GiveUpMs(30000)));
    const int iBefore = int(daemon.EventMessages().size());
    // More stop requests without the password than the event-log window
    // holds rows: from ten /16s and from this computer, each refused as
    // ever, the daemon still running.
    QString refusal;
    int iSent = 0;
    for (int iNetwork = 0; iNetwork <= 10; ++iNetwork) {
        const QHostAddress from =
            iNetwork < 10 ? Range::V4((1 + iNetwork) * 256 + iNetwork, 1 + iNetwork) : QHostAddress(QHostAddress::LocalHost);
        DaemonClient client;
        QVERIFY(client.ConnectFrom(daemon.Port(), from, Range::ServerFor(from)));
        for (int i = 0; i < 60; ++i, ++iSent) {
            OxExitDaemonCmd stop;
            const auto pReply = client.Ask(stop);
            QVERIFY(pReply);
            QCOMPARE(pReply->GetResult(), OxCommand::ExecRestricted);
            if (refusal.isEmpty())
                refusal = pReply->GetExecInfo();
            QCOMPARE(pReply->GetExecInfo(), refusal);
        }
    }
    QCOMPARE(refusal, QStringLiteral("Restricted operation - a valid password must be supplied."));
    QVERIFY(daemon.IsRunning());
    // The rows are written before each answer.
    const QStringList added = daemon.EventMessages().mid(iBefore);
    // The stated bound: three rows an hour (the daemon's clock stands
    // still here).
    QVERIFY2(added.size() <= OxFailedCheckRows::StopRowsPerHour,
             qPrintable(QStringLiteral("%1 rows, the first: %2").arg(added.size()).arg(added.value(0))));
    // The rows count every request, and name the last one's address.
    static const QRegularExpression row(QStringLiteral(
        "^Refused to stop the daemon for (.+) since \\d\\d:\\d\\d:\\d\\d, for want of a valid password on "
        "the connection: (\\d+) requests in all, the last at \\d\\d:\\d\\d:\\d\\d from (\\S+).*\\.\\n$"));
    int iCounted = 0;
    QStringList shares;
    for (const QString& rRow : added) {
        const QRegularExpressionMatch match = row.match(rRow);
        QVERIFY2(match.hasMatch(), qPrintable(rRow));
        iCounted += match.captured(2).toInt();
        shares << match.captured(1);
    }
    qInfo("%d stop requests without the password from eleven sources added %d rows: %s", iSent, int(added.size()),
          qPrintable(added.join(QLatin1Char('|'))));
    QCOMPARE(iCounted, iSent);
    // The first two sources of the hour have rows of their own, the others
    // share one.
    QVERIFY2(shares.contains(QStringLiteral("10.1.0.0/16")), qPrintable(shares.join(QLatin1Char('|'))));
    QVERIFY2(shares.contains(QStringLiteral("other networks and users of this computer (9)")),
             qPrintable(shares.join(QLatin1Char('|'))));
    const LogWindow window = EventLogWindow(daemon.Port(), pullRow);
    QVERIFY(window.iRows >= 0);
    QVERIFY(window.bShown);
}

int main(int argc, char** argv)
{
    if (argc >= 2 && qstrcmp(argv[1], LocalFlood::Flag) == 0)
        return LocalFlood::Run(argc, argv);
    return AddressRangeNamespace::Main<TestDaemonGuessers>(argc, argv);
}

#include "main.moc"
