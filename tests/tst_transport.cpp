// The daemon's TCP server and its per-client connections over real sockets
// on 127.0.0.1: framing of sentences, bounds on what a client can send or
// leave unread, pause and resume, connection numbers, which connection a
// newcomer beyond a limit replaces, texts pushed from other threads (to every
// client, and mail outcomes), and the exit status when the port is taken.

#include <QtTest>

#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "GiveUp.h"
#include "OxBroadcastEvent.h"
#include "OxClientConnex.h"
#include "OxEmailEvent.h"
#include "OxEmailStatusCmd.h"
#include "OxObjectFactory.h"
#include "OxPasswordInfoCmd.h"
#include "OxServer.h"
#include "OxServerConnex.h"
#include "OxSystem.h"
#include "OxTestCmd.h"
#include "OxXmlProcessor.h"
#include "KernelQueues.h"

namespace {

// A client of the server that collects what it receives as sentences (each
// ends with an empty line).
class Client
{
public:
    // From rLocal when given (another address of the loopback range, which
    // the server counts apart).
    explicit Client(quint16 uiPort, const QHostAddress& rLocal = QHostAddress())
    {
        if (!rLocal.isNull())
            Socket.bind(rLocal);
        Socket.connectToHost(QHostAddress::LocalHost, uiPort);
        Socket.waitForConnected(GiveUpMs(5000));
    }

    void Write(const QByteArray& rBytes)
    {
        Socket.write(rBytes);
        Socket.flush();
    }

    // Sentences received so far, complete ones only.
    QStringList Sentences()
    {
        Buffer += Socket.readAll();
        while (true) {
            const int iEnd = Buffer.indexOf("\n\n");
            if (iEnd < 0)
                break;
            Received.append(QString::fromUtf8(Buffer.left(iEnd + 2)));
            Buffer.remove(0, iEnd + 2);
        }
        return Received;
    }

    // Names of the top-level elements received so far.
    QStringList Elements()
    {
        QStringList names;
        for (const QString& sentence : Sentences()) {
            const QString tag = sentence.mid(1);
            int iEnd = 0;
            while (iEnd < tag.size() && tag.at(iEnd).isLetterOrNumber())
                ++iEnd;
            names.append(tag.left(iEnd));
        }
        return names;
    }

    bool Connected() const { return Socket.state() == QAbstractSocket::ConnectedState; }

    QTcpSocket Socket;

private:
    QByteArray Buffer;
    QStringList Received;
};


// The clock of the connections' GetLastAsked.
qint64 SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

class TestTransport : public QObject
{
    Q_OBJECT

private slots:
    void framing_data();
    void framing();
    void broadcastFromAnotherThreadReachesEveryClient();
    void emailStatusGoesToEveryClient();
    void emailEventFromAnotherThreadStartsAMail();
    void mailUnderWayEndsWithTheServer();
    void pauseResumeAndConnectionNumbers();
    void newcomerBeyondALimit_data();
    void newcomerBeyondALimit();
    void serverGoesWhileAConnectionEnds();
    void clientThatDoesNotReadIsCutOff();
    void portInUseEndsTheProcessWithStatusOne();
};

void TestTransport::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<bool>("dropped");

    OxTestCmd test;
    OxPasswordInfoCmd password;
    const QByteArray t = OxClientConnex::SentenceOf(test);
    const QByteArray p = OxClientConnex::SentenceOf(password);
    std::unique_ptr<OxObject> pSystem(OxObjectFactory::GetFactory()->CreateSystem(nullptr));
    const QByteArray system = OxClientConnex::SentenceOf(*pSystem);
    const int iCut = t.indexOf('\n') + 2;

