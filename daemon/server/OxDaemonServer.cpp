#include "OxDaemonServer.h"

#include <QDateTime>

#include <algorithm>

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
      PeerUsers(DaemonTcpTablesDirectory()),
      UserLookups(DaemonTcpTablesDirectory()),
      Throttle(DaemonThrottleRecords(OxPasswordThrottle::MaxRecords)),
      Rescans([]() { return pDaemon->ScanForDevices(true, true); }, &Now, DaemonRescanIntervalMs(OxRescanGate::Interval)),
      Checker(HashThreads, DaemonHashHangFile())
{
    connect(&Checker, &OxPasswordChecker::Checked, this, &OxDaemonServer::CheckDone);
    connect(&UserLookups, &OxPeerUserLookups::Told, this, &OxDaemonServer::UserTold);
    EpisodeTimer.setInterval(int(OxPasswordThrottle::EpisodeQuiet / 4));
    connect(&EpisodeTimer, &QTimer::timeout, this, [this]() { ReportOverallEpisode(Clock.Now()); });
    QString text;
    switch (PeerUsers.GetWay()) {
    case OxPeerUser::SocketDiagnostics:
        break;
    case OxPeerUser::TcpTables:
        text = DaemonTr("The kernel's socket diagnostics are not available: the users of clients on this computer "
                        "are read from its tables of TCP sockets, which costs more with every connection on the "
                        "computer.\n");
        break;
    case OxPeerUser::NoWay:
        text = DaemonTr("The kernel's socket diagnostics are not available, nor its tables of TCP sockets: the users "
                        "of clients on this computer cannot be told. Root on this computer is not known as the "
                        "administrator, and every client on this computer is one source of password checks, "
                        "paused by the failures of any of them.\n");
        break;
    }
    if (!text.isEmpty()) {
        LogToSystem(LOG_WARNING, text);
        LogText(pEventsDB, text);
    }
}

// Hashes under way finish as the checker goes; what they find is dropped.
OxDaemonServer::~OxDaemonServer()
{
    for (const PendingCheck& rCheck : std::as_const(Pending))
        disconnect(rCheck.Gone);
    for (const PendingLookup& rLookup : std::as_const(Lookups))
        disconnect(rLookup.Gone);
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
    return SourceFor(peer, peer.isLoopback() ? PeerUsers.Of(peer, pConnex->GetPeerPort(), pConnex->GetLocalAddress(),
                                                              pConnex->GetLocalPort())
                                             : -1);
}

