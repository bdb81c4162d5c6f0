// The manager's connection to the daemon, against a plain TCP server in the
// test: refusal, who closed the connection, reuse after a close, the wire
// form of what it sends and the sentences it hands on, also those that
// arrive while a receiver runs a nested event loop.

#include <QtTest>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include "GiveUp.h"
#include "OxClientConnex.h"
#include "OxPasswordInfoCmd.h"
#include "OxTestCmd.h"
#include "KernelQueues.h"
#include "RefusingPort.h"

namespace {

QString XmlOf(OxObject& rObject)
{
    QString text;
    QTextStream stream(&text);
    rObject.WriteXML(stream);
    stream.flush();
    return text;
}

// Everything written to rFrom has been read by rTo, whose owner was told
// (readyRead) in the same step: nothing waits in rFrom's buffer or its
// kernel queue (unsent or not yet acknowledged), nor in rTo's kernel queue.
bool Delivered(QTcpSocket& rFrom, QTcpSocket& rTo)
{
    return rFrom.bytesToWrite() == 0 && KernelUnsent(rFrom) == 0 && KernelUnread(rTo) == 0;
}

// A listening server whose accepted sockets the test drives by hand.
struct PeerServer {
    QTcpServer Server;
    PeerServer() { Server.listen(QHostAddress::LocalHost, 0); }
    quint16 Port() const { return Server.serverPort(); }
    QTcpSocket* Accept()
    {
        if (!Server.hasPendingConnections() && !Server.waitForNewConnection(GiveUpMs(5000)))
            return nullptr;
        return Server.nextPendingConnection();
    }
};

} // namespace

class TestClientConnex : public QObject
{
    Q_OBJECT

private slots:
    void refusedConnectionThenReconnect();
    void closeIsReportedOnceTheRightWayRound_data();
    void closeIsReportedOnceTheRightWayRound();
    void sendWritesSentencesOnlyWhenConnected();
    void receivedSentences();
    void sentenceArrivingDuringANestedLoopIsRead_data();
    void sentenceArrivingDuringANestedLoopIsRead();
};

void TestClientConnex::refusedConnectionThenReconnect()
{
    OxClientConnex connex;
    QSignalSpy errors(&connex, &OxClientConnex::Error);
    QSignalSpy closed(&connex, &OxClientConnex::ConnectionClosed);
    QSignalSpy established(&connex, &OxClientConnex::ConnectionEstablished);

    // Nothing to close yet: nothing happens.
    connex.Close();
    QCOMPARE(closed.count(), 0);

    RefusingPort refused;
    QVERIFY(connex.ConnectToHost(QStringLiteral("127.0.0.1"), refused.Port()));
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, GiveUpMs(5000));
    QCOMPARE(errors.at(0).at(0).toInt(), 0); // refused, not "closed by the daemon"
    QCOMPARE(closed.count(), 0);
    QCOMPARE(established.count(), 0);

    // The refused socket is still there until it is closed.
    QVERIFY(!connex.ConnectToHost(QStringLiteral("127.0.0.1"), refused.Port()));
    connex.Close();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).toBool(), false);
    QVERIFY(connex.GetSocket() == nullptr);

    PeerServer peer;
    QVERIFY(connex.ConnectToHost(QStringLiteral("127.0.0.1"), peer.Port()));
    QTRY_COMPARE_WITH_TIMEOUT(established.count(), 1, GiveUpMs(5000));
    QCOMPARE(errors.count(), 1);
}

void TestClientConnex::closeIsReportedOnceTheRightWayRound_data()
{
    QTest::addColumn<bool>("daemonCloses");
    QTest::newRow("closed here") << false;
    QTest::newRow("closed by the daemon") << true;
}

void TestClientConnex::closeIsReportedOnceTheRightWayRound()
{
    QFETCH(bool, daemonCloses);

    PeerServer peer;
    OxClientConnex connex;
    QSignalSpy closed(&connex, &OxClientConnex::ConnectionClosed);
    QSignalSpy established(&connex, &OxClientConnex::ConnectionEstablished);
    QSignalSpy errors(&connex, &OxClientConnex::Error);

    for (int round = 1; round <= 2; ++round) {
        // The second round shows that the connection object can be reused.
        QVERIFY(connex.ConnectToHost(QStringLiteral("127.0.0.1"), peer.Port()));
        QTRY_COMPARE_WITH_TIMEOUT(established.count(), round, GiveUpMs(5000));
        QVERIFY(!connex.ConnectToHost(QStringLiteral("127.0.0.1"), peer.Port()));
        QPointer<QTcpSocket> pPeer = peer.Accept();
        QVERIFY(pPeer);

        OxPasswordInfoCmd command;
        QVERIFY(connex.SendObject(&command));
        const QPointer<QTcpSocket> pOwn = connex.GetSocket();
        if (daemonCloses) {
            QTRY_VERIFY_WITH_TIMEOUT(pPeer->canReadLine(), GiveUpMs(5000));
            pPeer->disconnectFromHost();
        } else {
            connex.Close();
        }
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), round, GiveUpMs(5000));
        // Once the socket is gone no more news can come from it: still one
        // close.
        QTRY_VERIFY_WITH_TIMEOUT(pOwn.isNull(), GiveUpMs(5000));
        QCOMPARE(closed.count(), round);
        QCOMPARE(closed.last().at(0).toBool(), daemonCloses);
        QVERIFY(connex.GetSocket() == nullptr);
        QVERIFY(!connex.SendObject(&command));
        // The peer saw the whole sentence even when this side closed at once.
        if (!daemonCloses) {
            QTRY_VERIFY_WITH_TIMEOUT(pPeer->state() == QAbstractSocket::UnconnectedState
                        || pPeer->bytesAvailable() > 0, GiveUpMs(5000));
            QVERIFY(pPeer->readAll().startsWith("<OxPasswordInfoCmd"));
        }
        delete pPeer;
    }
    QCOMPARE(errors.count(), 0);
}

