// Scripted hostile and busy peers against the daemon's server on 127.0.0.1:
// unfinished sentences and clients that never read, within one memory
// budget; a client that pipelines requests and reads at full speed, and one
// that half-closes, get every answer, a password check's included (against
// the real daemon); a sentence left unfinished is timed
// out; the connection limit; and no spinning at the descriptor limit. A
// bystander client keeps getting its answers throughout, at
// its own pace alone.
//
// The server runs as this program in its serving mode (ServeMode.h), so its
// resident memory and CPU time can be read from /proc.

#include <QtTest>

#include <memory>
#include <vector>

#include <sys/socket.h>

#include "GiveUp.h"
#include "DaemonClient.h"
#include "DaemonFixture.h"
#include "OxAcceptor.h"
#include "OxClientConnex.h"
#include "OxCodeList.h"
#include "OxConnexBudget.h"
#include "OxPasswordInfoCmd.h"
#include "OxServerConnex.h"
#include "OxTestCmd.h"
#include "Peer.h"
#include "ProcessMemory.h"
#include "ServeMode.h"
#include "ServerProcess.h"

namespace {

constexpr qint64 MiB = 1024 * 1024;

QByteArray TestRequest()
{
    OxTestCmd command;
    return OxClientConnex::SentenceOf(command);
}

const QByteArray AnswerMarker = "<OxTestCmd";

// Under the sanitizers everything runs several times slower and memory says
// nothing, so the floods are smaller there.
qint64 Budget()
{
    return ProcessMemory::IsMeaningful() ? OxConnexBudget::DefaultLimit : 32 * MiB;
}

// A bystander's median wait while the others misbehave, against its own
// median alone just before, on the same machine in the same run and timed
// the same way (the test's waits look at the sockets every few
// milliseconds): a server that blocks on a client that does not read holds
// the requests behind the stall (seconds against tens of milliseconds),
// while a busy machine slows both figures alike. Medians, as one late turn
// of the test's own event loop (it serves all the peers) says nothing
// about the server.
constexpr qint64 BystanderRatio = 20;

// The bystander's median wait in microseconds over its next iAnswers
// answers.
qint64 MedianAlone(Peer& rBystander, int iAnswers)
{
    rBystander.ClearWaits();
    if (!QTest::qWaitFor([&]() { return rBystander.Waits().size() >= iAnswers; }, GiveUpMs(60000)))
        qWarning("the bystander got %d of %d answers alone", int(rBystander.Waits().size()), iAnswers);
    const qint64 iMedian = Peer::Percentile(rBystander.Waits(), 50);
    rBystander.ClearWaits();
    return qMax<qint64>(iMedian, 1);
}

// Whether the bystander's median wait since the anchor was taken is within
// the ratio; says both figures.
bool KeptItsPace(const Peer& rBystander, qint64 iAlone)
{
    const qint64 iBusy = Peer::Percentile(rBystander.Waits(), 50);
    qInfo("bystander: median wait %lld us alone, %lld us over %d answers under attack (at most %lld times "
          "alone)",
          iAlone, iBusy, int(rBystander.Waits().size()), BystanderRatio);
    return iBusy <= BystanderRatio * iAlone;
}

// Clients come one after another, each once the server has taken the one
// before in, so that the server's count of its clients is the test's. A
// client joins from rLocal when it is given (another address of the
// loopback range, so that the server counts it apart).
std::unique_ptr<Peer> Join(ServerProcess& rServer, const QHostAddress& rLocal = QHostAddress())
{
    const int iBefore = rServer.Accepted();
    auto pPeer = std::make_unique<Peer>(rServer.Port(), nullptr, rLocal);
    if (!QTest::qWaitFor([&]() { return rServer.Accepted() > iBefore; }, GiveUpMs(5000)))
        qWarning("a client was not let in within 5 s");
    return pPeer;
}

// A well-behaved client that asks every 50 ms while the others misbehave.
std::unique_ptr<Peer> Bystander(ServerProcess& rServer)
{
    auto pPeer = Join(rServer);
    pPeer->Ask(TestRequest(), AnswerMarker, 50);
    return pPeer;
}

int CountCut(const std::vector<std::unique_ptr<Peer>>& rPeers)
{
    int n = 0;
    for (const auto& pPeer : rPeers)
        n += pPeer->IsCut() ? 1 : 0;
    return n;
}

} // namespace

