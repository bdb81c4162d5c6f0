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
// address ranges (AddressRangeNamespace). On loopback the daemon tells
// clients apart by the user that runs them; another user's client is this
// program run again under that user (LocalGuesser.h).

#include <QtTest>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "DaemonClient.h"
#include "DaemonFixture.h"
#include "AddressRangeNamespace.h"
#include "LocalGuesser.h"
#include "OxClientConnex.h"
#include "OxCodeList.h"
#include "OxConfigCmd.h"
#include "OxRescanGate.h"
#include "OxEmailStatusCmd.h"
#include "OxPasswordInfoCmd.h"
#include "OxPasswordThrottle.h"
#include "OxScanDevicesCmd.h"
#include "OxServerTurns.h"
#include "OxTestCmd.h"
#include "OxThreadSlice.h"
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
const QString InvalidText = QStringLiteral("Invalid password supplied.");
const QString ValidText = QStringLiteral("Valid password supplied.");
const QString PausedText = QStringLiteral("paused for");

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

const QString Password = QStringLiteral("secret77");

// The daemon on one simulated box, with a password set (a hash to check, as
// on every daemon in use) unless bBuiltIn.
bool StartDaemon(DaemonFixture& rDaemon, bool bBuiltIn = false)
{
    if (!rDaemon.Boxes().Create(0) || !rDaemon.Start())
        return false;
    if (bBuiltIn)
        return true;
    DaemonClient client;
    OxPasswordInfoCmd change;
    change.SetPassword(Password);
    change.SetChangePassword(true);
    std::unique_ptr<OxPasswordInfoCmd> pReply;
    return client.Connect(rDaemon.Port()) && client.Authorise(QStringLiteral("admin"))
        && (pReply = client.Ask(change)) && pReply->GetResult() == OxCommand::ExecSuccess;
}

// The daemon's address for a client of the namespace's ranges.
QHostAddress ServerFor(const QHostAddress& rClient)
{
    if (rClient.isLoopback())
        return rClient.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress(QHostAddress::LocalHostIPv6)
                                                                   : QHostAddress(QHostAddress::LocalHost);
    return rClient.protocol() == QAbstractSocket::IPv6Protocol ? AddressRangeNamespace::V6(65535, 0xfe)
                                                               : AddressRangeNamespace::V4(65535, 254);
}

// How long a right answer may take beside guessers. A second is the aim
// and what a quiet machine shows; on a machine busy with other builds the
// serving thread, which also takes in the guessers' thousands of
// connections a second, has been seen to need up to 1.7 s, and under the
// sanitizers a check alone takes several times as long. Every answer's
// wait is printed.
qint64 AnswerBound(qint64 iAlone)
{
    return qMax<qint64>(2500, 8 * iAlone);
}

// One password check on a connection of its own from rLocal: the answer,
// or null when none came.
std::unique_ptr<OxPasswordInfoCmd> CheckFrom(quint16 uiPort, const QHostAddress& rLocal,
                                             const QString& rPassword)
{
    DaemonClient client;
    if (!client.ConnectFrom(uiPort, rLocal, ServerFor(rLocal)))
        return nullptr;
    OxPasswordInfoCmd check;
    check.SetPassword(rPassword);
    return client.Ask(check);
}

// Connects and waits until the daemon took the client in.
std::unique_ptr<Peer> Connect(quint16 uiPort, const QHostAddress& rLocal = QHostAddress())
{
    auto pPeer = std::make_unique<Peer>(uiPort, nullptr, rLocal);
    if (!QTest::qWaitFor([&]() { return pPeer->IsConnected() || pPeer->IsCut(); }, 10000))
        qWarning("a client did not connect within 10 s");
    return pPeer;
}

