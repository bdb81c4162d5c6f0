#include "OxDaemonServer.h"

#include <chrono>

#include "DaemonEnvironment.h"
#include "DaemonTranslation.h"
#include "Logging.h"
#include "OxDaemon.h"
#include "OxServerConnex.h"
#include "OxServerPasswordInfoCmd.h"
#include "OxServerScanDevicesCmd.h"
#include "OxSystem.h"

namespace {

qint64 Now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

OxDaemonServer::OxDaemonServer(quint16 uiPort, OxDatabase* pEvents, QObject* pParent,
                               const QHostAddress& rAddress)
    : OxServer(uiPort, pParent, rAddress),
      pEventsDB(pEvents),
      Rescans([]() { return pDaemon->ScanForDevices(true, true); }, &Now, DaemonRescanIntervalMs()),
      Checker(HashThreads)
{
    connect(&Checker, &OxPasswordChecker::Checked, this, &OxDaemonServer::CheckDone);
}

// Hashes under way finish as the checker goes; what they find is dropped.
OxDaemonServer::~OxDaemonServer()
{
    for (const PendingCheck& rCheck : std::as_const(Pending))
        disconnect(rCheck.Gone);
}

void OxDaemonServer::EmailStatus(const QString& rServer, OxCommand::ExecResult eResult,
                                 const QString& rText)
{
    if (eResult != OxCommand::ExecSuccess)
        LogText(pEventsDB, rText + QLatin1Char('\n'));
    OxServer::EmailStatus(rServer, eResult, rText);
}

OxCommand::ExecResult OxDaemonServer::Rescan(OxServerScanDevicesCmd* pCommand, OxServerConnex* pConnex)
{
    if (Rescans.IsDue() || !pConnex || !pConnex->DeferReply())
        return pCommand->Conclude(Rescans.ReadNow());
    // The command goes with its connection: it is touched only while the
    // connection still waits to answer it.
    const QPointer<OxServerConnex> pWaiting(pConnex);
    Rescans.Wait([pWaiting, pCommand](const OxSystem* pFound) {
        if (!pWaiting || pWaiting->GetDeferred() != pCommand)
            return;
        pCommand->Conclude(std::unique_ptr<OxSystem>(pFound ? pFound->Clone() : nullptr));
        pWaiting->ReplyDeferred();
    });
    return OxCommand::ExecSuccess;
}

void OxDaemonServer::CheckPassword(OxServerPasswordInfoCmd* pCommand, OxServerConnex* pConnex)
{
    QString stored;
    bool bBuiltIn = false;
    // The database is read here, in the thread that opened it.
    if (pDaemon->LookUpPassword(stored, &bBuiltIn) < 0) {
        pCommand->Conclude(-1, pConnex);
        return;
    }
    const QHostAddress peer = pConnex->GetPeerAddress();
    // Anybody may know the built-in password: it opens the daemon only to
    // somebody at the computer it runs on.
    if (bBuiltIn && !peer.isLoopback()) {
        pCommand->RefuseBuiltIn();
        return;
    }
    const qint64 iPaused = Throttle.Begin(peer, Now());
    if (iPaused > 0) {
        pCommand->RefusePaused(iPaused);
        return;
    }
    const quint64 uiCheck = uiNextCheck++;
    if (!Checker.Check(uiCheck, stored, pCommand->GetPassword())) {
        // As many checks as the threads can hash in a while wait already.
        Throttle.Cancel(peer);
        pCommand->RefusePaused(OxPasswordThrottle::FirstDelay);
        return;
    }
    // The outcome comes through the event loop, so after this execution.
    if (!pConnex->DeferReply()) {
        Checker.Cancel(uiCheck);
        Throttle.Cancel(peer);
        pCommand->Conclude(pDaemon->CheckPassword(pCommand->GetPassword()), pConnex);
        return;
    }
    PendingCheck check{pConnex, pCommand, peer, {}};
    check.Gone = connect(pConnex, &OxServerConnex::ConnectionClosed, this, [this, uiCheck]() { ClientGone(uiCheck); });
    Pending.insert(uiCheck, check);
}

void OxDaemonServer::ClientGone(quint64 uiCheck)
{
    const auto it = Pending.find(uiCheck);
    if (it == Pending.end())
        return;
    disconnect(it->Gone);
    const QPointer<OxServerConnex> pConnex = it->pConnex;
    if (Checker.Cancel(uiCheck)) {
        Throttle.Cancel(it->Peer);
        Pending.erase(it);
    } else {
        // Its hash is under way: the outcome still counts for the address.
        it->pConnex = nullptr;
    }
    // Nobody is left to read the answer, which the connection would wait
    // for before it ends.
    if (pConnex)
        pConnex->DropClient();
}

void OxDaemonServer::CheckDone(quint64 uiCheck, bool bValid)
{
    const auto it = Pending.find(uiCheck);
    if (it == Pending.end())
        return;
    const PendingCheck check = *it;
    Pending.erase(it);
    disconnect(check.Gone);
    if (Throttle.End(check.Peer, bValid, Now())) {
        LogText(pEventsDB, DaemonTr("Repeated invalid passwords from %1 (%2 failed checks): "
                                    "further checks from that address are paused for %3 s.\n")
                               .arg(check.Peer.toString())
                               .arg(Throttle.GetFailures(check.Peer))
                               .arg((Throttle.GetPause(check.Peer, Now()) + 999) / 1000));
    }
    if (!check.pConnex || check.pConnex->GetDeferred() != check.pCommand)
        return;
    check.pCommand->Conclude(bValid ? 1 : 0, check.pConnex);
    check.pConnex->ReplyDeferred();
}
