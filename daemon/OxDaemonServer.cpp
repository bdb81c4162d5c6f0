#include "OxDaemonServer.h"

#include <QPointer>
#include <QTimer>

#include <chrono>

#include "DaemonTranslation.h"
#include "Logging.h"
#include "OxDaemon.h"
#include "OxServerConnex.h"
#include "OxServerPasswordInfoCmd.h"

namespace {

qint64 Now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

OxDaemonServer::OxDaemonServer(quint16 uiPort, OxDatabase* pEvents, QObject* pParent,
                               const QHostAddress& rAddress)
    : OxServer(uiPort, pParent, rAddress), pEventsDB(pEvents), Checker(HashThreads)
{
    connect(&Checker, &OxPasswordChecker::Checked, this, &OxDaemonServer::CheckDone);
}

// Hashes under way finish as the checker goes; what they find is dropped.
OxDaemonServer::~OxDaemonServer() = default;

void OxDaemonServer::EmailStatus(const QString& rServer, OxCommand::ExecResult eResult,
                                 const QString& rText)
{
    if (eResult != OxCommand::ExecSuccess)
        LogText(pEventsDB, rText + QLatin1Char('\n'));
    OxServer::EmailStatus(rServer, eResult, rText);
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
    if (!pConnex->DeferReply()) {
        pCommand->Conclude(pDaemon->CheckPassword(pCommand->GetPassword()), pConnex);
        return;
    }
    const QHostAddress group = OxServerConnex::PeerGroupOf(peer);
    const qint64 iWait = Throttle.Begin(group, Now());
    const quint64 uiCheck = uiNextCheck++;
    Pending.insert(uiCheck, {pConnex, pCommand, peer, stored, pCommand->GetPassword()});
    if (iWait <= 0)
        RunCheck(uiCheck, false);
    else
        QTimer::singleShot(std::chrono::milliseconds(iWait), this, [this, uiCheck]() { RunCheck(uiCheck, true); });
}

void OxDaemonServer::RunCheck(quint64 uiCheck, bool bWaited)
{
    const auto it = Pending.constFind(uiCheck);
    if (it == Pending.constEnd())
        return;
    // A client that has gone while the check waited needs no answer.
    if (bWaited && (!it->pConnex || it->pConnex->GetDeferred() != it->pCommand)) {
        Throttle.Cancel(OxServerConnex::PeerGroupOf(it->Peer));
        Pending.erase(it);
        return;
    }
    Checker.Check(uiCheck, it->Stored, it->Password);
}

void OxDaemonServer::CheckDone(quint64 uiCheck, bool bValid)
{
    const PendingCheck check = Pending.take(uiCheck);
    const QHostAddress group = OxServerConnex::PeerGroupOf(check.Peer);
    if (Throttle.End(group, bValid, Now())) {
        LogText(pEventsDB, DaemonTr("Repeated invalid passwords from %1 (%2 failed checks): "
                                    "further checks from that address are answered only after a delay.\n")
                               .arg(check.Peer.toString())
                               .arg(Throttle.GetFailures(group)));
    }
    if (!check.pConnex || check.pConnex->GetDeferred() != check.pCommand)
        return;
    check.pCommand->Conclude(bValid ? 1 : 0, check.pConnex);
    check.pConnex->ReplyDeferred();
}
