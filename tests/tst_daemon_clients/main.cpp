// The real daemon under hostile and busy clients, scripted on this machine:
// a client that stops reading for a while gets every answer once it reads
// again; password checks neither stall the others nor run unchecked; the
// built-in password only from this computer; no client starves the rest;
// idle connections lock nobody out; a client's status text never reaches
// the daemon's output raw; the thread that serves the clients asks the
// kernel for short time slices, so that a cheap request keeps its pace on a
// busy machine.
//
// Clients that must look like different computers to the daemon connect
// from addresses outside the loopback range: those cases run this program
// once more in a network namespace of its own whose loopback carries whole
// address ranges (AddressRangeNamespace). Guessers with whole networks,
// and the known-good clients beside them, have test programs of their own
// (tst_daemon_guessers, tst_daemon_lockout).

#include <QtTest>

#include <QFile>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "GiveUp.h"
#include "AddressRangeNamespace.h"
#include "DaemonClient.h"
#include "DaemonFixture.h"
#include "ConnectionFlood.h"
#include "EventLoopWait.h"
#include "KernelQueues.h"
#include "Newcomers.h"
#include "TalkingCrowd.h"
#include "OxClientConnex.h"
#include "OxCodeList.h"
#include "OxConfigCmd.h"
#include "OxObjectFactory.h"
#include "OxRescanGate.h"
#include "OxSystem.h"
#include "OxEmailStatusCmd.h"
#include "OxPasswordInfoCmd.h"
#include "OxScanDevicesCmd.h"
#include "OxServer.h"
#include "OxServerTurns.h"
#include "OxTestCmd.h"
#include "OxThreadSlice.h"
#include "PasswordChecks.h"
#include "Peer.h"
#include "ProcessMemory.h"

#include <unistd.h>

namespace {

const QByteArray TestMarker = "<OxTestCmd";
const QByteArray PasswordMarker = "<OxPasswordInfoCmd";
const QByteArray ScanMarker = "<OxScanDevicesCmd";

QByteArray TestRequest()
{
    OxTestCmd command;
    return OxClientConnex::SentenceOf(command);
}

QByteArray PasswordCheck(const QString& rPassword)
{
    OxPasswordInfoCmd command;
    command.SetPassword(rPassword);
    return OxClientConnex::SentenceOf(command);
}

QByteArray Rescan()
{
    OxScanDevicesCmd command;
    return OxClientConnex::SentenceOf(command);
}

QByteArray ConfigRead()
{
    OxConfigCmd command;
    return OxClientConnex::SentenceOf(command);
}

const QByteArray ConfigMarker = "<OxConfigCmd";

// A size from the environment (the full-size runs), or its CI default.
int SizeFromEnvironment(const char* pName, int iDefault)
{
    bool bOk = false;
    const int iValue = qEnvironmentVariableIntValue(pName, &bOk);
    return bOk && iValue > 0 ? iValue : iDefault;
}

// Another computer, as far as the daemon can tell.
QHostAddress LoopbackPeer(int n)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(n));
}

// The i-th of many clients: fourteen to an address and four addresses to
// a network (127.0.1.0/24 and up), within what each may hold.
QHostAddress SpreadPeer(int i)
{
    return QHostAddress(QStringLiteral("127.0.%1.%2").arg(1 + i / 56).arg(40 + (i / 14) % 4));
}

// The daemon on one simulated box, with a password set unless bBuiltIn.
bool StartDaemon(DaemonFixture& rDaemon, bool bBuiltIn = false)
{
    if (!bBuiltIn)
        return StartWithPassword(rDaemon);
    return rDaemon.Boxes().Create(0) && rDaemon.Start();
}

// Connects and waits until the daemon took the client in.
std::unique_ptr<Peer> Connect(quint16 uiPort, const QHostAddress& rLocal = QHostAddress())
{
    auto pPeer = std::make_unique<Peer>(uiPort, nullptr, rLocal);
    if (!QTest::qWaitFor([&]() { return pPeer->IsConnected() || pPeer->IsCut(); }, GiveUpMs(10000)))
        qWarning("a client did not connect within 10 s");
    return pPeer;
}

// Whether the daemon's end of the connection from the client's port is
// stuck, as the kernel's tables of TCP sockets tell: answers wait there
// because the client's buffer is full (the kernel probes its closed
// window), and requests wait because the daemon has stopped reading them.
bool DaemonHeldUp(quint16 uiDaemonPort, quint16 uiClientPort)
{
    constexpr uint kZeroWindowProbe = 4;
    for (const char* pTable : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile table(QString::fromLatin1(pTable));
        if (!table.open(QIODevice::ReadOnly))
            continue;
        // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when
        // ...", addresses as HEX:PORT, all numbers in hexadecimal.
        for (const QByteArray& rLine : table.readAll().split('\n')) {
            const QList<QByteArray> fields = rLine.simplified().split(' ');
            if (fields.size() < 6)
                continue;
            auto after = [](const QByteArray& rField) { return rField.mid(rField.indexOf(':') + 1).toLongLong(nullptr, 16); };
            auto before = [](const QByteArray& rField) { return rField.left(rField.indexOf(':')).toLongLong(nullptr, 16); };
            if (after(fields.at(1)) != uiDaemonPort || after(fields.at(2)) != uiClientPort)
                continue;
            return before(fields.at(4)) > 0 && after(fields.at(4)) > 0 && before(fields.at(5)) == kZeroWindowProbe;
        }
    }
    return false;
}

// A bystander's p99 over iAnswers answers from now on, in microseconds.
qint64 MeasureP99(Peer& rPeer, int iAnswers)
{
    rPeer.ClearWaits();
    if (!RunUntil([&]() { return rPeer.Waits().size() >= iAnswers; }, 120000))
        qWarning("the bystander got %d of %d answers", int(rPeer.Waits().size()), iAnswers);
    return Peer::Percentile(rPeer.Waits(), 99);
}


// Under the sanitizers everything runs several times slower.
int Scaled(int iMilliseconds)
{
    return ProcessMemory::IsMeaningful() ? iMilliseconds : 4 * iMilliseconds;
}