class TestHostilePeers : public QObject
{
    Q_OBJECT

private slots:
    void unfinishedSentencesStayWithinTheBudget();
    void clientsThatNeverReadStayWithinTheBudget();
    void pipeliningClientGetsEveryAnswer();
    void halfClosingClientGetsWhatItIsOwed_data();
    void halfClosingClientGetsWhatItIsOwed();
    void halfClosingClientGetsItsPasswordAnswer_data();
    void halfClosingClientGetsItsPasswordAnswer();
    void unfinishedSentenceIsTimedOut();
    void connectionLimit();
    void descriptorLimitDoesNotSpin();
};

void TestHostilePeers::unfinishedSentencesStayWithinTheBudget()
{
    const qint64 iBudget = Budget();
    ServerProcess server({ "--budget", QString::number(iBudget) });
    QVERIFY(server.IsRunning());
    const auto pBystander = Bystander(server);
    Peer& bystander = *pBystander;
    QTRY_VERIFY_WITH_TIMEOUT(bystander.Answers() >= 1, GiveUpMs(5000));
    const qint64 iAlone = MedianAlone(bystander, 20);
    const qint64 iBase = ProcessMemory::Resident(server.Pid());

    // Forty clients each start a sentence of 15 MiB (a firmware command whose
    // image never ends) and never finish it.
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 40; ++i) {
        peers.push_back(Join(server));
        peers.back()->Stream("<OxMicrocodeCmd eResult='0' ExecInfo=''>\n"
                             "<OxBlob checksum=\"0\" TextSize='87388'>\n",
                             "<Data value='" + QByteArray(200, 'Q') + "' />\n", 15 * MiB);
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(peers.begin(), peers.end(),
                                         [](const auto& p) { return p->IsStreamDone(); }),
                             GiveUpMs(120000));
    // What is still in flight reaches the server: every client is cut off
    // or has nothing left on its side, and the server has read what its
    // kernel holds. (Looked at once a turn: the bystander's requests come
    // and go.)
    QVERIFY(QTest::qWaitFor(
        [&]() {
            return std::all_of(peers.begin(), peers.end(),
                               [](const auto& p) { return p->IsCut() || p->IsDelivered(); })
                   && server.Unread() == 0;
        }, GiveUpMs(120000)));
    const int iAnswersBefore = bystander.Answers();
    QTRY_VERIFY_WITH_TIMEOUT(bystander.Answers() > iAnswersBefore, GiveUpMs(5000));

    const qint64 iPeak = ProcessMemory::PeakResident(server.Pid());
    const qint64 iHeld = server.Held();
    qInfo("server: %lld MiB resident at start, peak %lld MiB, %lld MiB charged; %d of 40 "
          "clients cut off; bystander: %d answers, longest wait %lld ms",
          iBase / MiB, iPeak / MiB, iHeld / MiB, CountCut(peers), bystander.Answers(),
          bystander.LongestWait());
    QVERIFY(iHeld <= iBudget);
    // The budget holds at most this many of the whole sentences.
    const qint64 iFit = iBudget / (15 * MiB * OxServerConnex::HeldInputWeight);
    QVERIFY(CountCut(peers) >= 40 - iFit);
    QVERIFY(bystander.IsConnected());
    QVERIFY(KeptItsPace(bystander, iAlone));
    if (ProcessMemory::IsMeaningful())
        QVERIFY2(iPeak - iBase <= iBudget, qPrintable(QString::number((iPeak - iBase) / MiB)));
}