void TestClientConnex::sendWritesSentencesOnlyWhenConnected()
{
    PeerServer peer;
    OxClientConnex connex;
    OxTestCmd first;
    OxPasswordInfoCmd second;

    QVERIFY(!connex.SendObject(&first)); // no socket
    QVERIFY(connex.ConnectToHost(QStringLiteral("127.0.0.1"), peer.Port()));
    QVERIFY(!connex.SendObject(&first)); // still connecting
    QTRY_COMPARE_WITH_TIMEOUT(connex.GetSocket()->state(), QAbstractSocket::ConnectedState, GiveUpMs(5000));
    QVERIFY(!connex.SendObjectChecked(nullptr));
    QVERIFY(!connex.SendObjectChecked2(nullptr));

    QVERIFY(connex.SendObject(&first));
    QVERIFY(connex.SendObjectRef(second));
    std::unique_ptr<QTcpSocket> pPeer(peer.Accept());
    QVERIFY(pPeer);

    const QByteArray expected = (XmlOf(first) + "\n" + XmlOf(second) + "\n").toUtf8();
    QVERIFY(expected.endsWith("/>\n\n"));
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += pPeer->readAll()).size() >= expected.size(), GiveUpMs(5000));
    QCOMPARE(received, expected);
}

void TestClientConnex::receivedSentences()
{
    PeerServer peer;
    OxClientConnex connex;
    QList<int> types;
    connect(&connex, &OxClientConnex::SentenceReady, this, [&types](OxObject* pObject) {
        types.append(pObject->GetType());
        delete pObject;
    });
    QSignalSpy errors(&connex, &OxClientConnex::Error);
    QVERIFY(connex.ConnectToHost(QStringLiteral("127.0.0.1"), peer.Port()));
    std::unique_ptr<QTcpSocket> pPeer(peer.Accept());
    QVERIFY(pPeer);

    OxTestCmd command;
    const QByteArray sentence = (XmlOf(command) + "\n").toUtf8();
    // One sentence in three segments is handed on once, when it is whole.
    const int iCut1 = 5;
    const int iCut2 = sentence.indexOf('\n') + 3;
    QTRY_COMPARE_WITH_TIMEOUT(connex.GetSocket()->state(), QAbstractSocket::ConnectedState, GiveUpMs(5000));
    pPeer->write(sentence.left(iCut1));
    pPeer->flush();
    QTRY_VERIFY_WITH_TIMEOUT(Delivered(*pPeer, *connex.GetSocket()), GiveUpMs(5000));
    pPeer->write(sentence.mid(iCut1, iCut2 - iCut1));
    pPeer->flush();
    QTRY_VERIFY_WITH_TIMEOUT(Delivered(*pPeer, *connex.GetSocket()), GiveUpMs(5000));
    QCOMPARE(types.size(), 0);
    pPeer->write(sentence.mid(iCut2));
    pPeer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(types, QList<int>({ OxTestCmdType }), GiveUpMs(5000));

    // Text that does not parse is reported; the connection stays and the
    // next sentence still arrives.
    pPeer->write("<OxTestCmd eResult='0'>\n</Wrong>\n\n");
    pPeer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, GiveUpMs(5000));
    QCOMPARE(errors.at(0).at(0).toInt(), 1);
    pPeer->write(sentence);
    pPeer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(types, QList<int>({ OxTestCmdType, OxTestCmdType }), GiveUpMs(5000));
    QVERIFY(connex.GetSocket() != nullptr);
}

void TestClientConnex::sentenceArrivingDuringANestedLoopIsRead_data()
{
    QTest::addColumn<int>("later");
    // The sentences that arrive while the first receiver waits, each in a
    // write of its own.
    QTest::newRow("one more sentence") << 1;
    QTest::newRow("three more sentences") << 3;
}

void TestClientConnex::sentenceArrivingDuringANestedLoopIsRead()
{
    QFETCH(int, later);

    PeerServer peer;
    OxClientConnex connex;
    QVERIFY(connex.ConnectToHost(QStringLiteral("127.0.0.1"), peer.Port()));
    std::unique_ptr<QTcpSocket> pPeer(peer.Accept());
    QVERIFY(pPeer);
    QTRY_COMPARE_WITH_TIMEOUT(connex.GetSocket()->state(), QAbstractSocket::ConnectedState, GiveUpMs(5000));

    OxTestCmd command;
    const QByteArray sentence = (XmlOf(command) + "\n").toUtf8();
    QList<int> types;
    bool bNestedLoopOver = false;
    // The first receiver asks a modal question, as the manager does: a
    // nested event loop runs while the rest arrives.
    connect(&connex, &OxClientConnex::SentenceReady, this, [&](OxObject* pObject) {
        types.append(pObject->GetType());
        delete pObject;
        if (types.size() != 1)
            return;
        for (int i = 0; i < later; ++i) {
            pPeer->write(sentence);
            pPeer->flush();
        }
        QEventLoop question;
        QTimer::singleShot(300, &question, &QEventLoop::quit);
        question.exec();
        bNestedLoopOver = true;
    });

    pPeer->write(sentence);
    pPeer->flush();
    // Nothing more arrives after the nested loop: the sentences that came
    // during it are read without waiting for more data (nothing else would
    // ever make the connection look at its buffer again).
    QTRY_COMPARE_WITH_TIMEOUT(types.size(), 1 + later, GiveUpMs(30000));
    QVERIFY(bNestedLoopOver);
}

QTEST_GUILESS_MAIN(TestClientConnex)
#include "tst_clientconnex.moc"
