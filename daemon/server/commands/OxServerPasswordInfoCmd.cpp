/*
 * Runs the daemon's password command on the server and builds each answer it can give. A request
 * without the change flag is a check: it goes to OxDaemonServer::CheckPassword, which sets the
 * answer through Conclude or one of the Refuse methods, and ServerSideExecute returns eResult as
 * it stands once that call comes back. A change request checks the password's length, stores it
 * through the daemon, tells the server and writes the client's address to the event log. Every
 * refusal answers ExecRestricted; the throttle refusals also set a retry-after delay bounded to 1
 * through OxPasswordThrottle::MaxDelay milliseconds.
 */
#include "OxServerPasswordInfoCmd.h"

#include "DaemonTranslation.h"
#include "Logging.h"
#include "OxAssert.h"
#include "OxDaemon.h"
#include "OxDaemonServer.h"
#include "OxPassword.h"
#include "OxServerConnex.h"
#include "ServerCommandSupport.h"

OxServerPasswordInfoCmd::~OxServerPasswordInfoCmd() = default;

OxCommand::ExecResult OxServerPasswordInfoCmd::RefuseWithoutPassword(OxServerConnex*)
{
    // The connection is not looked at, so every connection gets this same refusal.
    SetExecInfo(DaemonTr("User must be authenticated before password can be changed."));
    return ExecRestricted;
}

OxCommand::ExecResult OxServerPasswordInfoCmd::ServerSideExecute(OxServerConnex* pConnection)
{
    OX_ASSERT(pDaemon != 0);
    // Without the change flag the request is only a check of the password.
    if (!GetChangePassword()) {
        auto* pDaemonServer = qobject_cast<OxDaemonServer*>(pServer);
        // With no daemon server or no connection there is nothing to check against, so the answer
        // is a refusal rather than a guess.
        if (!pDaemonServer || !pConnection)
            return RefuseUnchecked();
        // CheckPassword answers through Conclude or a Refuse method, and these set eResult; that
        // value is what is returned below.
        pDaemonServer->CheckPassword(this, pConnection);
        return eResult;
    }
    const QString password = GetPassword();
    // A password that is too short is refused before anything is stored.
    if (!OxPassword::IsLongEnough(password)) {
        SetExecInfo(DaemonTr("Invalid password - not enough characters."));
        return ExecRestricted;
    }
    if (!pDaemon->SetPassword(password)) {
        // With the cause, as the system's log has it.
        const QString why = pDaemon->GetStoreFailure();
        // The daemon's reason, when it has one, follows the fixed text after a space: "Password
        // storage failure. " followed by the reason.
        SetExecInfo(why.isEmpty() ? DaemonTr("Password storage failure.")
                                  : DaemonTr("Password storage failure.") + QLatin1Char(' ') + why);
        return ExecFailed;
    }
    // The server is told only when there is one; qobject_cast yields null for any other server.
    if (auto* pDaemonServer = qobject_cast<OxDaemonServer*>(pServer))
        pDaemonServer->PasswordChanged(pConnection);
    // A null connection is logged as "an unknown client" (PeerAddressText).
    LogText(pDaemon->GetEventsDB(), DaemonTr("The password was changed by a client at %1.\n").arg(PeerAddressText(pConnection)));
    SetExecInfo(DaemonTr("Password changed."));
    return ExecSuccess;
}

OxCommand::ExecResult OxServerPasswordInfoCmd::Conclude(int iCheck, OxServerConnex* pConnection,
                                                       const QString& rFailure)
{
    // Any negative outcome is a lookup failure. For example, iCheck -1 with rFailure "x" gives
    // "Password lookup failure. x" and ExecFailed.
    if (iCheck < 0) {
        const QString text = DaemonTr("Password lookup failure.");
        SetExecInfo(rFailure.isEmpty() ? text : text + QLatin1Char(' ') + rFailure);
        eResult = ExecFailed;
    } else if (iCheck == 0) {
        SetExecInfo(DaemonTr("Invalid password supplied."));
        eResult = ExecRestricted;
    } else {
        // The flag stays on the connection, so later commands on it count as authorised.
        if (pConnection)
            pConnection->SetAuthenticated(true);
        SetExecInfo(DaemonTr("Valid password supplied."));
        eResult = ExecSuccess;
    }
    return eResult;
}