// A session that gave the right password and then asks every iInterval
// ms: from rLocal to rServer. Null when the password was not accepted.
std::unique_ptr<Peer> AuthorisedSession(quint16 uiPort, const QHostAddress& rLocal, const QHostAddress& rServer,
                                        int iInterval)
{
    auto pPeer = std::make_unique<Peer>(uiPort, nullptr, rLocal, rServer);
    pPeer->CountSentences(StringToCodeList(ValidPasswordText).toUtf8());
    pPeer->Send(PasswordCheck(DaemonPassword));
    if (!QTest::qWaitFor([&]() { return pPeer->Counted() == 1 || pPeer->IsCut(); }, GiveUpMs(30000)) || pPeer->IsCut())
        return nullptr;
    pPeer->Ask(TestRequest(), TestMarker, iInterval);
    return pPeer;
}

int CountCut(const std::vector<std::unique_ptr<Peer>>& rPeers)
{
    return int(std::count_if(rPeers.begin(), rPeers.end(), [](const auto& pPeer) { return pPeer->IsCut(); }));
}

// The largest of the waits in microseconds, -1 (unanswered) the largest.
qint64 Longest(const QList<qint64>& rWaits)
{
    qint64 iLongest = 0;
    for (const qint64 iWait : rWaits) {
        if (iWait < 0)
            return -1;
        iLongest = qMax(iLongest, iWait);
    }
    return iLongest;
}

} // namespace

class TestDaemonClients : public QObject
{
    Q_OBJECT

private slots:
    void pausedReaderGetsEveryAnswer();
    void bystanderKeepsItsPaceWhilePasswordsAreChecked_data();
    void bystanderKeepsItsPaceWhilePasswordsAreChecked();
    void guessingIsSlowedDown();
    void builtInPasswordOnlyFromThisComputer();
    void hostsOfOneNetworkAreApart();
    void queuedRequestsDoNotStarveOthers_data();
    void queuedRequestsDoNotStarveOthers();
    void idleConnectionsLockNobodyOut_data();
    void idleConnectionsLockNobodyOut();
    void answeredConnectionsLockNobodyOut_data();
    void answeredConnectionsLockNobodyOut();
    void authorisedSessionsOutlastACrowd();
    void newcomerIsServedAtOnceUnderAFlood();
    void networkHoldsItsShare_data();
    void networkHoldsItsShare();
    void rescanFloodKeepsBystandersPace();
    void rescanGateSharesTheNextReading();
    void clientStatusTextIsNotActedOn();
    void clientStatusAnsweredAsTheLibrary_data();
    void clientStatusAnsweredAsTheLibrary();
    void servingThreadAsksForShortSlices();
};

void TestDaemonClients::pausedReaderGetsEveryAnswer()
{
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    const int iRequests = 20000;
    Peer client(daemon.Port());
    QTRY_VERIFY_WITH_TIMEOUT(client.IsConnected(), GiveUpMs(5000));
    client.CountSentences(TestMarker);
    client.NeverRead();
    client.Send(TestRequest().repeated(iRequests));
    // The client reads nothing until the daemon's answers have filled every
    // buffer on the way and the daemon has had to stop answering.
    QVERIFY(QTest::qWaitFor([&]() { return DaemonHeldUp(daemon.Port(), client.Socket.localPort()); }, GiveUpMs(60000)));
    client.ResumeReading();
    QTRY_COMPARE_WITH_TIMEOUT(client.Counted(), iRequests, GiveUpMs(60000));
    QVERIFY(client.IsConnected());
    // The connection serves on.
    client.Send(TestRequest());
    QTRY_COMPARE_WITH_TIMEOUT(client.Counted(), iRequests + 1, GiveUpMs(5000));
}

void TestDaemonClients::bystanderKeepsItsPaceWhilePasswordsAreChecked_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("guesses") << QStringLiteral("wrong1");
    QTest::newRow("right password") << DaemonPassword;
}

void TestDaemonClients::bystanderKeepsItsPaceWhilePasswordsAreChecked()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunRow("bystanderKeepsItsPaceWhilePasswordsAreChecked");
    QFETCH(QString, password);
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    const auto pBystander = Connect(daemon.Port());
    Peer& bystander = *pBystander;
    bystander.Ask(TestRequest(), TestMarker, 5);
    const qint64 iIdle = MeasureP99(bystander, 200);
    // One check alone, from this computer: about one hash, what a bystander
    // held behind a check on the serving thread would wait at the least,
    // measured on this machine as it is now.
    const auto pAlone = Connect(daemon.Port());
    QVERIFY(RunUntil([&]() { return pAlone->IsConnected(); }, 10000));
    pAlone->CountSentences(PasswordMarker);
    QElapsedTimer hash;
    hash.start();
    pAlone->Send(PasswordCheck(password));
    QVERIFY(RunUntil([&]() { return pAlone->Counted() >= 1; }, 60000));
    const qint64 iHash = hash.nsecsElapsed() / 1000;

    // Four clients, each from an address on a network of its own, queue
    // 400 checks.
    std::vector<std::unique_ptr<Peer>> checkers;
    for (int i = 0; i < 4; ++i) {
        const QHostAddress local = AddressRangeNamespace::V4(11 + i, 1);
        checkers.push_back(std::make_unique<Peer>(daemon.Port(), nullptr, local, AddressRangeNamespace::ServerFor(local)));
        QVERIFY(QTest::qWaitFor([&]() { return checkers.back()->IsConnected(); }, GiveUpMs(10000)));
        checkers.back()->CountSentences(PasswordMarker);
        checkers.back()->Send(PasswordCheck(password).repeated(400));
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(checkers.begin(), checkers.end(), [](const auto& p) { return p->Counted() >= 1; }),
                             GiveUpMs(30000));
    const auto checked = [&checkers]() {
        int iChecked = 0;
        for (const auto& pChecker : checkers)
            iChecked += pChecker->Counted();
        return iChecked;
    };
    const qint64 iIdleMedian = qMax<qint64>(1, Peer::Percentile(bystander.Waits(), 50));
    const int iCheckedBefore = checked();
    const qint64 iBusy = MeasureP99(bystander, 200);
    const qint64 iBusyMedian = Peer::Percentile(bystander.Waits(), 50);
    const int iChecked = checked() - iCheckedBefore;
    // The fact first: the checks are hashed beside the serving thread, so
    // the bystander is answered more often than the checks are, however
    // slow the machine. A serving thread that hashed would answer it once
    // in a round of the four checkers, each round four hashes, and a
    // starved hashing thread only answers fewer checks. Only the right
    // password is hashed every time: guesses past the free ones are
    // refused unhashed, as cheaply as the bystander's own request, so their
    // count says nothing of hashing.
    if (password == DaemonPassword)
        QVERIFY2(iChecked <= 200, qPrintable(QStringLiteral("%1 checks answered during the bystander's 200 answers")
                                                 .arg(iChecked)));
    // Then the median wait, against figures measured in the same run. A
    // check takes tens of milliseconds of hashing; a bystander that waits
    // behind one of them in every round is far beyond this. Guesses past
    // the free ones are refused on the serving thread, each as cheap as any
    // request, but a client's turn runs for up to TurnTime and the request
    // that passes it (about what the bystander's own request takes alone):
    // the bystander may wait for one turn of each checker. The median, not
    // the longest waits: on a busy machine a few waits of any client
    // stretch by a scheduler's slice, which says nothing of the daemon.
    const qint64 iTurn = OxServerTurns::TurnTime * 1000 + iIdleMedian;
    const qint64 iBound = qMax(5 * iIdleMedian + 5000 + (ProcessMemory::IsMeaningful() ? 1 : 3) * qint64(checkers.size()) * iTurn,
                               iHash / 2);
    qInfo("bystander: p50 %lld us, p99 %lld us alone; p50 %lld us, p99 %lld us while %d checks were answered "
          "(bound of the median %lld us; one check alone %lld us)",
          iIdleMedian, iIdle, iBusyMedian, iBusy, iChecked, iBound, iHash);
    QVERIFY2(iBusyMedian <= iBound, qPrintable(QString::number(iBusyMedian)));
}