// Runs the event loop until the condition holds; false after iTimeout ms.
// Unlike QTest::qWaitFor, which sleeps between its looks, the loop wakes as
// soon as a socket has something, so what it times is the daemon's time.
bool RunUntil(const std::function<bool()>& rDone, int iTimeout = 60000)
{
    if (rDone())
        return true;
    QEventLoop loop;
    QTimer look;
    look.setInterval(1);
    QObject::connect(&look, &QTimer::timeout, &loop, [&]() {
        if (rDone())
            loop.quit();
    });
    QTimer::singleShot(iTimeout, &loop, &QEventLoop::quit);
    look.start();
    loop.exec();
    return rDone();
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

// Runs the current row of the case in a namespace of its own.
void RunRowInside(const char* pCase)
{
    AddressRangeNamespace::RunCase(QByteArray(pCase).append(':').append(QTest::currentDataTag()).constData());
}

// Guessers on threads of their own, each sending wrong passwords one after
// another, each on a connection of its own from the address that
// rAddressOf gives for the n-th check of all, as fast as they are answered.
// What they were answered is kept with when.
class Guessers
{
public:
    struct Answer
    {
        qint64 iAt;
        QString Text;
    };

    Guessers(quint16 uiPort, int iThreads, std::function<QHostAddress(int)> addressOf)
        : AddressOf(std::move(addressOf))
    {
        Clock.start();
        for (int i = 0; i < iThreads; ++i)
            Threads.emplace_back([this, uiPort]() { Run(uiPort); });
    }
    ~Guessers() { Stop(); }

    void Stop()
    {
        bStop = true;
        for (std::thread& rThread : Threads)
            rThread.join();
        Threads.clear();
    }
    qint64 Elapsed() const { return Clock.elapsed(); }
    std::vector<Answer> Answers()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Received;
    }
    // Answers in [iFrom, iTo) whose text is rText, or that contain it.
    int Count(const QString& rText, qint64 iFrom = 0, qint64 iTo = std::numeric_limits<qint64>::max(),
              bool bContains = false)
    {
        int iCount = 0;
        for (const Answer& rAnswer : Answers()) {
            if (rAnswer.iAt >= iFrom && rAnswer.iAt < iTo
                && (bContains ? rAnswer.Text.contains(rText) : rAnswer.Text == rText))
                ++iCount;
        }
        return iCount;
    }
    int Failures() const { return iFailures; }

private:
    void Run(quint16 uiPort)
    {
        OxPasswordInfoCmd wrong;
        wrong.SetPassword(QStringLiteral("wrong1"));
        while (!bStop) {
            const QHostAddress local = AddressOf(iNext++);
            DaemonClient client;
            if (!client.ConnectFrom(uiPort, local, ServerFor(local))) {
                ++iFailures;
                continue;
            }
            const auto pReply = client.Ask(wrong);
            if (!pReply) {
                ++iFailures;
                continue;
            }
            std::lock_guard<std::mutex> lock(Mutex);
            Received.push_back({Clock.elapsed(), pReply->GetExecInfo()});
        }
    }

    std::function<QHostAddress(int)> AddressOf;
    QElapsedTimer Clock;
    std::atomic<bool> bStop{false};
    std::atomic<int> iNext{0};
    std::atomic<int> iFailures{0};
    std::mutex Mutex;
    std::vector<Answer> Received;
    std::vector<std::thread> Threads;
};

// One right password from rLocal on a connection of its own, the answer
// timed from the request on; false when it was not accepted.
bool TimedCheck(quint16 uiPort, const QHostAddress& rLocal, qint64* pWait, QString* pText = nullptr)
{
    // Only the check is timed: how soon a connection is taken in is the
    // listening socket's business, and a manager keeps its connection.
    DaemonClient client;
    *pWait = 0;
    if (!client.ConnectFrom(uiPort, rLocal, ServerFor(rLocal), 30000)) {
        if (pText)
            *pText = QStringLiteral("<not connected>");
        return false;
    }
    OxPasswordInfoCmd check;
    check.SetPassword(Password);
    QElapsedTimer timer;
    timer.start();
    const auto pReply = client.Ask(check);
    *pWait = timer.elapsed();
    if (pText)
        *pText = pReply ? pReply->GetExecInfo() : QStringLiteral("<no answer>");
    return pReply && pReply->GetExecInfo() == ValidText;
}

// The longest of three right passwords from rLocal alone: the scale of
// this machine now. Zero when one was not accepted.
qint64 AloneFrom(quint16 uiPort, const QHostAddress& rLocal)
{
    qint64 iLongest = 0;
    for (int i = 0; i < 3; ++i) {
        qint64 iWait = 0;
        if (!TimedCheck(uiPort, rLocal, &iWait))
            return 0;
        iLongest = qMax(iLongest, iWait);
    }
    return iLongest;
}

