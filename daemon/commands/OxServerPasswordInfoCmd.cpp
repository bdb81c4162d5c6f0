/*
 * Runs the password command on the daemon side, either checking a supplied password or changing
 * the stored one. A check goes to the daemon's server when there is one and a connection, and the
 * reply is whatever eResult holds after CheckPassword; otherwise the check runs inline against the
 * stored value. A change needs an already authorised connection and a long-enough password.
 * Conclude, RefuseBuiltIn and RefusePaused each set the reply text and record the result in
 * eResult before returning it.
 */
#include "OxServerPasswordInfoCmd.h"

#include "DaemonTranslation.h"
#include "OxAssert.h"
#include "OxDaemon.h"
#include "OxDaemonServer.h"
#include "OxPassword.h"
#include "OxServerConnex.h"
#include "ServerCommandSupport.h"

OxServerPasswordInfoCmd::~OxServerPasswordInfoCmd() = default;

OxCommand::ExecResult OxServerPasswordInfoCmd::ServerSideExecute(OxServerConnex* pConnection)
{
    OX_ASSERT(pDaemon != 0);
    if (!GetChangePassword()) {
        if (auto* pDaemonServer = qobject_cast<OxDaemonServer*>(pServer); pDaemonServer && pConnection) {
            pDaemonServer->CheckPassword(this, pConnection);
            return eResult;
        }
        // Without the daemon's server the check runs here.
        QString stored;
        bool bBuiltIn = false;
        // A negative lookup result means the store could not be read; Conclude answers that as
        // ExecFailed, not as a wrong password.
        if (pDaemon->LookUpPassword(stored, &bBuiltIn) < 0)
            return Conclude(-1, pConnection);
        // A null connection counts as remote, so the built-in password is refused without a
        // loopback peer.
        if (bBuiltIn && !(pConnection && pConnection->GetPeerAddress().isLoopback()))
            return RefuseBuiltIn();
        return Conclude(OxPassword::Accepts(stored, GetPassword()) ? 1 : 0, pConnection);
    }
    const QString password = GetPassword();
    if (RefusedWithoutPassword(*this, pConnection,
                               DaemonTr("User must be authenticated before password can be changed.")))
        return ExecRestricted;
    if (!OxPassword::IsLongEnough(password)) {
        SetExecInfo(DaemonTr("Invalid password - not enough characters."));
        return ExecRestricted;
    }
    if (!pDaemon->SetPassword(password)) {
        SetExecInfo(DaemonTr("Password storage failure."));
        return ExecFailed;
    }
    SetExecInfo(DaemonTr("Password changed."));
    return ExecSuccess;
}

OxCommand::ExecResult OxServerPasswordInfoCmd::Conclude(int iCheck, OxServerConnex* pConnection)
{
    if (iCheck < 0) {
        SetExecInfo(DaemonTr("Password lookup failure."));
        eResult = ExecFailed;
    } else if (iCheck == 0) {
        SetExecInfo(DaemonTr("Invalid password supplied."));
        eResult = ExecRestricted;
    } else {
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

OxCommand::ExecResult OxServerPasswordInfoCmd::RefusePaused(qint64 iMilliseconds)
{
    // Rounds up to whole seconds with a floor of 1: 0 ms gives 1 s, 1000 ms gives 1 s, 1001 ms
    // gives 2 s.
    const qint64 iSeconds = qMax<qint64>(1, (iMilliseconds + 999) / 1000);
    SetExecInfo(DaemonTr("Too many invalid passwords: password checks from this computer are paused for %1 s.")
                    .arg(iSeconds));
    eResult = ExecRestricted;
    return eResult;
}
