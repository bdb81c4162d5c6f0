#include "OxDaemonServer.h"

#include <QDateTime>

#include <chrono>

#include <syslog.h>

#include "DaemonEnvironment.h"
#include "DaemonTranslation.h"
#include "Logging.h"
#include "OxDaemon.h"
#include "OxPeerUser.h"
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
      bUsersKnowable(OxPeerUser::IsAvailable()),
      Rescans([]() { return pDaemon->ScanForDevices(true, true); }, &Now, DaemonRescanIntervalMs(OxRescanGate::Interval)),
      Checker(HashThreads)
{
    connect(&Checker, &OxPasswordChecker::Checked, this, &OxDaemonServer::CheckDone);
    EpisodeTimer.setInterval(int(OxPasswordThrottle::EpisodeQuiet / 4));
    connect(&EpisodeTimer, &QTimer::timeout, this, [this]() { ReportOverallEpisode(Now()); });
    if (!bUsersKnowable) {
        const QString text =
            DaemonTr("The users of clients on this computer cannot be told (the kernel's socket diagnostics "
                     "are not available): root on this computer is not known as the administrator, and each "
                     "loopback address has its own pause for wrong passwords.\n");
        LogToSystem(LOG_WARNING, text);
        LogText(pEventsDB, text);
    }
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

OxPasswordSource OxDaemonServer::SourceOf(const OxServerConnex* pConnex)
{
    const QHostAddress peer = pConnex->GetPeerAddress();
    const qint64 iUser = peer.isLoopback() && bUsersKnowable
                             ? OxPeerUser::Of(peer, pConnex->GetPeerPort(), pConnex->GetLocalAddress(),
                                              pConnex->GetLocalPort())
                             : -1;
    OxPasswordSource source = OxPasswordSource::Of(peer, iUser, bUsersKnowable);
    if (source.CanBeTrusted() && IsOnTrustedList(source))
        source.SetTrusted(true);
    return source;
}

bool OxDaemonServer::IsOnTrustedList(const OxPasswordSource& rSource)
{
    const qint64 iWallClock = QDateTime::currentSecsSinceEpoch();
    Trusted.Load(pDaemon->GetConfigDB(), iWallClock);
    return Trusted.IsTrusted(rSource.Key(), iWallClock);
}

bool OxDaemonServer::IsVouchedFor(const OxServerConnex& rConnex)
{
    const QHostAddress peer = rConnex.GetPeerAddress();
    return !peer.isLoopback() && IsOnTrustedList(OxPasswordSource::Of(peer, -1, bUsersKnowable));
}

void OxDaemonServer::PasswordChanged(const OxServerConnex* pConnex)
{
    const qint64 iWallClock = QDateTime::currentSecsSinceEpoch();
    QString keep;
    if (pConnex) {
        const OxPasswordSource source = SourceOf(pConnex);
        if (source.CanBeTrusted() && !source.IsAdministrator())
            keep = source.Key();
    }
    Trusted.KeepOnly(pDaemon->GetConfigDB(), keep, iWallClock);
}

void OxDaemonServer::ReportOverallEpisode(qint64 iNow)
{
    if (Throttle.TakeEpisodeStart()) {
        LogText(pEventsDB, DaemonTr("The budget of password checks for clients that have not given the right "
                                    "password before is spent: their checks are refused until it fills again.\n"));
        EpisodeTimer.start();
    }
    OxPasswordThrottle::Episode episode;
    if (!Throttle.TakeEpisodeEnd(iNow, &episode))
        return;
    EpisodeTimer.stop();
    QStringList busiest;
    for (const auto& rNetwork : std::as_const(episode.Busiest))
        busiest << DaemonTr("%1 (%2)").arg(rNetwork.first, QString::number(rNetwork.second));
    LogText(pEventsDB, DaemonTr("The budget of password checks for clients that have not given the right password "
                                "before is available again: %1 checks were refused over %2 s; the most from %3.\n")
                           .arg(QString::number(episode.iRefused),
                                QString::number((episode.iLastRefusal - episode.iStart + 999) / 1000),
                                busiest.join(QStringLiteral(", "))));
}

void OxDaemonServer::CheckPassword(OxServerPasswordInfoCmd* pCommand, OxServerConnex* pConnex)
{
    const qint64 iNow = Now();
    const OxPasswordSource source = SourceOf(pConnex);
    // A paused check is refused before anything else is done for it.
    const OxPasswordThrottle::Verdict verdict = Throttle.Begin(source, iNow);
    if (verdict.iPause > 0) {
        if (verdict.eLine == OxPasswordThrottle::OverallLine)
            ReportOverallEpisode(iNow);
        pCommand->RefusePaused(verdict.iPause, verdict.eLine, source.IsLocal());
        return;
    }
    QString stored;
    bool bBuiltIn = false;
    QString failure;
    // The database is read here, in the thread that opened it.
    if (pDaemon->LookUpPassword(stored, &bBuiltIn, &failure) < 0) {
        Throttle.Cancel(source);
        pCommand->Conclude(-1, pConnex, failure);
        return;
    }
    // Anybody may know the built-in password: it opens the daemon only to
    // somebody at the computer it runs on.
    if (bBuiltIn && !source.IsLocal()) {
        Throttle.Cancel(source);
        pCommand->RefuseBuiltIn();
        return;
    }
    const quint64 uiCheck = uiNextCheck++;
    switch (Checker.Check(uiCheck, source.Key(), source.IsTrusted(), stored, pCommand->GetPassword())) {
    case OxPasswordChecker::Accepted:
        break;
    case OxPasswordChecker::SourceFull:
    case OxPasswordChecker::QueueFull:
        // A client that sends checks faster than they are hashed pays for
        // the ones turned away, or it could keep the queue full for free.
        Failed(source, iNow, false);
        pCommand->RefuseBusy(qMax(OxPasswordThrottle::FirstDelay, Throttle.GetPause(source, iNow)), source.IsLocal());
        return;
    case OxPasswordChecker::NoThread:
        Throttle.Cancel(source);
        pCommand->RefuseBusy(OxPasswordThrottle::FirstDelay, source.IsLocal());
        return;
    }
    // The outcome comes through the event loop, so after this execution.
    if (!pConnex->DeferReply()) {
        // Nobody can be answered later: the check is not run. One that a
        // thread has started already still counts when it is done.
        if (Checker.Cancel(uiCheck))
            Throttle.Cancel(source);
        else
            Pending.insert(uiCheck, PendingCheck{nullptr, nullptr, source, {}});
        pCommand->RefuseUnchecked();
        return;
    }
    // Guessers that fill its network's share of connections close their own
    // connections before this one while a known-good client's check is
    // hashed; the connection is kept for good only once the check is right.
    if (source.IsTrusted())
        pConnex->SetVouchedFor(true);
    PendingCheck check{pConnex, pCommand, source, {}};
    // Only a connection that has ended gives up its check: a client that
    // has only stopped sending still reads its answer.
    check.Gone = connect(pConnex, &OxServerConnex::Ended, this, [this, uiCheck]() { ClientGone(uiCheck); });
    Pending.insert(uiCheck, check);
}

void OxDaemonServer::ClientGone(quint64 uiCheck)
{
    const auto it = Pending.find(uiCheck);
    if (it == Pending.end())
        return;
    disconnect(it->Gone);
    if (it->pConnex)
        it->pConnex->SetVouchedFor(false);
    if (Checker.Cancel(uiCheck)) {
        Throttle.Cancel(it->Source);
        Pending.erase(it);
    } else {
        // Its hash is under way: the outcome still counts for the source.
        it->pConnex = nullptr;
    }
}

void OxDaemonServer::Failed(const OxPasswordSource& rSource, qint64 iNow, bool bHashed)
{
    if (Throttle.End(rSource, false, iNow)) {
        const char* pText = rSource.IsLocal()
                                ? "Repeated invalid passwords from %1 (%2 failed checks): further checks from that "
                                  "user are paused for %3 s.\n"
                                : "Repeated invalid passwords from %1 (%2 failed checks): further checks from that "
                                  "address are paused for %3 s.\n";
        LogText(pEventsDB, DaemonTr(pText)
                               .arg(rSource.Describe(), QString::number(Throttle.GetFailures(rSource)),
                                    QString::number((Throttle.GetPause(rSource, iNow) + 999) / 1000)));
    } else if (bHashed) {
        LogText(pEventsDB, DaemonTr("Invalid password supplied from %1.\n").arg(rSource.Describe()));
    }
}

void OxDaemonServer::CheckDone(quint64 uiCheck, bool bValid)
{
    const auto it = Pending.find(uiCheck);
    if (it == Pending.end())
        return;
    const PendingCheck check = *it;
    Pending.erase(it);
    disconnect(check.Gone);
    const qint64 iNow = Now();
    if (bValid) {
        Throttle.End(check.Source, true, iNow);
        if (check.Source.CanBeTrusted() && !check.Source.IsAdministrator())
            Trusted.Remember(pDaemon->GetConfigDB(), check.Source.Key(), QDateTime::currentSecsSinceEpoch());
    } else {
        Failed(check.Source, iNow, true);
    }
    if (!check.pConnex)
        return;
    // Earned on this connection: it keeps its place from now on. A wrong
    // password loses what its address vouched for.
    check.pConnex->SetVouchedFor(false);
    if (bValid)
        check.pConnex->SetKnownGood(true);
    if (check.pConnex->GetDeferred() != check.pCommand)
        return;
    check.pCommand->Conclude(bValid ? 1 : 0, check.pConnex);
    check.pConnex->ReplyDeferred();
}
