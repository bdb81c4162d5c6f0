#include "OxClientConnex.h"

#include "OxObject.h"
#include "OxXmlProcessor.h"

#include <QMutexLocker>
#include <QTcpSocket>
#include <QTextStream>

OxClientConnex::OxClientConnex(QObject* pParent, const char* pName)
    : QObject(pParent)
{
    if (pName)
        setObjectName(QString::fromLatin1(pName));
}

OxClientConnex::~OxClientConnex()
{
    // The socket is a child and goes with this object; it must not call
    // back into a half-destroyed connection.
    if (pSocket)
        pSocket->disconnect(this);
}

bool OxClientConnex::ConnectToHost(const QString& rHost, quint16 uiPort)
{
    if (pSocket)
        return false;
    pSocket = new QTcpSocket(this);
    bClosingHere = false;
    connect(pSocket, &QTcpSocket::connected, this, &OxClientConnex::SocketConnected);
    connect(pSocket, &QTcpSocket::disconnected, this, &OxClientConnex::SocketDisconnected);
    connect(pSocket, &QTcpSocket::readyRead, this, &OxClientConnex::SocketReadyToRead);
    connect(pSocket, &QAbstractSocket::errorOccurred, this,
            &OxClientConnex::SocketErrorOccurred);
    pSocket->connectToHost(rHost, uiPort);
    return true;
}

void OxClientConnex::Close()
{
    if (!pSocket)
        return;
    bClosingHere = true;
    switch (pSocket->state()) {
    case QAbstractSocket::ConnectedState:
        // Written data still goes out; disconnected() then reports the close,
        // possibly from within this call.
        pSocket->disconnectFromHost();
        if (pSocket && pSocket->state() == QAbstractSocket::UnconnectedState)
            ClientConnectionClosed();
        break;
    case QAbstractSocket::ClosingState:
        break;
    default:
        // Never connected (still connecting, or refused): nothing to flush.
        ClientConnectionClosed();
        break;
    }
}

QTcpSocket* OxClientConnex::GetSocket() const
{
    return pSocket;
}

bool OxClientConnex::SendObjectRef(OxObject& rObject)
{
    return SendObject(&rObject);
}

bool OxClientConnex::SendObjectChecked(OxObject* pObject)
{
    return pObject ? SendObject(pObject) : false;
}

bool OxClientConnex::SendObjectChecked2(OxObject* pObject)
{
    return pObject ? SendObject(pObject) : false;
}

bool OxClientConnex::SendObject(OxObject* pObject)
{
    if (!pObject || !pSocket || pSocket->state() != QAbstractSocket::ConnectedState)
        return false;
    const QByteArray sentence = SentenceOf(*pObject);
    QMutexLocker lock(&SendMutex);
    pSocket->write(sentence);
    return true;
}

QByteArray OxClientConnex::SentenceOf(OxObject& rObject)
{
    QString text;
    {
        QTextStream stream(&text);
        rObject.WriteXML(stream);
        stream << "\n";
    }
    return text.toUtf8();
}

int OxClientConnex::SocketErrorToCode(QAbstractSocket::SocketError eError)
{
    switch (eError) {
    case QAbstractSocket::ConnectionRefusedError:
        return ErrConnectionRefused;
    case QAbstractSocket::HostNotFoundError:
        return ErrHostNotFound;
    case QAbstractSocket::RemoteHostClosedError:
        return -1;
    default:
        return ErrSocketRead;
    }
}

void OxClientConnex::SocketConnected()
{
    // A request is small and often follows another at once; it goes out
    // without waiting for the daemon to acknowledge what went before.
    if (pSocket)
        pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    emit ConnectionEstablished();
}

void OxClientConnex::SocketDisconnected()
{
    if (bClosingHere)
        ClientConnectionClosed();
    else
        ServerConnectionClosed();
}

void OxClientConnex::SocketErrorOccurred(QAbstractSocket::SocketError eError)
{
    const int iCode = SocketErrorToCode(eError);
    if (iCode >= 0)
        SocketError(iCode);
}

void OxClientConnex::ClientConnectionClosed()
{
    if (!pSocket)
        return;
    DropSocket();
    emit ConnectionClosed(false);
}

void OxClientConnex::ServerConnectionClosed()
{
    if (!pSocket)
        return;
    DropSocket();
    emit ConnectionClosed(true);
}

void OxClientConnex::DropSocket()
{
    QTcpSocket* pOld = pSocket;
    pSocket = nullptr;
    pOld->disconnect(this);
    if (pOld->state() != QAbstractSocket::UnconnectedState)
        pOld->abort();
    pOld->deleteLater();
    // The reader may be announcing a sentence right now.
    if (pReader)
        pReader.release()->deleteLater();
    bClosingHere = false;
}

void OxClientConnex::SocketReadyToRead()
{
    if (!pSocket) {
        emit Error(0);
        return;
    }
    // Sentences that arrive while a receiver runs a nested event loop bring
    // no new ready-read signal; the drain reads them once it returns. A pass
    // stops when its socket is no longer this connection's; a socket that
    // replaced it meanwhile is read next.
    for (;;) {
        QTcpSocket* pDevice = pSocket;
        if (!pDevice)
            return;
        if (!pReader) {
            pReader = std::make_unique<OxXmlProcessor>();
            connect(pReader.get(), &OxXmlProcessor::SentenceReady, this,
                    &OxClientConnex::XMLSentenceReady);
            connect(pReader.get(), &OxXmlProcessor::Error, this, &OxClientConnex::XMLError);
        }
        if (!Drain.Drain(pReader.get(), pDevice,
                         [this, pDevice]() { return pSocket == pDevice; }))
            return;
        if (pSocket == pDevice)
            return;
    }
}

void OxClientConnex::SocketError(int iCode)
{
    emit Error(iCode);
}

void OxClientConnex::XMLSentenceReady(OxObject* pObject)
{
    if (!pObject)
        return;
    // Sentences that the reader of a connection already closed still finds
    // in its last batch belong to nobody.
    QObject* pFrom = sender();
    if (pFrom && pFrom != static_cast<QObject*>(pReader.get())) {
        delete pObject;
        return;
    }
    emit SentenceReady(pObject);
}

void OxClientConnex::XMLError(int iCode)
{
    emit Error(iCode);
}
