#include "OxServer.h"

#include "OxAcceptor.h"
#include "OxBroadcastEvent.h"
#include "OxEmailEvent.h"
#include "OxEmailStatusCmd.h"
#include "OxPeerNetwork.h"
#include "OxServerConnex.h"
#include "OxServerTurns.h"
#include "OxSmtp.h"
#include "OxThreadSlice.h"

#include <QCoreApplication>
#include <QHash>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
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
    // The system's longest queue (the kernel cuts SOMAXCONN to its own
    // limit): admission is decided above, once a client is accepted.
    setListenBacklogSize(SOMAXCONN);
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
    pConnex->SetVouchedFor(IsVouchedFor(*pConnex));
    pConnex->SetPasswordGuarded(GuardsPasswords());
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
    const QHostAddress network = OxPeerNetwork::NetworkOf(rPeer);
    QHash<OxServerConnex*, QHostAddress> networkOf;
    QHash<QHostAddress, int> heldByNetwork;
    int iOwnAddress = 0;
    for (OxServerConnex* pConnex : live) {
        const QHostAddress connexNetwork = OxPeerNetwork::NetworkOf(pConnex->GetPeerAddress());
        networkOf.insert(pConnex, connexNetwork);
        ++heldByNetwork[connexNetwork];
        if (pConnex->GetPeerAddress() == rPeer)
            ++iOwnAddress;
    }

    // A connection that has asked nothing goes before one whose request
    // waits for its answer, which goes before one that was answered, which
    // goes before one whose check of a known-good client is under way.
    const auto standing = [](OxServerConnex* pConnex) {
        return pConnex->IsVouchedFor() ? 3 : pConnex->HasAnswered() ? 2 : pConnex->HasAsked() ? 1 : 0;
    };
    // Whether connection a is to go before connection b.
    const auto goesBefore = [&](OxServerConnex* pA, OxServerConnex* pB) {
        if (standing(pA) != standing(pB))
            return standing(pA) < standing(pB);
        const int iHeldA = heldByNetwork.value(networkOf.value(pA));
        const int iHeldB = heldByNetwork.value(networkOf.value(pB));
        if (iHeldA != iHeldB)
            return iHeldA > iHeldB;
        return pA->GetLastAsked() < pB->GetLastAsked();
    };
    // The first to go among the connections without the password that the
    // filter takes; null when there is none.
    const auto firstToGo = [&](const auto& rTakes) {
        OxServerConnex* pFirst = nullptr;
        for (OxServerConnex* pConnex : live) {
            if (pConnex->IsAuthenticated() || pConnex->IsKnownGood() || !rTakes(pConnex))
                continue;
            if (!pFirst || goesBefore(pConnex, pFirst))
                pFirst = pConnex;
        }
        return pFirst;
    };

    OxServerConnex* pVictim = nullptr;
    if (iOwnAddress >= iMaxPerPeer) {
        pVictim = firstToGo([&rPeer](OxServerConnex* pConnex) { return pConnex->GetPeerAddress() == rPeer; });
    } else if (heldByNetwork.value(network) >= iMaxPerNetwork) {
        pVictim = firstToGo([&](OxServerConnex* pConnex) { return networkOf.value(pConnex) == network; });
    } else if (live.size() < iMaxConnections) {
        return true;
    } else {
        pVictim = firstToGo([](OxServerConnex*) { return true; });
    }
    // A limit lowered below what is held is not met by one victim.
    if (!pVictim || live.size() > iMaxConnections || iOwnAddress > iMaxPerPeer
        || heldByNetwork.value(network) > iMaxPerNetwork)
        return false;
    pVictim->DropClient();
    return true;
}

bool OxServer::IsVouchedFor(const OxServerConnex&)
{
    return false;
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

void OxServer::SetMaxConnectionsPerPeer(int iCount)
{
    iMaxPerPeer = iCount;
}

void OxServer::SetMaxConnectionsPerNetwork(int iCount)
{
    iMaxPerNetwork = iCount;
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

void OxServer::Post(std::unique_ptr<QEvent> pEvent)
{
    std::lock_guard<std::mutex> lock(HandOver);
    QCoreApplication::postEvent(this, pEvent.release());
}

void OxServer::customEvent(QEvent* pEvent)
{
    if (!pEvent)
        return;
    {
        std::lock_guard<std::mutex> lock(HandOver);
    }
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

bool OxServer::GuardsPasswords() const
{
    return false;
}