void TestDaemonClients::guessingIsSlowedDown()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("guessingIsSlowedDown");
    using Range = AddressRangeNamespace;
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    // What one right check costs on this machine now, from fresh addresses:
    // the median of three, since one timing on a busy machine may stretch
    // by a scheduler's slice that says nothing of the daemon.
    const qint64 iCheck = MedianCheckAlone(daemon.Port(), {Range::V4(3, 1), Range::V4(3, 2), Range::V4(3, 3)});
    QVERIFY(iCheck > 0);

    Peer guesser(daemon.Port(), nullptr, Range::V4(4, 1), AddressRangeNamespace::ServerFor(Range::V4(4, 1)));
    QTRY_VERIFY_WITH_TIMEOUT(guesser.IsConnected(), GiveUpMs(5000));
    // The checks that were hashed; the others are refused unhashed.
    guesser.CountSentences("ExecInfo='" + StringToCodeList(InvalidPasswordText).toLatin1() + "'");
    guesser.Send(PasswordCheck(QStringLiteral("wrong1")).repeated(50));
    // The first failures are answered as they come.
    QTRY_VERIFY_WITH_TIMEOUT(guesser.Counted() >= 3, GiveUpMs(30000));
    const auto bFlagged = [&daemon]() {
        for (const QString& rMessage : daemon.EventMessages()) {
            if (rMessage.startsWith(QStringLiteral("Invalid passwords from 10.0.0.0/16 "))
                && rMessage.contains(QStringLiteral(" from 10.0.4.1, whose checks are paused for ")))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(bFlagged(), GiveUpMs(5000));
    const int iBefore = guesser.Counted();

    // The right password from another computer works at once, and so does a
    // wrong one from a third: neither waits for the guesser. Three rounds,
    // the guesser's burst sent again before each, so that a daemon that
    // lines the others up behind the guesser's checks makes them wait in
    // every round, not only the first; the median round is what counts.
    QList<qint64> beside;
    for (int round = 0; round < 3; ++round) {
        guesser.Send(PasswordCheck(QStringLiteral("wrong1")).repeated(50));
        QElapsedTimer timer;
        timer.start();
        const auto pOther = CheckFrom(daemon.Port(), Range::V4(5, 1), DaemonPassword);
        const auto pThird = CheckFrom(daemon.Port(), Range::V4(6, 1), QStringLiteral("wrong2"));
        beside.append(timer.elapsed());
        QVERIFY(pOther && pThird);
        QCOMPARE(pOther->GetExecInfo(), ValidPasswordText);
        QCOMPARE(pThird->GetExecInfo(), InvalidPasswordText);
    }
    const qint64 iOther = Peer::Percentile(beside, 50);
    qInfo("one check alone: %lld ms (median of 3); two beside the guesser: %lld ms (median of 3 rounds: %lld, %lld, "
          "%lld)",
          iCheck, iOther, beside.at(0), beside.at(1), beside.at(2));
    // A daemon that lines them up behind the guesser's fifty checks makes
    // them wait fifty hashes in every round.
    QVERIFY2(iOther <= 10 * iCheck + SpeedFloorMs(500), qPrintable(QString::number(iOther)));

    // Over the next seconds a handful more of its checks are hashed at most.
    const int iRounds = guesser.Counted() - iBefore;
    QTest::qWait(4000);
    const int iLater = guesser.Counted() - iBefore;
    qInfo("guesser: %d checks hashed before the slow-down, %d during the rounds, %d from their start to 4 s "
          "after them",
          iBefore, iRounds, iLater);
    QVERIFY2(iBefore <= 8, qPrintable(QString::number(iBefore)));
    // During the rounds the guesser's pause ran out now and then (it
    // doubles each time), which lets one of its checks through each time:
    // how many depends on how long the rounds took, so it is only shown.
    QVERIFY2(iLater <= 3, qPrintable(QString::number(iLater)));
    QVERIFY(guesser.IsConnected());
}

void TestDaemonClients::builtInPasswordOnlyFromThisComputer()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("builtInPasswordOnlyFromThisComputer");
    DaemonFixture daemon;
    QVERIFY(daemon.Start());
    const QHostAddress outside = AddressRangeNamespace::V4(200, 27);
    const QString refusal = QStringLiteral("The built-in password is accepted only on the computer that runs the daemon. "
                                           "Set a password there first.");
    // From elsewhere, no password opens the daemon while only the built-in
    // one is there; the answer says what to do.
    for (const QString& rPassword : {QStringLiteral("admin"), QStringLiteral("other")}) {
        const auto pReply = CheckFrom(daemon.Port(), outside, rPassword);
        QVERIFY(pReply);
        QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecRestricted));
        QCOMPARE(pReply->GetExecInfo(), refusal);
    }
    // On this computer it works, and a password can be set.
    DaemonClient local;
    QVERIFY(local.Connect(daemon.Port()));
    QVERIFY(local.Authorise(QStringLiteral("admin")));
    OxPasswordInfoCmd change;
    change.SetPassword(DaemonPassword);
    change.SetChangePassword(true);
    auto pReply = local.Ask(change);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    // Once a password is set, it works from anywhere, and the built-in one
    // nowhere.
    pReply = CheckFrom(daemon.Port(), outside, QStringLiteral("admin"));
    QVERIFY(pReply);
    QCOMPARE(pReply->GetExecInfo(), InvalidPasswordText);
    pReply = CheckFrom(daemon.Port(), outside, DaemonPassword);
    QVERIFY(pReply);
    QCOMPARE(pReply->GetExecInfo(), ValidPasswordText);
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonClients::hostsOfOneNetworkAreApart()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("hostsOfOneNetworkAreApart");
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    const QHostAddress hostA = AddressRangeNamespace::V6(1, 0xa);
    const QHostAddress hostB = AddressRangeNamespace::V6(1, 0xb);
    const QHostAddress server = AddressRangeNamespace::ServerFor(hostA);
    const QByteArray guess = PasswordCheck(QStringLiteral("wrong1"));

    // Host A leaves 30 checks on 30 connections and goes, again and again;
    // the daemon holds nothing for it afterwards. It keeps no more
    // connections than an address may hold, so the later ones take the
    // places of the first, and each that stays sends two checks.
    qint64 iFirstRound = -1;
    const int iRounds = ProcessMemory::IsMeaningful() ? 10 : 3;
    // What a right password costs on this machine now, from a network of
    // its own with nobody else there (the median of three).
    const QHostAddress lone = AddressRangeNamespace::V6(2, 0xc);
    const qint64 iAlone = MedianCheckAlone(daemon.Port(), {lone, lone, lone});
    QVERIFY(iAlone > 0);
    QList<qint64> waits;
    for (int iRound = 0; iRound < iRounds; ++iRound) {
        std::vector<std::unique_ptr<Peer>> guessers;
        for (int i = 0; i < 30; ++i) {
            guessers.push_back(std::make_unique<Peer>(daemon.Port(), nullptr, hostA, server));
            QVERIFY(QTest::qWaitFor([&]() { return guessers.back()->IsConnected() || guessers.back()->IsCut(); },
                                    GiveUpMs(10000)));
            guessers.back()->CountSentences(PasswordMarker);
        }
        for (const auto& pGuesser : guessers)
            pGuesser->Send(guess + guess);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(guessers.begin(), guessers.end(), [](const auto& p) { return p->IsCut() || p->IsDelivered(); }),
                                 GiveUpMs(5000));
        guessers.clear();

        // Host B's right password is answered at once: A's failures slow
        // A alone, and nothing of A's is in the way.
        const TimedCheck timed = CheckTimed(daemon.Port(), hostB);
        QVERIFY2(timed.bAccepted, qPrintable(timed.Text));
        const qint64 iWait = timed.iAnswer;
        qInfo("round %d: host B's right password answered after %lld ms", iRound, iWait);
        waits.append(iWait);
        if (iRound == 0)
            iFirstRound = ProcessMemory::Resident(daemon.Pid());
    }
    // B waits for no check of A's nor for A's pause: over the rounds its
    // answer takes what one check alone takes, or a busy machine's few
    // slices (a wait behind A's sixty checks, or for A's pause, is fifty
    // times that and more, and seconds).
    qInfo("host B's right password: %lld ms alone (median of 3), %lld ms after A's rounds (median of %d)", iAlone,
          Peer::Percentile(waits, 50), iRounds);
    QVERIFY2(Peer::Percentile(waits, 50) <= qMax(20 * iAlone, SpeedFloorMs(500)),
             qPrintable(QString::number(Peer::Percentile(waits, 50))));
    if (ProcessMemory::IsMeaningful()) {
        const qint64 iLast = ProcessMemory::Resident(daemon.Pid());
        qInfo("daemon's resident memory: %lld KiB after the first round, %lld KiB after the last",
              iFirstRound / 1024, iLast / 1024);
        QVERIFY2(iLast - iFirstRound < 4 * 1024 * 1024, qPrintable(QString::number(iLast - iFirstRound)));
    }

    // Each host holds connections of its own: A at its limit leaves B room.
    std::vector<std::unique_ptr<Peer>> held;
    for (int i = 0; i < 40; ++i) {
        held.push_back(std::make_unique<Peer>(daemon.Port(), nullptr, hostA, server));
        held.back()->CountSentences(TestMarker);
        held.back()->Send(TestRequest());
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(held.begin(), held.end(), [](const auto& p) { return p->IsCut() || p->Counted() == 1; }),
                             GiveUpMs(60000));
    QVERIFY(CheckTimed(daemon.Port(), hostB).bAccepted);
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonClients::queuedRequestsDoNotStarveOthers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("marker");
    // Whether each request of the queue costs what the first did: rescans
    // asked for at once are answered from one.
    QTest::addColumn<bool>("eachCosts");
    QTest::newRow("rescans") << Rescan() << ScanMarker << false;
    QTest::newRow("password checks") << PasswordCheck(DaemonPassword) << PasswordMarker << true;
}

