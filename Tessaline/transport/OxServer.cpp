#include "OxServer.h"

#include "OxAcceptor.h"
#include "OxBroadcastEvent.h"
#include "OxEmailEvent.h"
#include "OxEmailStatusCmd.h"
#include "OxServerConnex.h"
#include "OxServerTurns.h"
#include "OxSmtp.h"
#include "OxThreadSlice.h"

#include <QHash>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// A connection holds its socket and the duplicate it writes through.
constexpr int DescriptorsPerConnex = 2;

} // namespace

OxServer::OxServer(quint16 uiPort, QObject* pParent, const QHostAddress& rAddress)
    : QTcpServer(pParent), pTurns(std::make_unique<OxServerTurns>()),
      iSentenceTimeLimit(OxServerConnex::DefaultSentenceTimeLimit)
{
    // This thread serves the clients in short bursts, a fraction of a
    // millisecond per request; with the default slice a cheap request
    // waited milliseconds whenever the processors were busy (at the 99th
    // percentile 40 to 50 times as long as a bare echo's answer).
    OxThreadSlice::Ask(OxThreadSlice::Shortest);
    setListenBacklogSize(1);
    if (!listen(rAddress, uiPort)) {
        std::fprintf(stderr, "Unable to listen on TCP port %u: %s\n", unsigned(uiPort),
                     qPrintable(errorString()));
        std::fflush(stderr);
        std::exit(1);
    }
    // Clients are taken by the acceptor, which waits instead of spinning
    // when descriptors run out; Qt's own accepting stays off.
    pauseAccepting();
    pAcceptor = std::make_unique<OxAcceptor>(socketDescriptor(), DescriptorsPerConnex);
    if (!pAcceptor->IsOpen()) {
        std::fprintf(stderr, "Unable to accept on TCP port %u: no file descriptor left\n",
                     unsigned(uiPort));
        std::fflush(stderr);
        std::exit(1);
    }
    connect(pAcceptor.get(), &OxAcceptor::Accepted, this, &OxServer::incomingConnection);
    emit ServerRunning(this, true);
}

OxServer::~OxServer()
{
    pAcceptor.reset();
    // Each leaves the set as it goes.
    const QSet<QObject*> made = Made;
    for (QObject* pConnex : made)
        delete pConnex;
    iNextConnexNumber = 0;
    emit ServerRunning(this, false);
}

void OxServer::incomingConnection(qintptr iSocket)
{
    // Not served: closed at once rather than left hanging.
    const QHostAddress peer = OxServerConnex::PeerAddressOf(iSocket);
    if (bPaused || peer.isNull() || !MakeRoom(peer)) {
        ::close(static_cast<int>(iSocket));
        return;
    }
    auto pConnex = std::make_unique<OxServerConnex>(iSocket, iNextConnexNumber, &Budget, pTurns.get());
    if (!pConnex->IsServing()) {
        // No descriptor left to write through: the client is closed; the
        // acceptor finds descriptors short before it takes the next one.
        return;
    }
    ++iNextConnexNumber;
    pConnex->SetSentenceTimeLimit(iSentenceTimeLimit);
    OxServerConnex* pNew = pConnex.release();
    Connections.append(pNew);
    Made.insert(pNew);
    connect(pNew, &QObject::destroyed, this, [this](QObject* pGone) { Made.remove(pGone); });
    connect(pNew, &OxServerConnex::DestroyConnex, this, &OxServer::ForgetConnex);
    // Queued: a connection ends from within its socket's own signals, and
    // a new client (which may get the same descriptor number) is taken only
    // once Qt is done with the old socket.
    connect(pNew, &OxServerConnex::Ended, pAcceptor.get(), &OxAcceptor::DescriptorsFreed,
            Qt::QueuedConnection);
}