    QTest::newRow("one sentence over three writes")
        << QList<QByteArray> { t.left(6), t.mid(6, iCut - 6), t.mid(iCut) }
        << QStringList { "OxTestCmd" } << false;
    QTest::newRow("two sentences in one write, answered in order")
        << QList<QByteArray> { t + p } << QStringList { "OxTestCmd", "OxPasswordInfoCmd" } << false;
    QTest::newRow("white space only, then a sentence")
        << QList<QByteArray> { "\n  \n\t\n", p } << QStringList { "OxPasswordInfoCmd" } << false;
    QTest::newRow("garbage, then a good sentence")
        << QList<QByteArray> { "this is not a sentence </x>\n\n" + t } << QStringList { "OxTestCmd" }
        << false;
    QTest::newRow("an object that is not a command gets no answer")
        << QList<QByteArray> { system, p } << QStringList { "OxPasswordInfoCmd" } << false;
    QTest::newRow("a line longer than the read-ahead")
        << QList<QByteArray> { "<OxTestCmd ExecInfo='" + QByteArray("49, ").repeated(60000)
                               + "49'>\n</OxTestCmd>\n\n" }
        << QStringList { "OxTestCmd" } << false;
    QTest::newRow("oversized line")
        << QList<QByteArray> { "<OxTestCmd ExecInfo='"
                               + QByteArray(int(OxXmlProcessor::MaxLineLength) + 4096, '1') }
        << QStringList() << true;
}

void TestTransport::framing()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QStringList, replies);
    QFETCH(bool, dropped);

    OxServer server(0, nullptr, QHostAddress::LocalHost);
    Client a(server.serverPort());
    Client other(server.serverPort());
    QTRY_COMPARE_WITH_TIMEOUT(server.GetConnections().size(), 2, GiveUpMs(5000));
    QSignalSpy errors(server.GetConnections().at(0), &OxServerConnex::Error);

    // The pauses let each write arrive as a read of its own.
    for (const QByteArray& bytes : writes) {
        a.Write(bytes);
        QTest::qWait(30);
    }
    if (dropped) {
        QTRY_VERIFY_WITH_TIMEOUT(!a.Connected(), GiveUpMs(5000));
        QTRY_COMPARE_WITH_TIMEOUT(server.GetConnections().size(), 1, GiveUpMs(5000));
    } else {
        // Nothing more comes: the answer to a later request is the next one.
        OxTestCmd later;
        a.Write(OxClientConnex::SentenceOf(later));
        QTRY_COMPARE_WITH_TIMEOUT(a.Elements().size(), replies.size() + 1, GiveUpMs(5000));
        QCOMPARE(a.Elements(), replies + QStringList { "OxTestCmd" });
        QVERIFY(a.Connected());
    }

    // Whatever one client did, the others are still served.
    OxPasswordInfoCmd password;
    other.Write(OxClientConnex::SentenceOf(password));
    QTRY_COMPARE_WITH_TIMEOUT(other.Elements(), QStringList { "OxPasswordInfoCmd" }, GiveUpMs(5000));
}

void TestTransport::broadcastFromAnotherThreadReachesEveryClient()
{
    OxServer server(0, nullptr, QHostAddress::LocalHost);
    Client a(server.serverPort());
    Client b(server.serverPort());
    QTRY_COMPARE_WITH_TIMEOUT(server.GetConnections().size(), 2, GiveUpMs(5000));
    server.GetConnections().at(0)->SetAuthenticated(true);
    QVERIFY(!server.GetConnections().at(1)->IsAuthenticated());

    // Posted while the server's thread is busy in its event loop, not only
    // before it looks: every text arrives whole, in the order posted.
    QStringList expected;
    for (int i = 0; i < 200; ++i)
        expected.append(QStringLiteral("<OxConfigCmd eResult='0' ExecInfo='%1'>\n</OxConfigCmd>\n\n").arg(i));
    std::thread poster([&server, &expected]() {
        for (const QString& rSentence : expected)
            server.Post(std::make_unique<OxBroadcastEvent>(rSentence.chopped(1)));
    });
    QTRY_COMPARE_WITH_TIMEOUT(a.Sentences(), expected, GiveUpMs(5000));
    QTRY_COMPARE_WITH_TIMEOUT(b.Sentences(), expected, GiveUpMs(5000));
    poster.join();
}