void TestDaemonClients::queuedRequestsDoNotStarveOthers()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, marker);
    QFETCH(bool, eachCosts);
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    // One such request alone, three times, for the scale of this machine as
    // it is now: the middle one stands, so one slow moment does not set it.
    const auto pBusy = Connect(daemon.Port());
    Peer& busy = *pBusy;
    busy.CountSentences(marker);
    QElapsedTimer timer;
    QList<qint64> alone;
    for (int i = 1; i <= 3; ++i) {
        timer.start();
        busy.Send(request);
        QVERIFY(RunUntil([&]() { return busy.Counted() == i; }));
        alone.append(timer.elapsed());
    }
    const qint64 iOne = Peer::Percentile(alone, 50);

    busy.Send(request.repeated(200));
    QTRY_VERIFY_WITH_TIMEOUT(busy.Counted() >= 5, GiveUpMs(30000));
    // Three newcomers in turn while the queue runs; a starved one would wait
    // for the whole queue, two hundred times one request.
    QList<qint64> waits;
    for (int n = 0; n < 3; ++n) {
        const auto pNew = Connect(daemon.Port());
        Peer& newcomer = *pNew;
        newcomer.CountSentences(TestMarker);
        timer.restart();
        newcomer.Send(TestRequest());
        QVERIFY(RunUntil([&]() { return newcomer.Counted() == 1; }));
        waits.append(timer.elapsed());
    }
    const qint64 iWait = Peer::Percentile(waits, 50);
    qInfo("one request alone: %lld ms (median of 3); the newcomers' answers after %lld ms "
          "(median of 3), with %d of 203 answered",
          iOne, iWait, busy.Counted());
    // A newcomer lined up behind the queue would wait for two hundred.
    QVERIFY2(iWait <= qMax(SpeedFloorMs(1000), 5 * iOne), qPrintable(QString::number(iWait)));
    // Each costs: the queue has not run out, so the newcomers went past it.
    if (eachCosts)
        QVERIFY(busy.Counted() < 203);
}