// The sources that the daemon's configuration database holds as trusted.
QStringList StoredTrustedSources(const QString& rDir)
{
    QStringList sources;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("trust-check"));
        db.setDatabaseName(rDir + QStringLiteral("/Ox_Config.db"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT Source FROM TrustedSources")))
                while (query.next())
                    sources << query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("trust-check"));
    return sources;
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
    void rotatingNetworksShareOneBudget_data();
    void rotatingNetworksShareOneBudget();
    void knownGoodSourcesAreNotLockedOut_data();
    void knownGoodSourcesAreNotLockedOut();
    void rootIsNotLockedOutByAnotherUser_data();
    void rootIsNotLockedOutByAnotherUser();
    void checkWaitsLittleWhileTheQueueIsFlooded();
    void wrongPasswordsAndChangesAreOnRecord();
    void builtInPasswordOnlyFromThisComputer();
    void hostsOfOneNetworkAreApart();
    void queuedRequestsDoNotStarveOthers_data();
    void queuedRequestsDoNotStarveOthers();
    void idleConnectionsLockNobodyOut_data();
    void idleConnectionsLockNobodyOut();
    void answeredConnectionsLockNobodyOut_data();
    void answeredConnectionsLockNobodyOut();
    void rescanFloodKeepsBystandersPace();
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
    QTRY_VERIFY(client.IsConnected());
    client.CountSentences(TestMarker);
    client.NeverRead();
    client.Send(TestRequest().repeated(iRequests));
    // The client reads nothing until the daemon's answers have filled every
    // buffer on the way and the daemon has had to stop answering.
    QVERIFY(QTest::qWaitFor([&]() { return DaemonHeldUp(daemon.Port(), client.Socket.localPort()); }, 60000));
    client.ResumeReading();
    QTRY_COMPARE_WITH_TIMEOUT(client.Counted(), iRequests, 60000);
    QVERIFY(client.IsConnected());
    // The connection serves on.
    client.Send(TestRequest());
    QTRY_COMPARE(client.Counted(), iRequests + 1);
}

void TestDaemonClients::bystanderKeepsItsPaceWhilePasswordsAreChecked_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("guesses") << QStringLiteral("wrong1");
    QTest::newRow("right password") << Password;
}

void TestDaemonClients::bystanderKeepsItsPaceWhilePasswordsAreChecked()
{
    if (!AddressRangeNamespace::IsInside())
        return RunRowInside("bystanderKeepsItsPaceWhilePasswordsAreChecked");
    QFETCH(QString, password);
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    const auto pBystander = Connect(daemon.Port());
    Peer& bystander = *pBystander;
    bystander.Ask(TestRequest(), TestMarker, 5);
    const qint64 iIdle = MeasureP99(bystander, 200);

    // Four clients, each from an address on a network of its own, queue
    // 400 checks.
    std::vector<std::unique_ptr<Peer>> checkers;
    for (int i = 0; i < 4; ++i) {
        const QHostAddress local = AddressRangeNamespace::V4(11 + i, 1);
        checkers.push_back(std::make_unique<Peer>(daemon.Port(), nullptr, local, ServerFor(local)));
        QVERIFY(QTest::qWaitFor([&]() { return checkers.back()->IsConnected(); }, 10000));
        checkers.back()->CountSentences(PasswordMarker);
        checkers.back()->Send(PasswordCheck(password).repeated(400));
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(checkers.begin(), checkers.end(), [](const auto& p) { return p->Counted() >= 1; }),
                             30000);
    const qint64 iBusy = MeasureP99(bystander, 200);
    int iChecked = 0;
    for (const auto& pChecker : checkers)
        iChecked += pChecker->Counted();
    qInfo("bystander p99: %lld us alone, %lld us while %d checks were answered", iIdle, iBusy,
          iChecked);
    // A check takes tens of milliseconds of hashing; a bystander that waits
    // behind even one of them is far beyond this. Guesses past the free
    // ones are refused on the serving thread, each as cheap as any request,
    // but a client's turn may run for up to a turn's time: the bystander
    // may wait for one turn of each checker (more under the sanitizers,
    // where a turn's requests cost several times as much).
    const qint64 iTurns = (ProcessMemory::IsMeaningful() ? 1 : 2) * qint64(checkers.size()) * OxServerTurns::TurnTime * 1000;
    QVERIFY2(iBusy <= 5 * iIdle + 5000 + iTurns, qPrintable(QString::number(iBusy)));
}