void TestTransport::emailStatusGoesToEveryClient()
{
    OxServer server(0, nullptr, QHostAddress::LocalHost);
    Client a(server.serverPort());
    Client b(server.serverPort());
    QTRY_COMPARE_WITH_TIMEOUT(server.GetConnections().size(), 2, GiveUpMs(5000));

    server.EmailStatus(QStringLiteral("smtp"), OxCommand::ExecFailed, QStringLiteral("x"));
    const QStringList expected = {
        "<OxEmailStatusCmd SMTP_Server='115, 109, 116, 112' eResult='6' ExecInfo='120'/>\n\n"
    };
    QTRY_COMPARE_WITH_TIMEOUT(a.Sentences(), expected, GiveUpMs(5000));
    QTRY_COMPARE_WITH_TIMEOUT(b.Sentences(), expected, GiveUpMs(5000));
}

void TestTransport::emailEventFromAnotherThreadStartsAMail()
{
    // A mail server that turns every client away at its greeting.
    QTcpServer mailServer;
    QVERIFY(mailServer.listen(QHostAddress::LocalHost, 0));
    connect(&mailServer, &QTcpServer::newConnection, &mailServer, [&mailServer]() {
        QTcpSocket* pPeer = mailServer.nextPendingConnection();
        pPeer->write("554 closed for tests\r\n");
    });

    OxServer server(0, nullptr, QHostAddress::LocalHost);
    Client a(server.serverPort());
    QTRY_COMPARE_WITH_TIMEOUT(server.GetConnections().size(), 1, GiveUpMs(5000));

    const quint16 uiMailPort = mailServer.serverPort();
    std::thread poster([&server, uiMailPort]() {
        server.Post(std::make_unique<OxEmailEvent>(QStringLiteral("127.0.0.1"), uiMailPort,
                                      QStringLiteral("daemon@box.test"),
                                      QStringLiteral("alice@example.test"), QString(),
                                      QStringLiteral("Quenvar Manager Test Event Message"),
                                      QStringLiteral("This is a test message to verify email notification")));
    });
    poster.join();

    OxEmailStatusCmd expected;
    expected.SetSMTPServer(QStringLiteral("127.0.0.1"));
    expected.SetResult(OxCommand::ExecFailed);
    expected.SetExecInfo(QStringLiteral("There was a problem sending email to 'alice@example.test' "
                                        "via '127.0.0.1':\n\n554 closed for tests\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(a.Sentences(), QStringList { QString::fromUtf8(OxClientConnex::SentenceOf(expected)) },
                              GiveUpMs(5000));
}

void TestTransport::mailUnderWayEndsWithTheServer()
{
    // A mail server that takes the connection and never says a word, so the
    // mail is still under way when the daemon's server goes.
    QTcpServer mailServer;
    QVERIFY(mailServer.listen(QHostAddress::LocalHost, 0));
    QPointer<QTcpSocket> pPeer;
    connect(&mailServer, &QTcpServer::newConnection, &mailServer,
            [&mailServer, &pPeer]() { pPeer = mailServer.nextPendingConnection(); });

    auto pServer = std::make_unique<OxServer>(0, nullptr, QHostAddress::LocalHost);
    pServer->Post(std::make_unique<OxEmailEvent>(QStringLiteral("127.0.0.1"), mailServer.serverPort(),
                                        QStringLiteral("daemon@box.test"),
                                        QStringLiteral("alice@example.test"), QString(),
                                        QStringLiteral("Subject"), QStringLiteral("Body")));
    QTRY_VERIFY_WITH_TIMEOUT(pPeer && pPeer->state() == QAbstractSocket::ConnectedState, GiveUpMs(5000));

    // The mail client goes with the server: nothing is left behind and the
    // mail server sees the connection closed.
    pServer.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!pPeer || pPeer->state() == QAbstractSocket::UnconnectedState, GiveUpMs(5000));
}