void TestHostilePeers::clientsThatNeverReadStayWithinTheBudget()
{
    const qint64 iBudget = Budget();
    ServerProcess server({ "--budget", QString::number(iBudget) });
    QVERIFY(server.IsRunning());
    const auto pBystander = Bystander(server);
    Peer& bystander = *pBystander;
    const auto pListener = Join(server);
    Peer& listener = *pListener;
    listener.CountSentences("<OxConfigCmd");
    std::vector<std::unique_ptr<Peer>> peers;
    // Ten to an address, within what an address may hold.
    for (int i = 0; i < 30; ++i) {
        peers.push_back(Join(server, QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i / 10))));
        peers.back()->NeverRead();
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.Connections(), 32, GiveUpMs(5000));
    QTRY_VERIFY_WITH_TIMEOUT(bystander.Answers() >= 1, GiveUpMs(5000));
    const qint64 iAlone = MedianAlone(bystander, 20);
    const qint64 iBase = ProcessMemory::Resident(server.Pid());

    // Each broadcast is 1 MiB; the clients that never read would need 40.
    // The bystander's answers keep coming: after each broadcast is sent,
    // the answer under way and one more asked after it come, whatever
    // the clients that take nothing in hold. How long they take after a
    // broadcast that the server had to hold for them, and after one that
    // it did not (before their buffers were full, and once they were cut
    // off), is said for people to read: on a busy machine the first is
    // several times the second without any fault, and a server that held
    // its thread for a while once for each client that does not read
    // would show in one of them only.
    const int iBroadcasts = 40;
    QList<qint64> heldTurns;
    QList<qint64> freeTurns;
    for (int i = 1; i <= iBroadcasts; ++i) {
        const int iAnswered = bystander.Answers();
        QElapsedTimer sent;
        sent.start();
        server.Post("broadcast " + QByteArray::number(MiB));
        QVERIFY2(QTest::qWaitFor([&]() { return bystander.Answers() >= iAnswered + 2 || bystander.IsCut(); },
                                 GiveUpMs(60000)),
                 qPrintable(QStringLiteral("broadcast %1: the bystander got %2 answers after it")
                                .arg(i)
                                .arg(bystander.Answers() - iAnswered)));
        const qint64 iTurn = sent.elapsed();
        QCOMPARE(server.Reply(), QByteArray("broadcast done"));
        // More than the listener's broadcast on its way: held for those
        // that do not read.
        (server.Held() > 2 * MiB ? heldTurns : freeTurns).append(iTurn);
        QTRY_COMPARE_WITH_TIMEOUT(listener.Counted(), i, GiveUpMs(20000));
    }
    const qint64 iHeldTurn = Peer::Percentile(heldTurns, 50);
    const qint64 iFreeTurn = Peer::Percentile(freeTurns, 50);
    qInfo("the bystander's next two answers after a broadcast: %lld ms (median of %d) while output was held "
          "for the clients that never read, %lld ms (median of %d) otherwise",
          iHeldTurn, int(heldTurns.size()), iFreeTurn, int(freeTurns.size()));
    // They take nothing in, so only the server sees them go.
    QTRY_COMPARE_WITH_TIMEOUT(server.Connections(), 2, GiveUpMs(20000));
    const int iAnswersBefore = bystander.Answers();
    QTRY_VERIFY_WITH_TIMEOUT(bystander.Answers() > iAnswersBefore, GiveUpMs(5000));

    const qint64 iPeak = ProcessMemory::PeakResident(server.Pid());
    qInfo("server: %lld MiB resident at start, peak %lld MiB; bystander: %d answers, longest "
          "wait %lld ms",
          iBase / MiB, iPeak / MiB, bystander.Answers(), bystander.LongestWait());
    QVERIFY(listener.IsConnected());
    QVERIFY(bystander.IsConnected());
    QVERIFY(KeptItsPace(bystander, iAlone));
    // The attack reached the server's limits: it held output for the
    // clients that never read while the bystander was served.
    QVERIFY(!heldTurns.isEmpty());
    QCOMPARE(server.Connections(), 2);
    if (ProcessMemory::IsMeaningful())
        QVERIFY2(iPeak - iBase <= iBudget, qPrintable(QString::number((iPeak - iBase) / MiB)));
}