void TestDaemonClients::guessingIsSlowedDown()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("guessingIsSlowedDown");
    using Range = AddressRangeNamespace;
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    // What one right check costs on this machine now, from a fresh address.
    qint64 iCheck = 0;
    QVERIFY(TimedCheck(daemon.Port(), Range::V4(3, 1), &iCheck));

    Peer guesser(daemon.Port(), nullptr, Range::V4(4, 1), ServerFor(Range::V4(4, 1)));
    QTRY_VERIFY(guesser.IsConnected());
    // The checks that were hashed; the others are refused unhashed.
    guesser.CountSentences("ExecInfo='" + StringToCodeList(InvalidText).toLatin1() + "'");
    guesser.Send(PasswordCheck(QStringLiteral("wrong1")).repeated(50));
    // The first failures are answered as they come.
    QTRY_VERIFY_WITH_TIMEOUT(guesser.Counted() >= 3, 30000);
    const auto bFlagged = [&daemon]() {
        for (const QString& rMessage : daemon.EventMessages()) {
            if (rMessage.startsWith(QStringLiteral("Repeated invalid passwords from 10.0.4.1 ")))
                return true;
        }
        return false;
    };
    QTRY_VERIFY(bFlagged());

    // The right password from another computer works at once, and so does a
    // wrong one from a third: neither waits for the guesser.
    QElapsedTimer timer;
    timer.start();
    const auto pOther = CheckFrom(daemon.Port(), Range::V4(5, 1), Password);
    const auto pThird = CheckFrom(daemon.Port(), Range::V4(6, 1), QStringLiteral("wrong2"));
    const qint64 iOther = timer.elapsed();
    QVERIFY(pOther && pThird);
    QCOMPARE(pOther->GetExecInfo(), ValidText);
    QCOMPARE(pThird->GetExecInfo(), InvalidText);
    qInfo("one check alone: %lld ms; two beside the guesser: %lld ms", iCheck, iOther);
    QVERIFY2(iOther <= 10 * iCheck + 500, qPrintable(QString::number(iOther)));

    // Over the next seconds a handful more of its checks are hashed at most.
    const int iBefore = guesser.Counted();
    QTest::qWait(4000);
    const int iLater = guesser.Counted() - iBefore;
    qInfo("guesser: %d checks hashed before the slow-down, %d in the 4 s after", iBefore, iLater);
    QVERIFY2(iBefore <= 8, qPrintable(QString::number(iBefore)));
    QVERIFY2(iLater <= 3, qPrintable(QString::number(iLater)));
    QVERIFY(guesser.IsConnected());
}

void TestDaemonClients::rotatingNetworksShareOneBudget_data()
{
    QTest::addColumn<bool>("ipv6");
    QTest::newRow("a fresh /24 for every check") << false;
    QTest::newRow("a fresh /64 for every check") << true;
}

void TestDaemonClients::rotatingNetworksShareOneBudget()
{
    if (!AddressRangeNamespace::IsInside())
        return RunRowInside("rotatingNetworksShareOneBudget");
    QFETCH(bool, ipv6);
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    const qint64 iMemoryBefore = ProcessMemory::Resident(daemon.Pid());
    // 40 guessers at once, every check from a network never seen before.
    Guessers guessers(daemon.Port(), 40, [ipv6](int n) {
        return ipv6 ? AddressRangeNamespace::V6(n % 65000, 1) : AddressRangeNamespace::V4(n % 65000, 1);
    });
    // The burst the budget allows goes first; once it is answered (and
    // refusals show it is spent), the rate holds.
    QVERIFY(QTest::qWaitFor([&]() { return guessers.Count(InvalidText) >= OxPasswordThrottle::OverallBurst; }, 120000));
    QTest::qWaitFor([&]() { return guessers.Count(PausedText, 0, std::numeric_limits<qint64>::max(), true) > 0; }, 10000);
    const qint64 iFrom = guessers.Elapsed();
    // Long enough for several of the budget's steps.
    const qint64 iSpan = 36000;
    QTest::qWait(int(iSpan));
    guessers.Stop();
    const int iBurst = guessers.Count(InvalidText, 0, iFrom);
    const int iHashed = guessers.Count(InvalidText, iFrom, iFrom + iSpan);
    const int iAnswers = int(guessers.Answers().size());
    const int iOverall = guessers.Count(QStringLiteral("not given the right password before"), 0,
                                        std::numeric_limits<qint64>::max(), true);
    const qint64 iMemoryAfter = ProcessMemory::Resident(daemon.Pid());
    qInfo("%d checks answered from as many networks; %d hashed in the first burst, then %d in %lld s "
          "(%lld a minute); %d refused for all untrusted sources; %d connections failed; resident memory "
          "%lld KiB before, %lld KiB after",
          iAnswers, iBurst, iHashed, iSpan / 1000, iHashed * 60000 / iSpan, iOverall, guessers.Failures(),
          iMemoryBefore / 1024, iMemoryAfter / 1024);
    QVERIFY2(iBurst <= OxPasswordThrottle::OverallBurst + 3, qPrintable(QString::number(iBurst)));
    QVERIFY2(iHashed <= int(iSpan / OxPasswordThrottle::OverallInterval) + 2, qPrintable(QString::number(iHashed)));
    QVERIFY(iOverall > 0);
    QCOMPARE(guessers.Count(InvalidText) + guessers.Count(PausedText, 0, std::numeric_limits<qint64>::max(), true),
             iAnswers);
    if (ProcessMemory::IsMeaningful())
        QVERIFY2(iMemoryAfter - iMemoryBefore < 16 * 1024 * 1024, qPrintable(QString::number(iMemoryAfter)));
}

