#include "OxServerConnex.h"

#include "OxClientConnex.h"
#include "OxCommand.h"
#include "OxConnexBudget.h"
#include "OxObject.h"
#include "OxServerTurns.h"
#include "OxXmlProcessor.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QPointer>
#include <QTextStream>

#include <chrono>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

qint64 Now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One end of a socket: an IPv4 address given in IPv6 form turned back into
// IPv4, and the port; null and 0 when it cannot be read.
QHostAddress EndOf(int iSocket, bool bPeer, quint16* pPort)
{
    sockaddr_storage address {};
    socklen_t iLength = sizeof address;
    const int iResult = bPeer ? ::getpeername(iSocket, reinterpret_cast<sockaddr*>(&address), &iLength)
                              : ::getsockname(iSocket, reinterpret_cast<sockaddr*>(&address), &iLength);
    if (iResult != 0)
        return {};
    QHostAddress end(reinterpret_cast<const sockaddr*>(&address));
    if (address.ss_family == AF_INET)
        *pPort = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    else if (address.ss_family == AF_INET6)
        *pPort = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    bool bIPv4 = false;
    const quint32 uiIPv4 = end.toIPv4Address(&bIPv4);
    return bIPv4 ? QHostAddress(uiIPv4) : end;
}

} // namespace

QHostAddress OxServerConnex::PeerAddressOf(qintptr iSocket)
{
    quint16 uiPort = 0;
    return EndOf(static_cast<int>(iSocket), true, &uiPort);
}

OxServerConnex::OxServerConnex(qintptr iSocket, int iNumber, OxConnexBudget* pConnexBudget,
                               OxServerTurns* pServerTurns)
    : QTcpSocket(nullptr), iConnexNumber(iNumber), pBudget(pConnexBudget), pTurns(pServerTurns)
{
    if (!pTurns) {
        pOwnTurns = std::make_unique<OxServerTurns>();
        pTurns = pOwnTurns.get();
    }
    PeerAddress = EndOf(static_cast<int>(iSocket), true, &uiPeerPort);
    LocalAddress = EndOf(static_cast<int>(iSocket), false, &uiLocalPort);
    iLastAsked = Now();
    // An answer is small and often follows a push at once: waiting for the
    // client's acknowledgement of the push before sending it (Nagle's rule
    // with the client's delayed acknowledgement) would add tens of
    // milliseconds to every such answer.
    const int iOn = 1;
    ::setsockopt(static_cast<int>(iSocket), IPPROTO_TCP, TCP_NODELAY, &iOn, sizeof iOn);
    setObjectName(QStringLiteral("OxServerConnex"));
    // Whatever the client sends waits in the kernel beyond what the reader
    // takes next, so a client cannot make this process buffer without end.
    setReadBufferSize(ReadAhead);
    connect(this, &QTcpSocket::connected, this, &OxServerConnex::SocketConnected);
    connect(this, &QTcpSocket::disconnected, this, &OxServerConnex::SocketDisconnected);
    connect(this, &QAbstractSocket::errorOccurred, this, &OxServerConnex::SocketErrorOccurred);
    connect(this, &QTcpSocket::readyRead, this, &OxServerConnex::SocketDataReady);
    connect(&Writer, &OxSocketWriter::BytesWritten, this, &OxServerConnex::OutputWritten);
    connect(&Writer, &OxSocketWriter::Failed, this, [this]() { End(false); });
    SentenceTimer.setSingleShot(true);
    SentenceTimer.setInterval(DefaultSentenceTimeLimit);
    connect(&SentenceTimer, &QTimer::timeout, this, &OxServerConnex::SentenceTimedOut);

    if (!Writer.Open(iSocket))
        bEnded = true;
    setSocketDescriptor(iSocket);
    if (bEnded) {
        // Never served: the descriptor goes with the object.
        disconnect(this, nullptr, this, nullptr);
    } else if (pBudget) {
        pBudget->Add(this);
    }
    emit NewConnex();
}