void TestTransport::pauseResumeAndConnectionNumbers()
{
    OxServer server(0, nullptr, QHostAddress::LocalHost);
    const quint16 uiPort = server.serverPort();
    Client first(uiPort);
    QTRY_COMPARE_WITH_TIMEOUT(server.GetConnections().size(), 1, GiveUpMs(5000));
    QPointer<OxServerConnex> pFirst = server.GetConnections().at(0);
    QSignalSpy firstClosed(pFirst.data(), &OxServerConnex::ConnectionClosed);

    server.Pause();
    Client refused(uiPort);
    // Accepted and closed at once, not left hanging; nobody else is touched.
    QTRY_VERIFY_WITH_TIMEOUT(!refused.Connected(), GiveUpMs(5000));
    QCOMPARE(server.GetConnections().size(), 1);
    OxPasswordInfoCmd password;
    first.Write(OxClientConnex::SentenceOf(password));
    QTRY_COMPARE_WITH_TIMEOUT(first.Elements(), QStringList { "OxPasswordInfoCmd" }, GiveUpMs(5000));

    server.Resume();
    Client second(uiPort);
    QTRY_COMPARE_WITH_TIMEOUT(server.GetConnections().size(), 2, GiveUpMs(5000));

    // A client that leaves is off the list at once and deleted soon after.
    first.Socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(server.GetConnections().size(), 1, GiveUpMs(5000));
    QCOMPARE(firstClosed.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(pFirst.isNull(), GiveUpMs(5000));

    Client third(uiPort);
    QTRY_COMPARE_WITH_TIMEOUT(server.GetConnections().size(), 2, GiveUpMs(5000));
    QCOMPARE(server.GetConnections().at(0)->GetConnexNumber(), 1);
    QCOMPARE(server.GetConnections().at(1)->GetConnexNumber(), 2);
    third.Write(OxClientConnex::SentenceOf(password));
    QTRY_COMPARE_WITH_TIMEOUT(third.Elements(), QStringList { "OxPasswordInfoCmd" }, GiveUpMs(5000));
}

void TestTransport::newcomerBeyondALimit_data()
{
    // The held connections in order of acceptance, each "address:state" with
    // the state a (gave the password), r (was answered), t (sent line ends
    // once all were in, and nothing else) or - (nothing at all); the
    // limits on all connections, per address and per network; the
    // newcomer's address; which held connection makes room for it (-1: none,
    // and the newcomer is closed unless it fits).
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QList<int>>("limits");
    QTest::addColumn<QString>("newcomer");
    QTest::addColumn<int>("replaced");
    QTest::addColumn<bool>("admitted");

    const QList<int> full3 = {3, 16, 64};
    QTest::newRow("full: the unanswered one goes, though the answered is idle longer")
        << QStringList{"127.0.1.1:a", "127.0.2.1:r", "127.0.3.1:-"} << full3 << "127.0.4.1" << 2 << true;
    QTest::newRow("full: an answered one goes before one that gave the password")
        << QStringList{"127.0.1.1:a", "127.0.2.1:r", "127.0.3.1:a"} << full3 << "127.0.4.1" << 1 << true;
    QTest::newRow("full of connections that gave the password: the newcomer is closed")
        << QStringList{"127.0.1.1:a", "127.0.2.1:a", "127.0.3.1:a"} << full3 << "127.0.4.1" << -1 << false;
    QTest::newRow("full: the network that holds the most gives first")
        << QStringList{"127.0.2.1:-", "127.0.1.1:-", "127.0.1.2:-"} << full3 << "127.0.3.1" << 1 << true;
    QTest::newRow("full: line ends keep no place")
        << QStringList{"127.0.1.1:t", "127.0.2.1:-", "127.0.3.1:-"} << full3 << "127.0.4.1" << 0 << true;
    QTest::newRow("full: the idlest of equals goes")
        << QStringList{"127.0.1.1:-", "127.0.2.1:-", "127.0.3.1:-"} << full3 << "127.0.4.1" << 0 << true;
    QTest::newRow("address at its limit: one of its own goes, not the idler stranger")
        << QStringList{"127.0.2.1:-", "127.0.1.1:a", "127.0.1.1:-"} << QList<int>{8, 2, 64} << "127.0.1.1" << 2
        << true;
    QTest::newRow("address at its limit, all with the password: closed")
        << QStringList{"127.0.1.1:a", "127.0.1.1:a", "127.0.2.1:-"} << QList<int>{8, 2, 64} << "127.0.1.1" << -1
        << false;
    QTest::newRow("address at its limit, another address of its network: let in")
        << QStringList{"127.0.1.1:a", "127.0.1.1:a"} << QList<int>{8, 2, 64} << "127.0.1.2" << -1 << true;
    QTest::newRow("network at its limit: one of its own goes, not the idler stranger")
        << QStringList{"127.0.2.1:-", "127.0.1.1:-", "127.0.1.2:a"} << QList<int>{8, 16, 2} << "127.0.1.3" << 1
        << true;
    QTest::newRow("network at its limit, all with the password: closed")
        << QStringList{"127.0.1.1:a", "127.0.1.2:a", "127.0.2.1:-"} << QList<int>{8, 16, 2} << "127.0.1.3" << -1
        << false;
    QTest::newRow("network at its limit, another network: let in")
        << QStringList{"127.0.1.1:-", "127.0.1.2:-"} << QList<int>{8, 16, 2} << "127.0.2.1" << -1 << true;
}

void TestTransport::newcomerBeyondALimit()
{
    QFETCH(QStringList, held);
    QFETCH(QList<int>, limits);
    QFETCH(QString, newcomer);
    QFETCH(int, replaced);
    QFETCH(bool, admitted);

    OxServer server(0, nullptr, QHostAddress::LocalHost);
    server.SetMaxConnections(limits.at(0));
    server.SetMaxConnectionsPerPeer(limits.at(1));
    server.SetMaxConnectionsPerNetwork(limits.at(2));
    const quint16 uiPort = server.serverPort();
    std::vector<std::unique_ptr<Client>> clients;
    OxTestCmd request;
    for (const QString& rHeld : held) {
        const QStringList parts = rHeld.split(QLatin1Char(':'));
        clients.push_back(std::make_unique<Client>(uiPort, QHostAddress(parts.at(0))));
        QTRY_COMPARE_WITH_TIMEOUT(server.GetConnections().size(), int(clients.size()), GiveUpMs(5000));
        OxServerConnex* pConnex = server.GetConnections().last();
        QCOMPARE(pConnex->GetPeerAddress(), QHostAddress(parts.at(0)));
        if (parts.at(1) == QLatin1String("a"))
            pConnex->SetAuthenticated(true);
        if (parts.at(1) == QLatin1String("a") || parts.at(1) == QLatin1String("r")) {
            // Answered once, then silent.
            clients.back()->Write(OxClientConnex::SentenceOf(request));
            QTRY_COMPARE_WITH_TIMEOUT(clients.back()->Elements().size(), 1, GiveUpMs(5000));
        }
        // Who asked last tells the idlest apart.
        const qint64 iHeard = pConnex->GetLastAsked();
        QVERIFY(QTest::qWaitFor([&]() { return SteadyMilliseconds() > iHeard; }, GiveUpMs(5000)));
    }
    const QList<OxServerConnex*> before = server.GetConnections();
    for (int i = 0; i < int(held.size()); ++i) {
        if (!held.at(i).endsWith(QLatin1String(":t")))
            continue;
        // Read by the server before the newcomer comes.
        clients[size_t(i)]->Write("\n\n\n");
        QTRY_VERIFY_WITH_TIMEOUT(KernelUnread(*before.at(i)) == 0 && before.at(i)->bytesAvailable() == 0,
                                 GiveUpMs(5000));
    }

    Client next(uiPort, QHostAddress(newcomer));
    if (admitted) {
        QTRY_VERIFY_WITH_TIMEOUT(server.GetConnections().size() == int(held.size()) + (replaced < 0 ? 1 : 0)
                    && server.GetConnections().last()->GetPeerAddress() == QHostAddress(newcomer), GiveUpMs(5000));
        next.Write(OxClientConnex::SentenceOf(request));
        QTRY_COMPARE_WITH_TIMEOUT(next.Elements().size(), 1, GiveUpMs(5000));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!next.Connected(), GiveUpMs(5000));
    }
    for (int i = 0; i < int(clients.size()); ++i) {
        if (i == replaced) {
            QTRY_VERIFY_WITH_TIMEOUT(!clients[size_t(i)]->Connected(), GiveUpMs(5000));
            QVERIFY(!server.GetConnections().contains(before.at(i)));
            continue;
        }
        // Those that stay are served on.
        QVERIFY2(server.GetConnections().contains(before.at(i)), qPrintable(held.at(i)));
        const int iBefore = int(clients[size_t(i)]->Elements().size());
        clients[size_t(i)]->Write(OxClientConnex::SentenceOf(request));
        QTRY_COMPARE_WITH_TIMEOUT(clients[size_t(i)]->Elements().size(), iBefore + 1, GiveUpMs(5000));
    }
}