void TestDaemonClients::knownGoodSourcesAreNotLockedOut_data()
{
    using Range = AddressRangeNamespace;
    QTest::addColumn<QHostAddress>("admin");
    QTest::addColumn<QHostAddress>("neighbour");
    QTest::addColumn<bool>("typo");
    QTest::addColumn<bool>("rotating");
    QTest::addColumn<QString>("refusal");
    // 40 guessers from 40 addresses of the administrator's own network.
    QTest::newRow("guessers on its /24") << Range::V4(7, 1) << QHostAddress() << false << false
                                         << QStringLiteral("this address's network");
    QTest::newRow("guessers on its /64") << Range::V6(7, 1) << QHostAddress() << false << false
                                         << QStringLiteral("this address's network");
    // The administrator once mistyped, then gave the right password, as did
    // its neighbour; 40 others rotate through fresh networks.
    QTest::newRow("an old typo while others rotate networks")
        << Range::V4(8, 1) << Range::V4(8, 2) << true << true
        << QStringLiteral("not given the right password before");
}

void TestDaemonClients::knownGoodSourcesAreNotLockedOut()
{
    if (!AddressRangeNamespace::IsInside())
        return RunRowInside("knownGoodSourcesAreNotLockedOut");
    using Range = AddressRangeNamespace;
    QFETCH(QHostAddress, admin);
    QFETCH(QHostAddress, neighbour);
    QFETCH(bool, typo);
    QFETCH(bool, rotating);
    QFETCH(QString, refusal);
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    const quint16 uiPort = daemon.Port();
    if (typo)
        QVERIFY(CheckFrom(uiPort, admin, QStringLiteral("secret7")));
    const qint64 iAlone = AloneFrom(uiPort, admin);
    QVERIFY(iAlone > 0);
    if (!neighbour.isNull())
        QVERIFY(AloneFrom(uiPort, neighbour) > 0);
    const bool bIPv6 = admin.protocol() == QAbstractSocket::IPv6Protocol;
    Guessers guessers(uiPort, 40, [rotating, bIPv6](int n) {
        if (rotating)
            return Range::V4(1000 + n % 60000, 1);
        return bIPv6 ? Range::V6(7, quint32(2 + n % 40)) : Range::V4(7, 2 + n % 40);
    });
    QVERIFY(QTest::qWaitFor([&]() { return guessers.Count(PausedText, 0, std::numeric_limits<qint64>::max(), true) > 0; },
                            60000));
    // The known-good clients log in again and again meanwhile.
    const qint64 iBound = AnswerBound(iAlone);
    qint64 iLongest = 0;
    int iAccepted = 0;
    const int iTries = 20;
    for (int i = 0; i < iTries; ++i) {
        const QHostAddress from = (!neighbour.isNull() && i % 2) ? neighbour : admin;
        qint64 iWait = 0;
        QString text;
        const bool bValid = TimedCheck(uiPort, from, &iWait, &text);
        iLongest = qMax(iLongest, iWait);
        if (bValid && iWait <= iBound)
            ++iAccepted;
        else
            qWarning("try %d from %s: %lld ms, %s", i, qPrintable(from.toString()), iWait, qPrintable(text));
        QTest::qWait(200);
    }
    guessers.Stop();
    qInfo("known-good clients: %d of %d right passwords accepted within %lld ms (longest %lld ms, one alone "
          "%lld ms); the guessers got %d answers, %d of them hashed",
          iAccepted, iTries, iBound, iLongest, iAlone, int(guessers.Answers().size()), guessers.Count(InvalidText));
    QCOMPARE(iAccepted, iTries);
    // The guessers were told whose failures paused them.
    QVERIFY(guessers.Count(refusal, 0, std::numeric_limits<qint64>::max(), true) > 0);
    // The right password put them on the list that outlives the daemon.
    const QStringList stored = StoredTrustedSources(daemon.Dir());
    QVERIFY2(stored.contains(admin.toString()), qPrintable(stored.join(QLatin1Char(' '))));
}

