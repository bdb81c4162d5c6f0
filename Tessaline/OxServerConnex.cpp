#include "OxServerConnex.h"

#include "OxClientConnex.h"
#include "OxCommand.h"
#include "OxObject.h"
#include "OxXmlProcessor.h"

#include <QMutexLocker>

OxServerConnex::OxServerConnex(qintptr iSocket, int iNumber)
    : QTcpSocket(nullptr), iConnexNumber(iNumber)
{
    setObjectName(QStringLiteral("OxServerConnex"));
    // Whatever the client sends waits in the kernel beyond one line's worth,
    // so a client cannot make this process buffer without end.
    setReadBufferSize(OxXmlProcessor::MaxLineLength + 2);
    connect(this, &QTcpSocket::connected, this, &OxServerConnex::SocketConnected);
    connect(this, &QTcpSocket::disconnected, this, &OxServerConnex::SocketDisconnected);
    connect(this, &QAbstractSocket::errorOccurred, this, &OxServerConnex::SocketErrorOccurred);
    connect(this, &QTcpSocket::readyRead, this, &OxServerConnex::SocketDataReady);
    setSocketDescriptor(iSocket);
    emit NewConnex();
}

OxServerConnex::~OxServerConnex()
{
    emit DestroyConnex(this);
    // Closing the socket below must not call back into this object.
    disconnect(this, nullptr, this, nullptr);
    pReader.reset();
    iConnexNumber = -1;
}

bool OxServerConnex::Send(const QString& rText)
{
    if (bEnded || state() != QAbstractSocket::ConnectedState)
        return false;
    const QByteArray bytes = (rText + QLatin1Char('\n')).toUtf8();
    {
        QMutexLocker lock(&SendMutex);
        // A client that does not read what it is sent is cut off before its
        // backlog grows without end.
        if (bytesToWrite() + bytes.size() <= MaxPendingOutput) {
            write(bytes);
            return true;
        }
    }
    DropClient();
    return false;
}

bool OxServerConnex::IsAuthenticated() const
{
    return bAuthenticated;
}

void OxServerConnex::SetAuthenticated(bool bValue)
{
    bAuthenticated = bValue;
}

int OxServerConnex::GetConnexNumber() const
{
    return iConnexNumber;
}

void OxServerConnex::SocketConnected()
{
    emit ConnectionEstablished();
}

void OxServerConnex::SocketDisconnected()
{
    if (bEnded)
        return;
    bEnded = true;
    emit ConnectionClosed();
    // Off the server's list at once; the object itself goes once control is
    // back in the event loop, since this runs inside its own signal.
    emit DestroyConnex(this);
    deleteLater();
}

void OxServerConnex::SocketDataReady()
{
    if (bEnded)
        return;
    if (!pReader) {
        pReader = std::make_unique<OxXmlProcessor>();
        connect(pReader.get(), &OxXmlProcessor::SentenceReady, this,
                &OxServerConnex::XMLSentenceReady);
        connect(pReader.get(), &OxXmlProcessor::Error, this, &OxServerConnex::XMLError);
    }
    // The reader takes what it can; lines it left while they keep coming
    // are handed over again, since no new signal announces them.
    qint64 iBefore;
    do {
        iBefore = bytesAvailable();
        pReader->ParseSocket(this);
    } while (!bEnded && canReadLine() && bytesAvailable() < iBefore);
    if (bEnded)
        return;
    // The socket buffers little more than the longest line the reader
    // takes; a full buffer without a line end can never become a sentence.
    if (!canReadLine() && bytesAvailable() > OxXmlProcessor::MaxLineLength)
        DropClient();
}

void OxServerConnex::SocketReadError(int iCode)
{
    emit Error(iCode);
}

void OxServerConnex::SocketErrorOccurred(QAbstractSocket::SocketError eError)
{
    const int iCode = OxClientConnex::SocketErrorToCode(eError);
    if (iCode >= 0)
        SocketReadError(iCode);
}

void OxServerConnex::XMLSentenceReady(OxObject* pObject)
{
    if (!pObject)
        return;
    // The received object is this connection's to delete, answered or not.
    std::unique_ptr<OxObject> pOwned(pObject);
    if (bEnded)
        return;
    if (pObject->IsCommand()) {
        if (auto* pCommand = dynamic_cast<OxCommand*>(pObject))
            pCommand->ExecuteAndReply(this);
    }
}

void OxServerConnex::XMLError(int iCode)
{
    emit Error(iCode);
    if (iCode == OxXmlProcessor::ErrorInputTooLarge)
        DropClient();
}

void OxServerConnex::DropClient()
{
    if (bEnded)
        return;
    abort();
    // abort() reports the close through disconnected() when the socket was
    // connected; make sure the connection ends in every case.
    SocketDisconnected();
}