OxServerConnex::~OxServerConnex()
{
    emit DestroyConnex(this);
    // Closing the socket below must not call back into this object.
    disconnect(this, nullptr, this, nullptr);
    if (!bEnded && pBudget)
        pBudget->Remove(this);
    if (pTurns)
        pTurns->Forget(this);
    Waiting.clear();
    pDeferred.reset();
    pReader.reset();
    iConnexNumber = -1;
}

bool OxServerConnex::IsServing() const
{
    return !bEnded;
}

void OxServerConnex::SetSentenceTimeLimit(int iMilliseconds)
{
    SentenceTimer.setInterval(iMilliseconds);
}

bool OxServerConnex::Send(const QString& rText)
{
    // The answer that the execution of a deferred request writes is not its
    // answer yet.
    if (bDeferring)
        return true;
    if (bEnded)
        return false;
    QByteArray bytes = rText.toUtf8();
    bytes.append('\n');
    // The conversion reserves room for the longest possible encoding; what
    // waits unsent for a slow client should cost no more than its length.
    bytes.squeeze();
    {
        QMutexLocker lock(&SendMutex);
        // Answers never pile up here (back-pressure holds requests back), so
        // only a client that does not read what it is pushed gets this far
        // behind. One text alone may be larger than the bound.
        const qint64 iPending = Writer.GetPending();
        if (iPending == 0 || iPending + bytes.size() <= MaxPendingOutput) {
            Writer.Write(bytes);
            lock.unlock();
            UpdateCharge();
            return !bEnded;
        }
    }
    DropClient();
    return false;
}

qint64 OxServerConnex::writeData(const char* pData, qint64 iLength)
{
    // Everything goes out through the writer, in order, whoever writes it.
    if (bEnded || !Writer.Write(QByteArray(pData, qsizetype(iLength))))
        return -1;
    return iLength;
}