void TestDaemonClients::idleConnectionsLockNobodyOut_data()
{
    QTest::addColumn<int>("addresses");
    QTest::addColumn<int>("perAddress");
    // As many as the daemon takes in all, from one address, then from eight.
    QTest::newRow("one address") << 1 << 256;
    QTest::newRow("eight addresses") << 8 << 32;
}

void TestDaemonClients::idleConnectionsLockNobodyOut()
{
    QFETCH(int, addresses);
    QFETCH(int, perAddress);
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    // Connections that never send anything.
    std::vector<std::unique_ptr<Peer>> idle;
    for (int a = 0; a < addresses; ++a) {
        for (int i = 0; i < perAddress; ++i)
            idle.push_back(Connect(daemon.Port(), LoopbackPeer(20 + a)));
    }
    const auto pNew = Connect(daemon.Port(), LoopbackPeer(20));
    Peer& newcomer = *pNew;
    newcomer.Ask(TestRequest(), TestMarker, 1000000);
    QTRY_COMPARE_WITH_TIMEOUT(newcomer.Answers(), 1, GiveUpMs(10000));
    QVERIFY(newcomer.IsConnected());
    const auto pOther = Connect(daemon.Port(), LoopbackPeer(20 + addresses));
    pOther->Ask(TestRequest(), TestMarker, 1000000);
    QTRY_COMPARE_WITH_TIMEOUT(pOther->Answers(), 1, GiveUpMs(10000));
    int iCut = 0;
    for (const auto& pPeer : idle)
        iCut += pPeer->IsCut() ? 1 : 0;
    qInfo("%d of %d idle connections closed", iCut, int(idle.size()));
}

void TestDaemonClients::answeredConnectionsLockNobodyOut_data()
{
    QTest::addColumn<int>("addresses");
    QTest::addColumn<int>("perAddress");
    // More than an address may hold, from eight; as many as the daemon
    // takes in all, from sixteen.
    QTest::newRow("8 x 32") << 8 << 32;
    QTest::newRow("16 x 16") << 16 << 16;
}

void TestDaemonClients::answeredConnectionsLockNobodyOut()
{
    QFETCH(int, addresses);
    QFETCH(int, perAddress);
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    // Connections that were each answered once, then stay silent.
    std::vector<std::unique_ptr<Peer>> held;
    for (int a = 0; a < addresses; ++a) {
        for (int i = 0; i < perAddress; ++i) {
            held.push_back(Connect(daemon.Port(), LoopbackPeer(30 + a)));
            Peer& rPeer = *held.back();
            rPeer.CountSentences(ConfigMarker);
            rPeer.Send(ConfigRead());
            QVERIFY(RunUntil([&]() { return rPeer.Counted() >= 1 || rPeer.IsCut(); }, 10000));
        }
    }
    int iHeld = 0;
    for (const auto& pPeer : held)
        iHeld += pPeer->IsCut() ? 0 : 1;

    for (const QHostAddress& rLocal : {QHostAddress(QHostAddress::LocalHost), LoopbackPeer(29)}) {
        QElapsedTimer timer;
        timer.start();
        const auto pNew = Connect(daemon.Port(), rLocal);
        Peer& newcomer = *pNew;
        newcomer.Ask(ConfigRead(), ConfigMarker, 1000000);
        QVERIFY(RunUntil([&]() { return newcomer.Answers() == 1 || newcomer.IsCut(); }, 10000));
        const qint64 iWait = timer.elapsed();
        qInfo("%d answered connections held; a newcomer from %s answered after %lld ms", iHeld,
              qPrintable(rLocal.toString()), iWait);
        QCOMPARE(newcomer.Answers(), 1);
        // Taken in at once: its connection request was not dropped and
        // tried again a second later, nor its request.
        QCOMPARE(KernelRetransmissions(newcomer.Socket), 0);
    }
}