void TestDaemonClients::rootIsNotLockedOutByAnotherUser_data()
{
    QTest::addColumn<QList<QHostAddress>>("guessers");
    QTest::addColumn<QHostAddress>("admin");
    QTest::newRow("127.0.0.2-4 beside 127.0.0.1")
        << QList<QHostAddress>{LoopbackPeer(2), LoopbackPeer(3), LoopbackPeer(4)} << QHostAddress(QHostAddress::LocalHost);
    QTest::newRow("IPv6 loopback beside itself") << QList<QHostAddress>{QHostAddress(QHostAddress::LocalHostIPv6)}
                                                 << QHostAddress(QHostAddress::LocalHostIPv6);
}

void TestDaemonClients::rootIsNotLockedOutByAnotherUser()
{
    if (::geteuid() != 0)
        QSKIP("Needs root, to run a client as another user.");
    QFETCH(QList<QHostAddress>, guessers);
    QFETCH(QHostAddress, admin);
    constexpr int kOtherUser = 65534;
    QStringList addresses;
    for (const QHostAddress& rAddress : guessers)
        addresses << rAddress.toString();
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    const qint64 iAlone = AloneFrom(daemon.Port(), admin);
    QVERIFY(iAlone > 0);
    // Another user guesses for ten seconds.
    QProcess other;
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(LocalGuesserFlag), QString::number(kOtherUser), addresses.join(QLatin1Char(',')),
                 ServerFor(guessers.first()).toString(), QString::number(daemon.Port()), QStringLiteral("10000")});
    QVERIFY(other.waitForStarted());
    const auto bFlagged = [&daemon](const QString& rStart) {
        const QStringList messages = daemon.EventMessages();
        return std::any_of(messages.cbegin(), messages.cend(), [&](const QString& r) { return r.startsWith(rStart); });
    };
    QVERIFY(QTest::qWaitFor([&]() {
        return std::any_of(guessers.cbegin(), guessers.cend(), [&](const QHostAddress& rAddress) {
            return bFlagged(QStringLiteral("Repeated invalid passwords from %1 ").arg(rAddress.toString()));
        });
    }, 30000));
    // Root logs in again and again while the other user's checks are paused.
    const qint64 iBound = AnswerBound(iAlone);
    qint64 iLongest = 0;
    int iAccepted = 0;
    const int iTries = 20;
    for (int i = 0; i < iTries; ++i) {
        qint64 iWait = 0;
        QString text;
        const bool bValid = TimedCheck(daemon.Port(), admin, &iWait, &text);
        iLongest = qMax(iLongest, iWait);
        if (bValid && iWait <= iBound)
            ++iAccepted;
        else
            qWarning("try %d: %lld ms, %s", i, iWait, qPrintable(text));
        QTest::qWait(200);
    }
    const bool bEnded = other.state() == QProcess::NotRunning || other.waitForFinished(60000);
    const QString output = QString::fromLocal8Bit(other.readAll()).trimmed();
    QVERIFY2(bEnded, qPrintable(output));
    qInfo("root: %d of %d right passwords accepted within %lld ms (longest %lld ms, one alone %lld ms); the other "
          "user: %s",
          iAccepted, iTries, iBound, iLongest, iAlone, qPrintable(output));
    QCOMPARE(other.exitCode(), 0);
    QVERIFY2(output.endsWith(QStringLiteral(" unanswered 0")), qPrintable(output));
    QCOMPARE(iAccepted, iTries);
    // The event log names the user, whatever address it took.
    QVERIFY(std::any_of(guessers.cbegin(), guessers.cend(), [&](const QHostAddress& rAddress) {
        return bFlagged(
            QStringLiteral("Repeated invalid passwords from %1 (user %2 of this computer)").arg(rAddress.toString()).arg(kOtherUser));
    }));
}