bool OxServer::MakeRoom(const QHostAddress& rPeer)
{
    const QList<OxServerConnex*> live = Budget.GetConnections();
    QHash<QHostAddress, int> held;
    for (OxServerConnex* pConnex : live)
        ++held[pConnex->GetPeerAddress()];
    const int iOwn = held.value(rPeer);
    int iMost = 0;
    for (const int iCount : std::as_const(held))
        iMost = qMax(iMost, iCount);

    // The longest-idle connection among those the filter takes.
    const auto idlest = [&live](const auto& rTakes) {
        OxServerConnex* pIdlest = nullptr;
        for (OxServerConnex* pConnex : live) {
            if (rTakes(pConnex) && (!pIdlest || pConnex->GetLastHeard() < pIdlest->GetLastHeard()))
                pIdlest = pConnex;
        }
        return pIdlest;
    };
    OxServerConnex* pVictim = nullptr;
    if (iOwn >= iMaxPerPeer) {
        // The address makes room for itself, from what was never answered.
        if (iOwn > iMaxPerPeer)
            return false;
        pVictim = idlest([&rPeer](OxServerConnex* pConnex) {
            return !pConnex->HasAnswered() && pConnex->GetPeerAddress() == rPeer;
        });
    } else if (live.size() < iMaxConnections) {
        return true;
    } else if (iOwn < iMost) {
        pVictim = idlest([&held, iMost](OxServerConnex* pConnex) {
            return held.value(pConnex->GetPeerAddress()) == iMost;
        });
    } else {
        pVictim = idlest([](OxServerConnex* pConnex) { return !pConnex->HasAnswered(); });
    }
    if (!pVictim || live.size() > iMaxConnections)
        return false;
    pVictim->DropClient();
    return true;
}

void OxServer::Pause()
{
    bPaused = true;
}

void OxServer::Resume()
{
    bPaused = false;
}

void OxServer::SetBudgetLimit(qint64 iBytes)
{
    Budget.SetLimit(iBytes);
}

void OxServer::SetMaxConnections(int iCount)
{
    iMaxConnections = iCount;
}

void OxServer::SetSentenceTimeLimit(int iMilliseconds)
{
    iSentenceTimeLimit = iMilliseconds;
}

void OxServer::SetDescriptorRetryInterval(int iMilliseconds)
{
    pAcceptor->SetRetryInterval(iMilliseconds);
}

void OxServer::ForgetConnex(OxServerConnex* pConnex)
{
    if (pConnex)
        Connections.removeAll(pConnex);
}

void OxServer::Broadcast(const QString& rText)
{
    // A client cut off while sending leaves the list under way.
    const QList<OxServerConnex*> targets = Connections;
    for (OxServerConnex* pConnex : targets) {
        if (Connections.contains(pConnex))
            pConnex->Send(rText);
    }
}

void OxServer::customEvent(QEvent* pEvent)
{
    if (!pEvent)
        return;
    if (pEvent->type() == OxBroadcastEvent::EventType)
        Broadcast(static_cast<OxBroadcastEvent*>(pEvent)->GetText());
    else if (pEvent->type() == OxEmailEvent::EventType)
        SendEmail(static_cast<OxEmailEvent*>(pEvent));
}

void OxServer::SendEmail(OxEmailEvent* pEvent)
{
    if (!pEvent)
        return;
    // The mail client runs by itself and deletes itself when it is done; a
    // mail still under way when the server goes is closed with it.
    auto* pSmtp = new OxSmtp(pEvent->GetServer(), pEvent->GetPort(), pEvent->GetFrom(),
                             pEvent->GetTo(), pEvent->GetCC(), pEvent->GetSubject(),
                             pEvent->GetBody());
    pSmtp->setParent(this);
    connect(pSmtp, &OxSmtp::StatusString, this, &OxServer::EmailStatus);
}

void OxServer::EmailStatus(const QString& rServer, OxCommand::ExecResult eResult,
                           const QString& rText)
{
    OxEmailStatusCmd status;
    status.SetSMTPServer(rServer);
    status.SetResult(eResult);
    status.SetExecInfo(rText);
    QString text;
    {
        QTextStream stream(&text);
        status.WriteXML(stream);
    }
    Broadcast(text);
}