qint64 OxServerConnex::bytesToWrite() const
{
    return Writer.GetPending();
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

qint64 OxServerConnex::GetHeldBytes() const
{
    if (bEnded)
        return 0;
    const QIODevice* pInput = bInputEnded ? static_cast<const QIODevice*>(&Leftover) : this;
    const qint64 iUnfinished = qMax<qint64>(0, Drain.Taken() - iSentenceStart);
    return Writer.GetHeld() + pInput->bytesAvailable()
           + (iUnfinished + iWaitingBytes) * HeldInputWeight
           + qint64(Waiting.size()) * WaitingRequestCost;
}

void OxServerConnex::SocketConnected()
{
    emit ConnectionEstablished();
}

void OxServerConnex::SocketDisconnected()
{
    if (bEnded || bInputEnded)
        return;
    bInputEnded = true;
    emit ConnectionClosed();
    // Off the server's list at once: nothing new is sent to a client that
    // has gone. What it sent before is still answered, and the answers go
    // out before the connection ends, since a client that only shut down
    // its sending side still reads them. The object itself goes once that
    // is done and control is back in the event loop.
    emit DestroyConnex(this);
    Leftover.setData(readAll());
    Leftover.open(QIODevice::ReadOnly);
    SentenceTimer.start();
    ReadRequests();
    FinishIfDone();
}

void OxServerConnex::SocketDataReady()
{
    if (bEnded || bInputEnded)
        return;
    ReadRequests();
    // Nobody else waiting: no need to go round the event loop first.
    if (!bEnded && CanRun())
        pTurns->ServeAlone(this);
}

QIODevice* OxServerConnex::Input()
{
    return bInputEnded ? static_cast<QIODevice*>(&Leftover) : this;
}

bool OxServerConnex::IsHeld() const
{
    return bEnded || !Waiting.empty() || pDeferred || Writer.GetPending() > OutputHighWater;
}

bool OxServerConnex::CanRun() const
{
    return !bEnded && !Waiting.empty() && !pDeferred && Writer.GetPending() <= OutputHighWater;
}

void OxServerConnex::RequestTurn()
{
    if (CanRun())
        pTurns->Want(this);
}

void OxServerConnex::WatchInput()
{
    if (bEnded || bInputEnded || IsHeld() || state() != QAbstractSocket::ConnectedState)
        return;
    const qint64 iSize = readBufferSize();
    if (iSize > 0 && bytesAvailable() < iSize) {
        // Setting another size makes Qt look at whether the buffer has room.
        setReadBufferSize(iSize + 1);
        setReadBufferSize(iSize);
    }
}

void OxServerConnex::ReadRequests()
{
    if (bEnded)
        return;
    if (!pReader) {
        pReader = std::make_unique<OxXmlProcessor>();
        connect(pReader.get(), &OxXmlProcessor::SentenceReady, this,
                &OxServerConnex::XMLSentenceReady);
        connect(pReader.get(), &OxXmlProcessor::Error, this, &OxServerConnex::XMLError);
    }
    // The input changes from the socket to what it left behind when the
    // client stops sending during a pass.
    for (;;) {
        QIODevice* pInput = Input();
        if (!Drain.Drain(pReader.get(), pInput, [this]() { return !IsHeld(); }))
            return;
        if (bEnded || Input() == pInput)
            break;
    }
    if (bEnded)
        return;
    // The socket buffers little more than the longest line the reader
    // takes; a full buffer without a line end can never become a sentence.
    if (!IsHeld() && !canReadLine() && bytesAvailable() > OxXmlProcessor::MaxLineLength) {
        DropClient();
        return;
    }
    FitReadBuffer();
    WatchInput();
    UpdateCharge();
    WatchSentenceTime();
}

void OxServerConnex::FitReadBuffer()
{
    if (bInputEnded)
        return;
    const qint64 iLongest = OxXmlProcessor::MaxLineLength + 2;
    if (!canReadLine() && bytesAvailable() >= readBufferSize() && readBufferSize() < iLongest)
        setReadBufferSize(iLongest);
    else if (readBufferSize() > ReadAhead && bytesAvailable() < ReadAhead)
        setReadBufferSize(ReadAhead);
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
    const qint64 iTaken = Drain.Taken();
    const qint64 iBytes = qMax<qint64>(0, iTaken - iSentenceStart);
    iSentenceStart = iTaken;
    if (bEnded || !pObject->IsCommand())
        return;
    // Requests are answered strictly in order, each in its connection's
    // turn.
    bAsked = true;
    iLastAsked = Now();
    iWaitingBytes += iBytes;
    Waiting.push_back({ std::move(pOwned), iBytes });
    RequestTurn();
}

void OxServerConnex::XMLError(int iCode)
{
    iSentenceStart = Drain.Taken();
    emit Error(iCode);
    if (iCode == OxXmlProcessor::ErrorInputTooLarge)
        DropClient();
}

void OxServerConnex::Execute(std::unique_ptr<OxObject> pObject)
{
    auto* pCommand = dynamic_cast<OxCommand*>(pObject.get());
    if (!pCommand)
        return;
    pExecuting = pCommand;
    bDeferring = false;
    pCommand->ExecuteAndReply(this);
    pExecuting = nullptr;
    if (bDeferring) {
        bDeferring = false;
        if (!bEnded) {
            pObject.release();
            pDeferred.reset(pCommand);
        }
        return;
    }
    bAnswered = true;
}

bool OxServerConnex::DeferReply()
{
    if (!pExecuting || bEnded)
        return false;
    bDeferring = true;
    return true;
}

OxCommand* OxServerConnex::GetDeferred() const
{
    return pDeferred.get();
}

void OxServerConnex::ReplyDeferred()
{
    if (!pDeferred)
        return;
    const std::unique_ptr<OxCommand> pCommand = std::move(pDeferred);
    QString text;
    {
        QTextStream stream(&text);
        pCommand->WriteXML(stream);
    }
    QPointer<OxServerConnex> pSelf(this);
    if (!Send(text) || !pSelf || bEnded)
        return;
    bAnswered = true;
    RequestTurn();
    if (!IsHeld())
        ReadRequests();
    if (pSelf)
        FinishIfDone();
}

bool OxServerConnex::TakeTurn(int iMax, int iMilliseconds)
{
    QPointer<OxServerConnex> pSelf(this);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < iMax && CanRun(); ++i) {
        if (i > 0 && timer.elapsed() >= iMilliseconds)
            break;
        WaitingRequest request = std::move(Waiting.front());
        Waiting.pop_front();
        iWaitingBytes -= request.iBytes;
        Execute(std::move(request.pCommand));
        if (!pSelf)
            return false;
    }
    if (!IsHeld())
        ReadRequests();
    if (!pSelf)
        return false;
    UpdateCharge();
    if (!pSelf)
        return false;
    FinishIfDone();
    return CanRun();
}