void TestDaemonClients::rescanFloodKeepsBystandersPace()
{
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    const auto pBystander = Connect(daemon.Port(), LoopbackPeer(9));
    Peer& bystander = *pBystander;
    bystander.Ask(ConfigRead(), ConfigMarker, 5);
    const qint64 iIdle = MeasureP99(bystander, 100);
    const qint64 iIdleMedian = qMax<qint64>(1, Peer::Percentile(bystander.Waits(), 50));
    // Each reading for a rescan writes one such row.
    const auto bFoundRow = [](const QString& rMessage) { return rMessage.startsWith(QStringLiteral("Device 0/")); };
    const QStringList before = daemon.EventMessages();
    const int iRowsBefore = int(std::count_if(before.cbegin(), before.cend(), bFoundRow));

    // Clients that ask for a rescan again as soon as each answer is in,
    // no more from one address than an address may hold. The bystander
    // waits for a turn of each (a coalesced answer is cheap, but not free),
    // and under the sanitizers every answer costs ten times as much: there
    // fewer clients, still enough that rescans that each read the boxes
    // would keep it waiting far beyond the bound.
    const int iScanners = SizeFromEnvironment("QUENVAR_TEST_RESCANNERS", ProcessMemory::IsMeaningful() ? 224 : 16);
    QElapsedTimer flood;
    flood.start();
    std::vector<std::unique_ptr<Peer>> scanners;
    for (int i = 0; i < iScanners; ++i) {
        scanners.push_back(Connect(daemon.Port(), SpreadPeer(i)));
        scanners.back()->Ask(Rescan(), ScanMarker, 0);
    }
    QVERIFY(RunUntil([&]() {
        return std::all_of(scanners.begin(), scanners.end(), [](const auto& p) { return p->Answers() >= 1; });
    }));
    const qint64 iBusy = MeasureP99(bystander, 200);
    const qint64 iBusyMedian = Peer::Percentile(bystander.Waits(), 50);

    // A box that appears writes no chip, and yet every rescan asked for
    // after it came answers with it: the answer after the one under way
    // when the box came was asked for later.
    std::vector<int> answered;
    for (const auto& pScanner : scanners)
        answered.push_back(pScanner->Answers());
    QVERIFY(daemon.Boxes().Create(1, {QStringLiteral("--serial"), QStringLiteral("LATEBOX1")}));
    const QByteArray lateSerial = StringToCodeList(QStringLiteral("LATEBOX1")).toLatin1();
    QVERIFY(RunUntil([&]() {
        for (size_t i = 0; i < scanners.size(); ++i)
            if (scanners[i]->Answers() < answered[i] + 2)
                return false;
        return true;
    }));
    for (const auto& pScanner : scanners)
        pScanner->StopAsking();
    for (const auto& pScanner : scanners)
        QVERIFY2(pScanner->LastCounted().contains(lateSerial), pScanner->LastCounted().left(300).constData());
    const qint64 iSpent = flood.elapsed();
    int iRescans = 0;
    for (const auto& pScanner : scanners)
        iRescans += pScanner->Answers();
    const QStringList rows = daemon.EventMessages();
    const int iRows = int(std::count_if(rows.cbegin(), rows.cend(), bFoundRow)) - iRowsBefore;
    const int iAllowedRows = int(iSpent / OxRescanGate::Interval) + 2;
    qInfo("bystander's configuration read: p50 %lld us, p99 %lld us alone; p50 %lld us, p99 %lld us beside %d "
          "clients that rescanned %d times in %lld ms; %d rescan rows (at most %d)",
          iIdleMedian, iIdle, iBusyMedian, iBusy, iScanners, iRescans, iSpent, iRows, iAllowedRows);
    // The rescans share readings: no more of them than the interval lets
    // start while the flood ran.
    QVERIFY2(iRows <= iAllowedRows, qPrintable(QString::number(iRows)));
    // The bystander waits for a turn of each scanner, each a cheap shared
    // answer: its median beside the flood stays within fifty times its
    // median alone, measured just before on the same machine (a rescan
    // that read the boxes, or any answer that held the serving thread,
    // would cost each of the scanners milliseconds). The p99 is
    // bench_storm's figure.
    QVERIFY2(iBusyMedian <= 50 * iIdleMedian, qPrintable(QString::number(iBusyMedian)));
}

void TestDaemonClients::rescanGateSharesTheNextReading()
{
    // The gate alone, on the wall clock, with a short interval: which
    // reading each rescan gets, and when the readings start.
    constexpr qint64 iInterval = 300;
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> starts;
    std::map<const OxSystem*, int> readingOf;
    OxRescanGate gate(
        [&]() {
            starts.push_back(clock.elapsed());
            std::unique_ptr<OxSystem> pSystem(OxObjectFactory::GetFactory()->CreateSystem(nullptr));
            readingOf[pSystem.get()] = int(starts.size());
            return pSystem;
        },
        [&]() { return clock.elapsed(); }, iInterval);
    QVERIFY(gate.IsDue());
    QVERIFY(gate.ReadNow());
    QVERIFY(!gate.IsDue());

    // Rescans asked for now share the next reading, which starts an interval
    // after the first; one asked for while they are answered waits for the
    // one after that.
    std::vector<int> got;
    int lateGot = 0;
    int passes = 0;
    QTimer pass;
    QObject::connect(&pass, &QTimer::timeout, [&]() { ++passes; });
    pass.start(0);
    std::vector<int> passOfAnswer;
    for (int i = 0; i < 40; ++i) {
        gate.Wait([&, i](const OxSystem* pFound) {
            got.push_back(readingOf[pFound]);
            passOfAnswer.push_back(passes);
            if (i == 0)
                gate.Wait([&](const OxSystem* pLater) { lateGot = readingOf[pLater]; });
        });
    }
    QCOMPARE(gate.Waiting(), 40);
    QTRY_COMPARE_WITH_TIMEOUT(int(got.size()), 40, GiveUpMs(5000));
    QCOMPARE(std::count(got.begin(), got.end(), 2), 40L);
    QVERIFY2(starts[1] - starts[0] >= iInterval, qPrintable(QString::number(starts[1] - starts[0])));
    // Answered in several passes of the event loop, so that other clients
    // are served between them.
    QVERIFY2(passOfAnswer.back() > passOfAnswer.front(), qPrintable(QString::number(passes)));
    QTRY_COMPARE_WITH_TIMEOUT(lateGot, 3, GiveUpMs(5000));
    QVERIFY2(starts[2] - starts[1] >= iInterval, qPrintable(QString::number(starts[2] - starts[1])));
    QCOMPARE(gate.Waiting(), 0);
    // Nothing more is read until a rescan asks, and once the interval has
    // passed one reads at once.
    QTRY_VERIFY_WITH_TIMEOUT(gate.IsDue(), GiveUpMs(5000));
    QCOMPARE(int(starts.size()), 3);
}