void TestDaemonClients::checkWaitsLittleWhileTheQueueIsFlooded()
{
    if (!AddressRangeNamespace::IsInside())
        return AddressRangeNamespace::RunCase("checkWaitsLittleWhileTheQueueIsFlooded");
    using Range = AddressRangeNamespace;
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    const QHostAddress admin = Range::V4(9, 1);
    const qint64 iAlone = AloneFrom(daemon.Port(), admin);
    QVERIFY(iAlone > 0);
    const qint64 iMemoryBefore = ProcessMemory::Resident(daemon.Pid());
    // 40 clients at once, each check from a network never seen before, each
    // sent again as soon as the one before is answered, refused or not.
    Guessers flood(daemon.Port(), 40, [](int n) { return Range::V4(2000 + n % 60000, 1); });
    QVERIFY(QTest::qWaitFor([&]() { return flood.Answers().size() >= 40; }, 60000));
    QList<qint64> waits;
    for (int i = 0; i < 30; ++i) {
        qint64 iWait = 0;
        QString text;
        QVERIFY2(TimedCheck(daemon.Port(), admin, &iWait, &text), qPrintable(text));
        waits << iWait;
        // The event loop serves the flood's sockets meanwhile.
        QTest::qWait(50);
    }
    flood.Stop();
    const int iAnswered = int(flood.Answers().size());
    const qint64 iMemoryAfter = ProcessMemory::Resident(daemon.Pid());
    std::sort(waits.begin(), waits.end());
    qInfo("a known-good check alone: %lld ms; beside the flood (%d of its checks answered): %lld ms p50, "
          "%lld ms at most; resident memory %lld KiB before, %lld KiB after",
          iAlone, iAnswered, waits.at(waits.size() / 2), waits.last(), iMemoryBefore / 1024, iMemoryAfter / 1024);
    QVERIFY2(waits.last() <= AnswerBound(iAlone), qPrintable(QString::number(waits.last())));
    if (ProcessMemory::IsMeaningful())
        QVERIFY2(iMemoryAfter - iMemoryBefore < 16 * 1024 * 1024, qPrintable(QString::number(iMemoryAfter)));
}

void TestDaemonClients::wrongPasswordsAndChangesAreOnRecord()
{
    DaemonFixture daemon;
    // The change of the password from the built-in one is the first row.
    QVERIFY(StartDaemon(daemon));
    const QString secret = QStringLiteral("guess77x");
    const auto pReply = CheckFrom(daemon.Port(), QHostAddress(QHostAddress::LocalHost), secret);
    QVERIFY(pReply);
    QCOMPARE(pReply->GetExecInfo(), InvalidText);
    const QString wrongRow =
        QStringLiteral("Invalid password supplied from 127.0.0.1 (user %1 of this computer).\n").arg(::geteuid());
    QTRY_VERIFY(daemon.EventMessages().contains(wrongRow));
    const QStringList messages = daemon.EventMessages();
    QVERIFY2(messages.contains(QStringLiteral("The password was changed by a client at 127.0.0.1.\n")),
             qPrintable(messages.join(QLatin1Char('|'))));
    for (const QString& rMessage : messages) {
        QVERIFY2(!rMessage.contains(secret) && !rMessage.contains(Password), qPrintable(rMessage));
    }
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
    change.SetPassword(Password);
    change.SetChangePassword(true);
    auto pReply = local.Ask(change);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    // Once a password is set, it works from anywhere, and the built-in one
    // nowhere.
    pReply = CheckFrom(daemon.Port(), outside, QStringLiteral("admin"));
    QVERIFY(pReply);
    QCOMPARE(pReply->GetExecInfo(), InvalidText);
    pReply = CheckFrom(daemon.Port(), outside, Password);
    QVERIFY(pReply);
    QCOMPARE(pReply->GetExecInfo(), ValidText);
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
    const QHostAddress server = ServerFor(hostA);
    const QByteArray guess = PasswordCheck(QStringLiteral("wrong1"));

    // Host A leaves 30 checks on 30 connections and goes, again and again;
    // the daemon holds nothing for it afterwards. It keeps no more
    // connections than an address may hold, so the later ones take the
    // places of the first, and each that stays sends two checks.
    qint64 iFirstRound = -1;
    const int iRounds = ProcessMemory::IsMeaningful() ? 10 : 3;
    for (int iRound = 0; iRound < iRounds; ++iRound) {
        std::vector<std::unique_ptr<Peer>> guessers;
        for (int i = 0; i < 30; ++i) {
            guessers.push_back(std::make_unique<Peer>(daemon.Port(), nullptr, hostA, server));
            QVERIFY(QTest::qWaitFor([&]() { return guessers.back()->IsConnected() || guessers.back()->IsCut(); }, 10000));
            guessers.back()->CountSentences(PasswordMarker);
        }
        for (const auto& pGuesser : guessers)
            pGuesser->Send(guess + guess);
        QTRY_VERIFY(std::all_of(guessers.begin(), guessers.end(), [](const auto& p) { return p->IsCut() || p->IsDelivered(); }));
        guessers.clear();

        // Host B's right password is answered at once: A's failures slow
        // A alone, and nothing of A's is in the way.
        qint64 iWait = 0;
        QString text;
        QVERIFY2(TimedCheck(daemon.Port(), hostB, &iWait, &text), qPrintable(text));
        qInfo("round %d: host B's right password answered after %lld ms", iRound, iWait);
        QVERIFY2(iWait < 20000, qPrintable(QString::number(iWait)));
        if (iRound == 0)
            iFirstRound = ProcessMemory::Resident(daemon.Pid());
    }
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
                             60000);
    qint64 iWait = 0;
    QVERIFY(TimedCheck(daemon.Port(), hostB, &iWait));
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
    QTest::newRow("password checks") << PasswordCheck(Password) << PasswordMarker << true;
}