void OxServerConnex::OutputWritten()
{
    QPointer<OxServerConnex> pSelf(this);
    UpdateCharge();
    if (!pSelf || bEnded)
        return;
    RequestTurn();
    if (!IsHeld())
        ReadRequests();
    if (!pSelf || bEnded)
        return;
    WatchSentenceTime();
    FinishIfDone();
}

void OxServerConnex::UpdateCharge()
{
    if (!pBudget || bEnded)
        return;
    const QList<OxServerConnex*> victims = pBudget->Charge(this, GetHeldBytes());
    for (OxServerConnex* pVictim : victims)
        pVictim->DropClient();
}

void OxServerConnex::WatchSentenceTime()
{
    if (bEnded || bInputEnded)
        return;
    // A sentence counts as unfinished once the reader holds its top-level
    // object, once more than a little text was taken without ending one, or
    // while a line waits for its end. While requests are held back the
    // client is waiting for this side, not the other way round.
    const bool bUnfinished =
        !IsHeld()
        && ((pReader && pReader->GetRootObject()) || Drain.Taken() - iSentenceStart > SentenceSlack
            || (bytesAvailable() > 0 && !canReadLine()));
    if (!bUnfinished)
        SentenceTimer.stop();
    else if (!SentenceTimer.isActive())
        SentenceTimer.start();
}

void OxServerConnex::SentenceTimedOut()
{
    if (bEnded)
        return;
    // After the client stopped sending, the timer bounds how long its
    // answers may take to be read.
    if (bInputEnded) {
        End(false);
        return;
    }
    WatchSentenceTime();
    if (SentenceTimer.isActive()) {
        SentenceTimer.stop();
        DropClient();
    }
}

void OxServerConnex::FinishIfDone()
{
    if (bEnded || !bInputEnded)
        return;
    if (Waiting.empty() && !pDeferred && !Leftover.canReadLine() && Writer.GetPending() == 0)
        End(true);
}

void OxServerConnex::DropClient()
{
    End(false);
}

void OxServerConnex::End(bool bGraceful)
{
    if (bEnded)
        return;
    bEnded = true;
    SentenceTimer.stop();
    if (pBudget)
        pBudget->Remove(this);
    if (bGraceful)
        Writer.Close();
    else
        Writer.Abort();
    // abort() reports the close through disconnected() while the socket is
    // connected; that finds the connection ended.
    if (state() != QAbstractSocket::UnconnectedState)
        abort();
    if (!bInputEnded) {
        bInputEnded = true;
        emit ConnectionClosed();
    }
    // Off the server's list at once; the object itself goes once control is
    // back in the event loop, since this may run inside its own signals.
    emit DestroyConnex(this);
    emit Ended();
    Waiting.clear();
    iWaitingBytes = 0;
    // Whoever finishes the work of a deferred request finds it gone.
    pDeferred.reset();
    pTurns->Forget(this);
    deleteLater();
}