void TestHostilePeers::pipeliningClientGetsEveryAnswer()
{
    const int iRequests = ProcessMemory::IsMeaningful() ? 100000 : 20000;
    ServerProcess server;
    QVERIFY(server.IsRunning());
    const auto pBystander = Bystander(server);
    Peer& bystander = *pBystander;
    const qint64 iAlone = MedianAlone(bystander, 20);
    Peer client(server.Port());
    client.CountSentences(AnswerMarker);
    client.Send(TestRequest().repeated(iRequests));
    QTRY_COMPARE_WITH_TIMEOUT(client.Counted(), iRequests, GiveUpMs(120000));
    qInfo("%d answers, %lld MiB; bystander: %d answers, longest wait %lld ms", client.Counted(),
          client.Received() / MiB, bystander.Answers(), bystander.LongestWait());
    QVERIFY(client.IsConnected());
    QVERIFY(KeptItsPace(bystander, iAlone));
    // Nothing more comes: the answer to a later request is the next one.
    client.Send(TestRequest());
    QTRY_VERIFY_WITH_TIMEOUT(client.Counted() > iRequests, GiveUpMs(5000));
    QCOMPARE(client.Counted(), iRequests + 1);
}

void TestHostilePeers::halfClosingClientGetsWhatItIsOwed_data()
{
    QTest::addColumn<int>("requests");
    QTest::newRow("one request") << 1;
    // More answers than the kernel buffers hold, so some are still owed
    // when the server reads the end of the client's input.
    QTest::newRow("many requests") << 20000;
}

void TestHostilePeers::halfClosingClientGetsWhatItIsOwed()
{
    QFETCH(int, requests);
    ServerProcess server;
    QVERIFY(server.IsRunning());
    Peer client(server.Port());
    client.CountSentences(AnswerMarker);
    client.Send(TestRequest().repeated(requests));
    QTRY_VERIFY_WITH_TIMEOUT(client.IsSendDone() && client.Socket.bytesToWrite() == 0, GiveUpMs(5000));
    // The client is done sending and says so, but reads on.
    QCOMPARE(::shutdown(int(client.Socket.socketDescriptor()), SHUT_WR), 0);
    QTRY_COMPARE_WITH_TIMEOUT(client.Counted(), requests, GiveUpMs(60000));
    // Then the server ends the connection.
    QTRY_VERIFY_WITH_TIMEOUT(client.IsCut(), GiveUpMs(5000));
    QCOMPARE(client.Counted(), requests);
    QTRY_COMPARE_WITH_TIMEOUT(server.Connections(), 0, GiveUpMs(5000));
}

void TestHostilePeers::halfClosingClientGetsItsPasswordAnswer_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("answer");
    QTest::newRow("right password") << QStringLiteral("secret77") << QStringLiteral("Valid password supplied.");
    QTest::newRow("wrong password") << QStringLiteral("wrong1") << QStringLiteral("Invalid password supplied.");
}