OxCommand::ExecResult OxServerPasswordInfoCmd::RefuseBuiltIn()
{
    SetExecInfo(DaemonTr("The built-in password is accepted only on the computer that runs the daemon. "
                         "Set a password there first."));
    eResult = ExecRestricted;
    return eResult;
}

namespace {

QString Seconds(qint64 iMilliseconds)
{
    // Rounds up to whole seconds, with at least 1. For example, 1001 ms gives (1001 + 999) / 1000
    // = 2, and 0 ms gives 0, which qMax raises to 1.
    return QString::number(qMax<qint64>(1, (iMilliseconds + 999) / 1000));
}

} // namespace

OxCommand::ExecResult OxServerPasswordInfoCmd::RefusePaused(qint64 iMilliseconds, OxPasswordThrottle::Line eLine,
                                                           bool bLocal)
{
    QString text;
    // The line that paused the check decides whose failures the text blames; the default covers
    // the source's own line.
    switch (eLine) {
    case OxPasswordThrottle::NetworkLine:
        text = DaemonTr("Too many invalid passwords from this address's network: password checks from there are "
                        "paused for %1 s.")
                   .arg(Seconds(iMilliseconds));
        break;
    case OxPasswordThrottle::OverallLine:
        // Waiting longer than the place is kept loses it: the text says how
        // long that is.
        text = DaemonTr(bLocal ? "Too many password checks from clients that have not given the right password "
                                 "before: their checks are paused for %1 s. This user keeps its place in the line "
                                 "for %2 s after each try. The password is taken at once from the computer that "
                                 "runs the daemon, as root, or from an address that gave it before."
                               : "Too many password checks from clients that have not given the right password "
                                 "before: their checks are paused for %1 s. This network keeps its place in the "
                                 "line for %2 s after each try. The password is taken at once from the computer "
                                 "that runs the daemon, as root, or from an address that gave it before.")
                   .arg(Seconds(iMilliseconds), Seconds(OxPasswordThrottle::PlaceKept));
        break;
    default:
        text = DaemonTr(bLocal ? "Too many invalid passwords from this user of the computer: its password checks are "
                                 "paused for %1 s."
                               : "Too many invalid passwords from this address: its password checks are paused "
                                 "for %1 s.")
                   .arg(Seconds(iMilliseconds));
        break;
    }
    SetExecInfo(text);
    // Bounding the delay keeps it at 1 ms or more, so a client is never told to retry at once. The
    // bound also keeps it within quint32. For example, 0 ms becomes 1.
    SetRetryAfter(quint32(qBound<qint64>(1, iMilliseconds, OxPasswordThrottle::MaxDelay)));
    eResult = ExecRestricted;
    return eResult;
}

OxCommand::ExecResult OxServerPasswordInfoCmd::RefuseBusy(qint64 iMilliseconds, bool bLocal)
{
    // bLocal picks "this user of the computer" over "this address" as the source named in the
    // text.
    const char* pText = bLocal ? "Too many password checks at once from this user of the computer: its password "
                                 "checks are paused for %1 s."
                               : "Too many password checks at once from this address: its password checks are "
                                 "paused for %1 s.";
    SetExecInfo(DaemonTr(pText).arg(Seconds(iMilliseconds)));
    SetRetryAfter(quint32(qBound<qint64>(1, iMilliseconds, OxPasswordThrottle::MaxDelay)));
    eResult = ExecRestricted;
    return eResult;
}

OxCommand::ExecResult OxServerPasswordInfoCmd::RefuseQueueFull(qint64 iMilliseconds)
{
    // The queue holds checks from every source, so the text blames no one.
    SetExecInfo(DaemonTr("Too many password checks are waiting to be checked: try again in %1 s.")
                    .arg(Seconds(iMilliseconds)));
    SetRetryAfter(quint32(qBound<qint64>(1, iMilliseconds, OxPasswordThrottle::MaxDelay)));
    eResult = ExecRestricted;
    return eResult;
}

OxCommand::ExecResult OxServerPasswordInfoCmd::RefuseUnchecked()
{
    // Used when the daemon server or the connection is missing.
    SetExecInfo(DaemonTr("The password could not be checked."));
    eResult = ExecRestricted;
    return eResult;
}
