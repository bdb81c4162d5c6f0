#include "OxServerConnex.h"

#include "OxClientConnex.h"
#include "OxCommand.h"
#include "OxObject.h"
#if __has_include("OxXmlProcessor.h")
#include "OxXmlProcessor.h"
#define OX_HAVE_XML_READER 1
#endif

#include <QMutexLocker>

void OxServerConnex::ReaderDeleter::operator()(OxXmlProcessor* pReader) const
{
#ifdef OX_HAVE_XML_READER
    delete pReader;
#endif
}

OxServerConnex::OxServerConnex(qintptr iSocket, int iNumber)
    : QTcpSocket(nullptr), iConnexNumber(iNumber)
{
    setObjectName(QStringLiteral("OxServerConnex"));
    // Whatever the client sends waits in the kernel beyond one line's worth,
    // so a client cannot make this process buffer without end.
    setReadBufferSize(MaxLineLength + 1);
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
#ifdef OX_HAVE_XML_READER
    if (!pReader) {
        pReader = std::make_unique<OxXmlProcessor>();
        connect(pReader.get(), &OxXmlProcessor::SentenceReady, this,
                &OxServerConnex::XMLSentenceReady);
        connect(pReader.get(), &OxXmlProcessor::Error, this, &OxServerConnex::XMLError);
    }
    const qint64 iBefore = bytesAvailable();
    pReader->ParseSocket(this);
    if (bEnded)
        return;
    const qint64 iConsumed = iBefore - bytesAvailable();
    if (pReader && pReader->GetRootObject())
        iSentenceBytes += iConsumed;
    else
        iSentenceBytes = 0;
#else
    readAll();
#endif
    const bool bLineTooLong = !canReadLine() && bytesAvailable() > MaxLineLength;
    if (bLineTooLong || iSentenceBytes > MaxSentenceLength)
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