void TestHostilePeers::halfClosingClientGetsItsPasswordAnswer()
{
    QFETCH(QString, password);
    QFETCH(QString, answer);
    // The real daemon, with a password whose check takes a hash.
    DaemonFixture daemon;
    QVERIFY(daemon.Boxes().Create(0));
    QVERIFY(daemon.Start());
    {
        DaemonClient admin;
        QVERIFY(admin.Connect(daemon.Port()));
        QVERIFY(admin.Authorise(QStringLiteral("admin")));
        OxPasswordInfoCmd change;
        change.SetPassword(QStringLiteral("secret77"));
        change.SetChangePassword(true);
        const auto pReply = admin.Ask(change);
        QVERIFY(pReply);
        QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    }
    OxPasswordInfoCmd check;
    check.SetPassword(password);
    Peer client(daemon.Port());
    QTRY_VERIFY_WITH_TIMEOUT(client.IsConnected(), GiveUpMs(5000));
    client.CountSentences("ExecInfo='" + StringToCodeList(answer).toLatin1() + "'");
    client.Send(OxClientConnex::SentenceOf(check));
    QTRY_VERIFY_WITH_TIMEOUT(client.IsSendDone() && client.Socket.bytesToWrite() == 0, GiveUpMs(5000));
    // The client is done sending and says so at once, but reads on.
    QCOMPARE(::shutdown(int(client.Socket.socketDescriptor()), SHUT_WR), 0);
    QTRY_COMPARE_WITH_TIMEOUT(client.Counted(), 1, GiveUpMs(30000));
    // Then the daemon ends the connection.
    QTRY_VERIFY_WITH_TIMEOUT(client.IsCut(), GiveUpMs(5000));
    QCOMPARE(daemon.Stop(), 0);
}

void TestHostilePeers::unfinishedSentenceIsTimedOut()
{
    ServerProcess server({ "--sentence-time-limit", "800" });
    QVERIFY(server.IsRunning());
    const QByteArray request = TestRequest();

    const auto pStarted = Join(server);      // the first line of a sentence, then nothing
    const auto pHalfLine = Join(server);     // part of a line, then nothing
    const auto pLastLineLate = Join(server); // the sentence, its empty line a little later
    const auto pIdle = Join(server);         // connected, sends nothing
    const auto pSlow = Join(server);         // a sentence in pieces, within the limit
    Peer& started = *pStarted;
    Peer& halfLine = *pHalfLine;
    Peer& lastLineLate = *pLastLineLate;
    Peer& idle = *pIdle;
    Peer& slow = *pSlow;
    for (Peer* pPeer : { &started, &halfLine, &lastLineLate, &idle, &slow })
        pPeer->CountSentences(AnswerMarker);
    QCOMPARE(server.Connections(), 5);

    started.Send(request.left(request.indexOf('\n') + 1));
    halfLine.Send(request.left(5));
    lastLineLate.Send(request.chopped(1));
    const int iThird = int(request.size() / 3);
    slow.Send(request.left(iThird));
    QTimer::singleShot(150, &slow, [&]() { slow.Send(request.mid(iThird, iThird)); });
    QTimer::singleShot(300, &slow, [&]() { slow.Send(request.mid(2 * iThird)); });
    QTimer::singleShot(300, &lastLineLate, [&]() { lastLineLate.Send("\n"); });

    QTRY_VERIFY_WITH_TIMEOUT(started.IsCut() && halfLine.IsCut(), GiveUpMs(30000));
    // The others are still in: a sentence begun once theirs were answered
    // is timed out in its turn, after any time limit that ran for them.
    QTRY_VERIFY_WITH_TIMEOUT(lastLineLate.Counted() == 1 && slow.Counted() == 1, GiveUpMs(5000));
    const auto pLater = Join(server);
    Peer& later = *pLater;
    later.Send(request.left(request.indexOf('\n') + 1));
    QTRY_VERIFY_WITH_TIMEOUT(later.IsCut(), GiveUpMs(30000));
    QVERIFY(lastLineLate.IsConnected());
    QVERIFY(idle.IsConnected());
    QVERIFY(slow.IsConnected());
    QCOMPARE(lastLineLate.Counted(), 1);
    QCOMPARE(slow.Counted(), 1);
    idle.Send(request);
    QTRY_COMPARE_WITH_TIMEOUT(idle.Counted(), 1, GiveUpMs(5000));
    QCOMPARE(server.Connections(), 3);
}