void TestDaemonClients::clientStatusTextIsNotActedOn()
{
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon, true));
    OxEmailStatusCmd status;
    status.SetSMTPServer(QStringLiteral("mail\nOxDaemon: forged line\x1b[31m"));
    status.SetExecInfo(QStringLiteral("text\x1b]0;title\x07"));
    const auto pClient = Connect(daemon.Port());
    // The request after it is answered, so the status sentence has been
    // dealt with by then.
    pClient->CountSentences(TestMarker);
    pClient->Send(OxClientConnex::SentenceOf(status) + TestRequest());
    QTRY_COMPARE_WITH_TIMEOUT(pClient->Counted(), 1, GiveUpMs(5000));
    const QString output = daemon.Output();
    QVERIFY2(!output.contains(QLatin1Char('\x1b')), qPrintable(output.toUtf8().toPercentEncoding()));
    QVERIFY2(!output.contains(QStringLiteral("forged line")), qPrintable(output));
}

void TestDaemonClients::clientStatusAnsweredAsTheLibrary_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("answered");

    QTest::newRow("no server") << QString() << QString::fromLatin1(OxEmailStatusCmd::DefaultServer);
    const QString forged = QStringLiteral("relay\nOxDaemon: forged line");
    QTest::newRow("a server with a forged line") << forged << forged;
}

void TestDaemonClients::clientStatusAnsweredAsTheLibrary()
{
    QFETCH(QString, server);
    QFETCH(QString, answered);
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon, true));
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));
    OxEmailStatusCmd status;
    status.SetSMTPServer(server);
    status.SetResult(OxCommand::ExecFailed);
    status.SetExecInfo(QStringLiteral("delivered elsewhere"));
    std::unique_ptr<OxEmailStatusCmd> pReply = client.Ask(status);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    QCOMPARE(pReply->GetExecInfo(), QStringLiteral("OxEmailStatusCmd::ServerSideExecute(B)"));
    QCOMPARE(pReply->GetSMTPServer(), answered);
    const QString output = daemon.Output();
    QVERIFY2(!output.contains(QStringLiteral("forged line")), qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("delivered elsewhere")), qPrintable(output));
}

// The daemon's address on the ranges of the namespace.
QHostAddress DaemonV4()
{
    return AddressRangeNamespace::V4(65535, 254);
}

void TestDaemonClients::authorisedSessionsOutlastACrowd()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("authorisedSessionsOutlastACrowd");
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    const quint16 uiPort = daemon.Port();
    const QHostAddress local(QHostAddress::LocalHost);
    const QHostAddress server = DaemonV4();

    // Six sessions that gave the password and mostly watch, asking every
    // two seconds: three from this computer, three each from a clean
    // address of its own.
    std::vector<std::unique_ptr<Peer>> sessions;
    for (int i = 0; i < 3; ++i) {
        sessions.push_back(AuthorisedSession(uiPort, local, local, 2000));
        QVERIFY(sessions.back());
        sessions.push_back(AuthorisedSession(uiPort, AddressRangeNamespace::V4(60000 + i, 1), server, 2000));
        QVERIFY(sessions.back());
    }
    const qint64 iBase = ProcessMemory::Resident(daemon.Pid());

    // 255 addresses, each of a network of its own, each keeping one
    // connection talking and back at once when it is cut; and a new
    // address every 100 ms, which asks once and stays.
    // (Under the sanitizers, where the daemon takes several times as long
    // for each client, a talker cut comes back after a second.)
    auto pCrowd = std::make_unique<TalkingCrowd>(uiPort, server, 255, ProcessMemory::IsMeaningful() ? 0 : 1000);
    // The server is full once the crowd holds all the places the sessions
    // leave.
    QVERIFY2(QTest::qWaitFor([&]() { return pCrowd->Established() >= OxServer::DefaultMaxConnections - 6; },
                             GiveUpMs(60000)),
             qPrintable(QString::number(pCrowd->Established())));
    // The sessions' answers from here on came while the server was full.
    std::vector<int> answersBefore;
    for (const auto& pSession : sessions)
        answersBefore.push_back(pSession->Answers());
    Newcomers newcomers(uiPort, server, TestRequest(), TestMarker);
    QElapsedTimer wall;
    wall.start();
    QVERIFY2(newcomers.Arrive(30000, 80, Scaled(10000)),
             qPrintable(QStringLiteral("%1 newcomers cut unanswered").arg(newcomers.CutUnanswered())));
    const qint64 iCrowdTime = wall.elapsed();
    const int iTalkerCuts = pCrowd->Cuts();

    const QList<qint64> waits = newcomers.Waits();
    const qint64 iPeak = ProcessMemory::PeakResident(daemon.Pid());
    int iSessionAnswers = 0;
    int iFewestDuring = sessions.front()->Answers() - answersBefore.front();
    for (size_t i = 0; i < sessions.size(); ++i) {
        iSessionAnswers += sessions[i]->Answers();
        iFewestDuring = qMin(iFewestDuring, sessions[i]->Answers() - answersBefore[i]);
    }
    qInfo("%lld ms of crowd: %d talkers cut and back, %d newcomers answered, %d sent a request again; 6 "
          "sessions with the password: %d cut, %d answers, at least %d each while the newcomers came; daemon "
          "%lld MiB resident before, peak %lld MiB",
          iCrowdTime, iTalkerCuts, int(waits.size()), newcomers.Retried(), CountCut(sessions), iSessionAnswers,
          iFewestDuring, iBase / (1024 * 1024), iPeak / (1024 * 1024));
    // None that had given the password was cut: each is served on.
    for (const auto& pSession : sessions) {
        QVERIFY(!pSession->IsCut());
        const int iAnswers = pSession->Answers();
        QVERIFY(RunUntil([&]() { return pSession->Answers() > iAnswers || pSession->IsCut(); }, Scaled(30000)));
        QVERIFY(!pSession->IsCut());
    }
    pCrowd.reset();
    // Each session's answers kept coming while the newcomers came (eight
    // seconds at least, a request every two): the one under way when they
    // began and one asked after it, at the least.
    QVERIFY2(iFewestDuring >= 2, qPrintable(QString::number(iFewestDuring)));
    // A newcomer takes the place of a talker at once: its connection
    // request was taken the first time, as was its request.
    QVERIFY(Longest(waits) >= 0);
    QCOMPARE(newcomers.Retried(), 0);
    // The server was full all along and shed the talkers, never answered,
    // first.
    QVERIFY(iTalkerCuts > 0);
    if (ProcessMemory::IsMeaningful())
        QVERIFY2(iPeak - iBase < 64 * 1024 * 1024, qPrintable(QString::number(iPeak - iBase)));
}

