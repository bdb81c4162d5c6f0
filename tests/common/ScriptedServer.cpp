/*
 * Acts as a loopback server that a test scripts by hand. Accept takes each new connection as the
 * one client and gives it a fresh OxXmlProcessor, whose SentenceReady feeds Sentence. ReadClient
 * hands the socket to that reader on each readyRead. Sentence stores each object in Received,
 * which owns it, emits CommandReceived and calls the Responder for commands. The Wait methods run
 * the event loop through QTest::qWaitFor until their condition holds or the time runs out.
 */
#include "ScriptedServer.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextStream>

#include "OxXmlProcessor.h"

#include <sys/socket.h>

ScriptedServer::ScriptedServer(QObject* pParent)
    : QObject(pParent)
{
    connect(&Server, &QTcpServer::newConnection, this, &ScriptedServer::Accept);
}

ScriptedServer::~ScriptedServer()
{
    if (pClient) {
        // Disconnecting first keeps abort's disconnected signal from reaching ClientGone while the
        // server is being destroyed.
        pClient->disconnect(this);
        pClient->abort();
        delete pClient;
    }
}

bool ScriptedServer::Listen(quint16 uiPort)
{
    return Server.listen(QHostAddress::LocalHost, uiPort);
}

quint16 ScriptedServer::Port() const
{
    return Server.serverPort();
}

void ScriptedServer::StopListening()
{
    Server.close();
}

bool ScriptedServer::HasClient() const
{
    // pClient is a QPointer, so it reads null once the socket has been deleted.
    return pClient && pClient->state() == QAbstractSocket::ConnectedState;
}

bool ScriptedServer::WaitForClient(int iMilliseconds)
{
    return QTest::qWaitFor([this]() { return HasClient(); }, iMilliseconds);
}

void ScriptedServer::DropClient()
{
    if (pClient)
        pClient->disconnectFromHost();
}

void ScriptedServer::AbortClient()
{
    if (!pClient)
        return;
    // A zero linger time makes the close a reset, as when the process dies.
    struct linger noLinger = {1, 0};
    ::setsockopt(static_cast<int>(pClient->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                 &noLinger, sizeof(noLinger));
    pClient->abort();
}

bool ScriptedServer::WaitForClientGone(int iMilliseconds)
{
    return QTest::qWaitFor([this]() { return !HasClient(); }, iMilliseconds);
}

qintptr ScriptedServer::ClientDescriptor() const
{
    return HasClient() ? pClient->socketDescriptor() : -1;
}

bool ScriptedServer::WaitForBytesWritten(int iMilliseconds)
{
    // A missing client also counts as done, since nothing is left to send then.
    return QTest::qWaitFor([this]() { return !pClient || pClient->bytesToWrite() == 0; },
                           iMilliseconds);
}

OxObject* ScriptedServer::ReceivedAt(int index) const
{
    if (index < 0 || index >= ReceivedCount())
        return nullptr;
    return Received[static_cast<size_t>(index)].get();
}

QList<int> ScriptedServer::ReceivedTypes() const
{
    QList<int> types;
    for (const auto& pObject : Received)
        types.append(pObject->GetType());
    return types;
}

int ScriptedServer::CountOf(int type) const
{
    // Every received object of the type is counted, whether or not it is a command.
    return static_cast<int>(ReceivedTypes().count(type));
}

OxCommand* ScriptedServer::LastOf(int type) const
{
    for (auto it = Received.rbegin(); it != Received.rend(); ++it) {
        // The IsCommand check is what makes the cast to OxCommand valid.
        if ((*it)->GetType() == type && (*it)->IsCommand())
            return static_cast<OxCommand*>(it->get());
    }
    return nullptr;
}

bool ScriptedServer::WaitForCount(int type, int count, int iMilliseconds)
{
    return QTest::qWaitFor([this, type, count]() { return CountOf(type) >= count; },
                           iMilliseconds);
}

void ScriptedServer::ClearReceived()
{
    Received.clear();
}

void ScriptedServer::Send(OxObject& rObject)
{
    QString text;
    QTextStream stream(&text);
    rObject.WriteXML(stream);
    stream << "\n";
    stream.flush();
    SendRaw(text.toUtf8());
}

void ScriptedServer::SendRaw(const QByteArray& rBytes)
{
    if (!pClient)
        return;
    pClient->write(rBytes);
    pClient->flush();
}

void ScriptedServer::Accept()
{
    // One newConnection signal may leave several connections pending. Each one in turn replaces
    // the one before, so only the newest stays.
    while (QTcpSocket* pSocket = Server.nextPendingConnection()) {
        // One client at a time: a new manager takes the place of the last.
        if (pClient) {
            pClient->disconnect(this);
            pClient->abort();
            pClient->deleteLater();
        }
        pClient = pSocket;
        // A fresh reader keeps a half-parsed sentence from the old client out of the new client's
        // objects.
        pReader = std::make_unique<OxXmlProcessor>();
        connect(pReader.get(), &OxXmlProcessor::SentenceReady, this, &ScriptedServer::Sentence);
        connect(pSocket, &QTcpSocket::readyRead, this, &ScriptedServer::ReadClient);
        connect(pSocket, &QTcpSocket::disconnected, this, &ScriptedServer::ClientGone);
    }
}

void ScriptedServer::ReadClient()
{
    if (pClient && pReader)
        pReader->ParseSocket(pClient);
}

void ScriptedServer::Sentence(OxObject* pObject)
{
    if (!pObject)
        return;
    // Received takes ownership through unique_ptr.
    Received.emplace_back(pObject);
    emit CommandReceived(pObject->GetType());
    // The responder runs after the object is recorded, so CountOf and LastOf already include it.
    if (Respond && pObject->IsCommand())
        Respond(*this, *static_cast<OxCommand*>(pObject));
}

void ScriptedServer::ClientGone()
{
    if (pClient) {
        pClient->disconnect(this);
        pClient->deleteLater();
        pClient = nullptr;
    }
    if (pReader)
        pReader.release()->deleteLater();
}