void TestHostilePeers::connectionLimit()
{
    ServerProcess server({ "--max-connections", "8" });
    QVERIFY(server.IsRunning());
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 8; ++i) {
        peers.push_back(Join(server));
        peers.back()->Ask(TestRequest(), AnswerMarker, 1000000);
    }
    for (const auto& pPeer : peers)
        QTRY_COMPARE_WITH_TIMEOUT(pPeer->Answers(), 1, GiveUpMs(5000));

    // None has given the password: one more takes the place of one of them
    // (the idlest), and the server stays at its limit.
    Peer beyond(server.Port());
    beyond.Ask(TestRequest(), AnswerMarker, 1000000);
    QTRY_COMPARE_WITH_TIMEOUT(beyond.Answers(), 1, GiveUpMs(5000));
    QTRY_COMPARE_WITH_TIMEOUT(CountCut(peers), 1, GiveUpMs(5000));
    QCOMPARE(server.Connections(), 8);

    // A place that comes free is taken again.
    const auto left = std::find_if(peers.begin(), peers.end(), [](const auto& p) { return !p->IsCut(); });
    (*left)->Socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(server.Connections(), 7, GiveUpMs(5000));
    Peer next(server.Port());
    next.Ask(TestRequest(), AnswerMarker, 1000000);
    QTRY_COMPARE_WITH_TIMEOUT(next.Answers(), 1, GiveUpMs(5000));
    QCOMPARE(server.Connections(), 8);
}

void TestHostilePeers::descriptorLimitDoesNotSpin()
{
    ServerProcess server({ "--descriptor-limit", "48", "--retry-interval", "100",
                           "--max-connections", "1000" });
    QVERIFY(server.IsRunning());
    Peer first(server.Port());
    first.Ask(TestRequest(), AnswerMarker, 1000000);
    QTRY_COMPARE_WITH_TIMEOUT(first.Answers(), 1, GiveUpMs(5000));

    // Far more clients than the server has descriptors for.
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 60; ++i) {
        peers.push_back(std::make_unique<Peer>(server.Port()));
        peers.back()->Ask(TestRequest(), AnswerMarker, 1000000);
    }
    // The server takes clients until it has no descriptors to spare for
    // one more (two of its own beside the reserve), then waits.
    QVERIFY(QTest::qWaitFor([&]() { return server.FreeDescriptors() < OxAcceptor::Reserve + 2; }, GiveUpMs(30000)));
    const int iServed = server.Connections();
    QVERIFY2(iServed < 40, qPrintable(QString::number(iServed)));

    // Waiting for descriptors costs next to nothing.
    const qint64 iCpuBefore = ProcessMemory::CpuMilliseconds(server.Pid());
    QTest::qWait(2000);
    const qint64 iCpu = ProcessMemory::CpuMilliseconds(server.Pid()) - iCpuBefore;
    qInfo("%d connections served at the limit; %lld ms of CPU in 2 s of waiting", iServed, iCpu);
    QVERIFY2(iCpu < 300, qPrintable(QString::number(iCpu)));

    // Those that got in are served; once the crowd leaves, descriptors come
    // back and a new client gets in.
    first.Ask(TestRequest(), AnswerMarker, 1000000);
    QTRY_COMPARE_WITH_TIMEOUT(first.Answers(), 2, GiveUpMs(5000));
    for (const auto& pPeer : peers)
        pPeer->Socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(server.Connections(), 1, GiveUpMs(10000));
    Peer later(server.Port());
    later.Ask(TestRequest(), AnswerMarker, 1000000);
    QTRY_COMPARE_WITH_TIMEOUT(later.Answers(), 1, GiveUpMs(15000));
}

int main(int argc, char** argv)
{
    if (argc >= 2 && qstrcmp(argv[1], "--serve") == 0)
        return RunServeMode(argc, argv);
    QCoreApplication app(argc, argv);
    TestHostilePeers test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "main.moc"