void TestDaemonClients::newcomerIsServedAtOnceUnderAFlood()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("newcomerIsServedAtOnceUnderAFlood");
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    const quint16 uiPort = daemon.Port();
    const QHostAddress server = DaemonV4();
    const qint64 iBase = ProcessMemory::Resident(daemon.Pid());

    // A thousand new connections a second from fresh addresses (a quarter
    // as many under the sanitizers, where the daemon takes several times as
    // long for each), each left silent for a second; among them a newcomer
    // every 100 ms that asks.
    Newcomers newcomers(uiPort, server, TestRequest(), TestMarker);
    int iOpened = 0;
    qint64 iFloodTime = 0;
    {
        ConnectionFlood flood(uiPort, server, ProcessMemory::IsMeaningful() ? 1000 : 250, 1000);
        QElapsedTimer wall;
        wall.start();
        QVERIFY2(newcomers.Arrive(40000, 50, Scaled(10000)),
                 qPrintable(QStringLiteral("%1 newcomers cut unanswered").arg(newcomers.CutUnanswered())));
        iFloodTime = wall.elapsed();
        iOpened = flood.Opened();
    }
    const QList<qint64> waits = newcomers.Waits();
    const qint64 iPeak = ProcessMemory::PeakResident(daemon.Pid());
    qInfo("%d connections opened in %lld ms; %d newcomers answered, %d sent a request again; daemon %lld MiB "
          "resident before, peak %lld MiB",
          iOpened, iFloodTime, int(waits.size()), newcomers.Retried(), iBase / (1024 * 1024),
          iPeak / (1024 * 1024));
    QVERIFY(Longest(waits) >= 0);
    // A connection request the kernel dropped is tried again after a
    // second; none may have been, nor any request.
    QCOMPARE(newcomers.Retried(), 0);
    if (ProcessMemory::IsMeaningful())
        QVERIFY2(iPeak - iBase < 64 * 1024 * 1024, qPrintable(QString::number(iPeak - iBase)));
}

void TestDaemonClients::networkHoldsItsShare_data()
{
    QTest::addColumn<bool>("ipv6");
    QTest::newRow("IPv4 /24") << false;
    QTest::newRow("IPv6 /64") << true;
}

void TestDaemonClients::networkHoldsItsShare()
{
    QFETCH(bool, ipv6);
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase(ipv6 ? "networkHoldsItsShare:IPv6 /64" : "networkHoldsItsShare:IPv4 /24");
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    const quint16 uiPort = daemon.Port();
    const QHostAddress server = ipv6 ? AddressRangeNamespace::V6(65535, 1) : DaemonV4();
    // Host h of network n.
    auto address = [ipv6](int n, int h) {
        return ipv6 ? AddressRangeNamespace::V6(n, quint32(h)) : AddressRangeNamespace::V4(n, h);
    };

    // A session of the network that gave the password, then a hundred
    // other hosts of it, one connection each, all silent.
    const auto pSession = AuthorisedSession(uiPort, address(7, 1), server, 200);
    QVERIFY(pSession);
    std::vector<std::unique_ptr<Peer>> hosts;
    for (int h = 2; h <= 101; ++h) {
        hosts.push_back(std::make_unique<Peer>(uiPort, nullptr, address(7, h), server));
        QVERIFY(QTest::qWaitFor([&]() { return hosts.back()->IsConnected() || hosts.back()->IsCut(); },
                                GiveUpMs(10000)));
    }
    // The network holds its share; each host beyond it took the place of
    // one of its own, never the session's.
    const int iShare = OxServer::DefaultMaxConnectionsPerNetwork;
    QTRY_COMPARE_WITH_TIMEOUT(CountCut(hosts), 100 - (iShare - 1), GiveUpMs(5000));
    QVERIFY(!pSession->IsCut());

    // Another network is let in at once; so is a further host of the full
    // network, in the place of one of its own.
    for (const QHostAddress& rNewcomer : {address(8, 1), address(7, 200)}) {
        Peer newcomer(uiPort, nullptr, rNewcomer, server);
        newcomer.Ask(TestRequest(), TestMarker, 1000000);
        QTRY_COMPARE_WITH_TIMEOUT(newcomer.Answers(), 1, GiveUpMs(5000));
    }
    QTRY_COMPARE_WITH_TIMEOUT(CountCut(hosts), 100 - (iShare - 1) + 1, GiveUpMs(5000));
    const int iAnswers = pSession->Answers();
    QTRY_VERIFY_WITH_TIMEOUT(pSession->Answers() > iAnswers, GiveUpMs(5000));
    QVERIFY(!pSession->IsCut());
    qInfo("%d of 100 hosts of one network cut; the session with the password served on (%d answers)",
          CountCut(hosts), pSession->Answers());
}

void TestDaemonClients::servingThreadAsksForShortSlices()
{
    // Whether this kernel grants a thread a slice of its own: a thread of
    // this test asks for one.
    qint64 iGranted = -1;
    std::thread probe([&iGranted]() {
        OxThreadSlice::Ask(OxThreadSlice::Shortest);
        iGranted = OxThreadSlice::Of(0);
    });
    probe.join();
    if (iGranted != qint64(OxThreadSlice::Shortest))
        QSKIP("This kernel does not grant a thread a time slice of its own.");

    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon, true));
    // The main thread serves the clients; the monitor, started after the
    // server, keeps the default slice.
    QCOMPARE(OxThreadSlice::Of(daemon.Pid()), qint64(OxThreadSlice::Shortest));
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(daemon.Pid()));
    QTRY_VERIFY_WITH_TIMEOUT(tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() >= 2, GiveUpMs(5000));
    for (const QString& rTask : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const qint64 iThread = rTask.toLongLong();
        if (iThread != daemon.Pid())
            QVERIFY2(OxThreadSlice::Of(iThread) != qint64(OxThreadSlice::Shortest), qPrintable(rTask));
    }
}

int main(int argc, char** argv)
{
    return AddressRangeNamespace::Main<TestDaemonClients>(argc, argv);
}

#include "main.moc"