void TestDaemonClients::queuedRequestsDoNotStarveOthers()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, marker);
    QFETCH(bool, eachCosts);
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon));
    // One such request alone, for the scale of this machine.
    const auto pBusy = Connect(daemon.Port());
    Peer& busy = *pBusy;
    busy.CountSentences(marker);
    QElapsedTimer timer;
    timer.start();
    busy.Send(request);
    QVERIFY(RunUntil([&]() { return busy.Counted() == 1; }));
    const qint64 iOne = timer.elapsed();

    busy.Send(request.repeated(200));
    QTRY_VERIFY_WITH_TIMEOUT(busy.Counted() >= 3, 30000);
    const auto pNew = Connect(daemon.Port());
    Peer& newcomer = *pNew;
    newcomer.CountSentences(TestMarker);
    timer.restart();
    newcomer.Send(TestRequest());
    QVERIFY(RunUntil([&]() { return newcomer.Counted() == 1; }));
    const qint64 iWait = timer.elapsed();
    qInfo("one request alone: %lld ms; the newcomer's answer after %lld ms, with %d of 201 "
          "answered",
          iOne, iWait, busy.Counted());
    QVERIFY2(iWait <= qMax<qint64>(1000, 5 * iOne), qPrintable(QString::number(iWait)));
    if (eachCosts)
        QVERIFY(busy.Counted() < 201);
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
    QTRY_COMPARE_WITH_TIMEOUT(newcomer.Answers(), 1, 10000);
    QVERIFY(newcomer.IsConnected());
    const auto pOther = Connect(daemon.Port(), LoopbackPeer(20 + addresses));
    pOther->Ask(TestRequest(), TestMarker, 1000000);
    QTRY_COMPARE_WITH_TIMEOUT(pOther->Answers(), 1, 10000);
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
        QVERIFY2(iWait < 2000, qPrintable(QString::number(iWait)));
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
    const auto bFoundRow = [](const QString& rMessage) { return rMessage.startsWith(QStringLiteral("Device ")); };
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
        scanners.push_back(Connect(daemon.Port(), LoopbackPeer(40 + i / 14)));
        scanners.back()->Ask(Rescan(), ScanMarker, 0);
    }
    QVERIFY(RunUntil([&]() {
        return std::all_of(scanners.begin(), scanners.end(), [](const auto& p) { return p->Answers() >= 1; });
    }));
    const qint64 iBusy = MeasureP99(bystander, 200);
    for (const auto& pScanner : scanners)
        pScanner->StopAsking();
    const qint64 iSpent = flood.elapsed();
    int iRescans = 0;
    for (const auto& pScanner : scanners)
        iRescans += pScanner->Answers();
    const QStringList rows = daemon.EventMessages();
    const int iRows = int(std::count_if(rows.cbegin(), rows.cend(), bFoundRow)) - iRowsBefore;
    const int iAllowedRows = int(iSpent / OxRescanGate::Interval) + 2;
    qInfo("bystander's configuration read p99: %lld us alone, %lld us beside %d clients that "
          "rescanned %d times in %lld ms; %d rescan rows (at most %d)",
          iIdle, iBusy, iScanners, iRescans, iSpent, iRows, iAllowedRows);
    QVERIFY2(iRows <= iAllowedRows, qPrintable(QString::number(iRows)));
    // Under the sanitizers everything runs several times slower.
    const qint64 iBound = ProcessMemory::IsMeaningful() ? 50000 : 250000;
    QVERIFY2(iBusy <= iBound, qPrintable(QString::number(iBusy)));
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
    QTRY_COMPARE(pClient->Counted(), 1);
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
    QTRY_VERIFY(tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() >= 2);
    for (const QString& rTask : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const qint64 iThread = rTask.toLongLong();
        if (iThread != daemon.Pid())
            QVERIFY2(OxThreadSlice::Of(iThread) != qint64(OxThreadSlice::Shortest), qPrintable(rTask));
    }
}

int main(int argc, char** argv)
{
    if (argc >= 2 && qstrcmp(argv[1], LocalGuesserFlag) == 0)
        return RunLocalGuesser(argc, argv);
    return AddressRangeNamespace::Main<TestDaemonClients>(argc, argv);
}

#include "main.moc"