void TestTransport::serverGoesWhileAConnectionEnds()
{
    auto pServer = std::make_unique<OxServer>(0, nullptr, QHostAddress::LocalHost);
    Client client(pServer->serverPort());
    QTRY_COMPARE_WITH_TIMEOUT(pServer->GetConnections().size(), 1, GiveUpMs(5000));
    QPointer<OxServerConnex> pConnex = pServer->GetConnections().at(0);
    // Ended and off every list; the object itself waits for the event loop.
    pConnex->DropClient();
    QVERIFY(pConnex);
    pServer.reset();
    // Whatever was still to be deleted went with the server, or goes now
    // without reaching into it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(pConnex.isNull());
}

void TestTransport::clientThatDoesNotReadIsCutOff()
{
    OxServer server(0, nullptr, QHostAddress::LocalHost);
    Client reader(server.serverPort());
    Client stalled(server.serverPort());
    // The stalled client takes in almost nothing, so the kernel's buffers fill
    // and the rest waits in the daemon.
    stalled.Socket.setReadBufferSize(1);
    QTRY_COMPARE_WITH_TIMEOUT(server.GetConnections().size(), 2, GiveUpMs(5000));
    QPointer<OxServerConnex> pStalled = server.GetConnections().at(1);

    const QString chunk = QStringLiteral("<OxConfigCmd ExecInfo='%1'/>\n")
                              .arg(QString(1024 * 1024, QLatin1Char('7')));
    const int iRounds = int(OxServerConnex::MaxPendingOutput / (1024 * 1024)) + 48;
    qint64 iReceived = 0;
    for (int i = 0; i < iRounds && pStalled && server.GetConnections().contains(pStalled); ++i) {
        server.Broadcast(chunk);
        QTest::qWait(5);
        iReceived += reader.Socket.readAll().size();
    }
    QTRY_VERIFY_WITH_TIMEOUT(pStalled.isNull(), GiveUpMs(5000));
    QCOMPARE(server.GetConnections().size(), 1);
    QVERIFY(reader.Connected());
    server.Broadcast(QStringLiteral("<Done/>\n"));
    QByteArray tail;
    QTRY_VERIFY_WITH_TIMEOUT((tail += reader.Socket.readAll()).endsWith("<Done/>\n\n"), GiveUpMs(5000));
    QVERIFY(iReceived > 0);
}

void TestTransport::portInUseEndsTheProcessWithStatusOne()
{
    OxServer server(0, nullptr, QHostAddress::LocalHost);
    QProcess second;
    second.start(QCoreApplication::applicationFilePath(),
                 { QStringLiteral("--listen-on"), QString::number(server.serverPort()) });
    QVERIFY(second.waitForFinished(GiveUpMs(20000)));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);

    // The same helper on a free port (any the system picks) starts up
    // normally.
    QProcess free;
    free.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--listen-on"), QStringLiteral("0") });
    QVERIFY(free.waitForFinished(GiveUpMs(20000)));
    QCOMPARE(free.exitCode(), 0);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Child-process mode: a server on the given port, ended at once unless
    // the server ends the process first.
    if (argc == 3 && qstrcmp(argv[1], "--listen-on") == 0) {
        OxServer server(static_cast<quint16>(QByteArray(argv[2]).toUInt()), nullptr,
                        QHostAddress::LocalHost);
        return 0;
    }
    TestTransport test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_transport.moc"