OxPasswordSource OxDaemonServer::SourceFor(const QHostAddress& rPeer, qint64 iUser)
{
    OxPasswordSource source = OxPasswordSource::Of(rPeer, iUser);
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

namespace {

// A loopback address as the list of vouching ones keeps it.
QString LocalKey(const QHostAddress& rAddress)
{
    bool bV4 = false;
    const quint32 uiV4 = rAddress.toIPv4Address(&bV4);
    return bV4 ? QHostAddress(uiV4).toString() : rAddress.toString();
}

} // namespace

bool OxDaemonServer::IsVouchedFor(const OxServerConnex& rConnex)
{
    const QHostAddress peer = rConnex.GetPeerAddress();
    if (!peer.isLoopback())
        return IsOnTrustedList(OxPasswordSource::Of(peer, -1));
    const QString key = LocalKey(peer);
    return std::any_of(LocalVouched.cbegin(), LocalVouched.cend(), [&key](const auto& r) { return r.first == key; });
}

void OxDaemonServer::LocalOutcome(const OxPasswordSource& rSource, bool bValid)
{
    if (!rSource.IsLocal() || rSource.GetUser() < 0)
        return;
    const QString key = LocalKey(rSource.GetAddress());
    const auto it = std::find_if(LocalVouched.begin(), LocalVouched.end(), [&key](const auto& r) { return r.first == key; });
    if (!bValid) {
        // Only the user that vouched there takes it back.
        if (it != LocalVouched.end() && it->second == rSource.GetUser())
            LocalVouched.erase(it);
        return;
    }
    if (!rSource.IsTrusted())
        return;
    if (it != LocalVouched.end())
        LocalVouched.erase(it);
    if (LocalVouched.size() >= MaxLocalVouched)
        LocalVouched.removeFirst();
    LocalVouched.append({key, rSource.GetUser()});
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

void OxDaemonServer::StopRefused(const OxServerConnex* pConnex)
{
    const QHostAddress peer = pConnex ? pConnex->GetPeerAddress() : QHostAddress();
    // The user of a local client is asked of the kernel only where that is
    // quick: a flood of such requests must not read its tables of sockets
    // on this thread, and a user not known is counted as one.
    const qint64 iUser = pConnex && peer.isLoopback() && PeerUsers.GetWay() == OxPeerUser::SocketDiagnostics
                             ? PeerUsers.Of(peer, pConnex->GetPeerPort(), pConnex->GetLocalAddress(),
                                            pConnex->GetLocalPort())
                             : -1;
    FailedRows.StopRefused(pEventsDB, OxPasswordSource::Of(peer, iUser), Clock.Now());
}

void OxDaemonServer::ReportOverallEpisode(qint64 iNow)
{
    if (Throttle.TakeEpisodeStart()) {
        FailedRows.BudgetSpent(pEventsDB, iNow);
        EpisodeTimer.start();
    }
    OxPasswordThrottle::Episode episode;
    if (!Throttle.TakeEpisodeEnd(iNow, &episode))
        return;
    EpisodeTimer.stop();
    FailedRows.BudgetBack(pEventsDB, episode, iNow);
}

void OxDaemonServer::CheckPassword(OxServerPasswordInfoCmd* pCommand, OxServerConnex* pConnex)
{
    const QHostAddress peer = pConnex->GetPeerAddress();
    if (!peer.isLoopback() || PeerUsers.GetWay() != OxPeerUser::TcpTables) {
        Check(pCommand, pConnex, SourceOf(pConnex), false);
        return;
    }
    // Reading the kernel's tables of sockets takes longer the more sockets
    // there are: it is done on a thread of its own, and the others are
    // served meanwhile.
    if (!pConnex->DeferReply()) {
        pCommand->RefuseUnchecked();
        return;
    }
    const quint64 uiQuestion = uiNextQuestion++;
    PendingLookup lookup{pConnex, pCommand, {}};
    lookup.Gone = connect(pConnex, &OxServerConnex::Ended, this, [this, uiQuestion]() { LookupGone(uiQuestion); });
    Lookups.insert(uiQuestion, lookup);
    const OxTcpTables::Socket socket{peer, pConnex->GetPeerPort(), pConnex->GetLocalAddress(), pConnex->GetLocalPort()};
    if (!UserLookups.Ask(uiQuestion, socket)) {
        // No thread for it: read here, once this execution is over.
        QMetaObject::invokeMethod(this, [this, uiQuestion, socket]() {
            UserTold(uiQuestion, PeerUsers.Of(socket.Own, socket.uiOwnPort, socket.Far, socket.uiFarPort));
        }, Qt::QueuedConnection);
    }
}

void OxDaemonServer::UserTold(quint64 uiQuestion, qint64 iUser)
{
    const auto it = Lookups.find(uiQuestion);
    if (it == Lookups.end())
        return;
    const PendingLookup lookup = *it;
    Lookups.erase(it);
    disconnect(lookup.Gone);
    if (!lookup.pConnex || lookup.pConnex->GetDeferred() != lookup.pCommand)
        return;
    Check(lookup.pCommand, lookup.pConnex, SourceFor(lookup.pConnex->GetPeerAddress(), iUser), true);
}

void OxDaemonServer::LookupGone(quint64 uiQuestion)
{
    // The command goes with its connection.
    const auto it = Lookups.find(uiQuestion);
    if (it == Lookups.end())
        return;
    disconnect(it->Gone);
    Lookups.erase(it);
    UserLookups.Cancel(uiQuestion);
}

void OxDaemonServer::Check(OxServerPasswordInfoCmd* pCommand, OxServerConnex* pConnex, const OxPasswordSource& source,
                           bool bDeferred)
{
    const qint64 iNow = Clock.Now();
    // An answer set now goes at once when it waits already.
    const auto answerNow = [pConnex, bDeferred]() {
        if (bDeferred)
            pConnex->ReplyDeferred();
    };
    // A paused check is refused before anything else is done for it.
    const OxPasswordThrottle::Verdict verdict = Throttle.Begin(source, iNow);
    if (verdict.iPause > 0) {
        if (verdict.eLine == OxPasswordThrottle::OverallLine)
            ReportOverallEpisode(iNow);
        pCommand->RefusePaused(verdict.iPause, verdict.eLine, source.IsLocal());
        answerNow();
        return;
    }
    QString stored;
    bool bBuiltIn = false;
    QString failure;
    // The database is read here, in the thread that opened it.
    if (pDaemon->LookUpPassword(stored, &bBuiltIn, &failure) < 0) {
        // A lookup that failed may have held this thread for the lock's
        // wait: it is paced as a failure of its source, or a client could
        // keep the thread waiting on a locked file without end. Nothing
        // was guessed, so no row of wrong passwords is added. Its pause
        // runs from when the wait ended.
        Throttle.End(source, false, Clock.Now());
        pCommand->Conclude(-1, pConnex, failure);
        answerNow();
        return;
    }
    // Anybody may know the built-in password: it opens the daemon only to
    // somebody at the computer it runs on.
    if (bBuiltIn && !source.IsLocal()) {
        Throttle.Cancel(source);
        pCommand->RefuseBuiltIn();
        answerNow();
        return;
    }
    const quint64 uiCheck = uiNextCheck++;
    switch (Checker.Check(uiCheck, source.Key(), source.IsTrusted(), stored, pCommand->GetPassword())) {
    case OxPasswordChecker::Accepted:
        break;
    case OxPasswordChecker::SourceFull:
        // A client that sends checks faster than they are hashed pays for
        // the ones turned away, or it could keep its lane full for free.
        Failed(source, iNow);
        pCommand->RefuseBusy(qMax(OxPasswordThrottle::FirstDelay, Throttle.GetPause(source, iNow)), source.IsLocal());
        answerNow();
        return;
    case OxPasswordChecker::QueueFull:
        // The others' checks fill the queue: whoever asks next is not to
        // blame for it.
        Throttle.Cancel(source);
        pCommand->RefuseQueueFull(OxPasswordThrottle::FirstDelay);
        answerNow();
        return;
    case OxPasswordChecker::NoThread:
        Throttle.Cancel(source);
        pCommand->RefuseQueueFull(OxPasswordThrottle::FirstDelay);
        answerNow();
        return;
    }
    // The outcome comes through the event loop, so after this execution.
    if (!bDeferred && !pConnex->DeferReply()) {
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

void OxDaemonServer::Failed(const OxPasswordSource& rSource, qint64 iNow)
{
    LocalOutcome(rSource, false);
    Throttle.End(rSource, false, iNow);
    FailedRows.Failed(pEventsDB, rSource, Throttle.GetPause(rSource, iNow), iNow);
}

void OxDaemonServer::CheckDone(quint64 uiCheck, bool bValid)
{
    const auto it = Pending.find(uiCheck);
    if (it == Pending.end())
        return;
    const PendingCheck check = *it;
    Pending.erase(it);
    disconnect(check.Gone);
    const qint64 iNow = Clock.Now();
    if (bValid) {
        Throttle.End(check.Source, true, iNow);
        LocalOutcome(check.Source, true);
        if (check.Source.CanBeTrusted() && !check.Source.IsAdministrator())
            Trusted.Remember(pDaemon->GetConfigDB(), pEventsDB, check.Source.Key(), QDateTime::currentSecsSinceEpoch());
    } else {
        Failed(check.Source, iNow);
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
