/*
 * Answers the rebuild-policy and notification-program command. When the install flag is clear, it
 * copies the daemon's current settings into the command for the reply. An install needs an
 * authorised connection and stores both settings through the daemon.
 */
#include "OxServerNotifyPolicyCmd.h"

#include "DaemonTranslation.h"
#include "OxAssert.h"
#include "OxDaemon.h"
#include "ServerCommandSupport.h"

OxServerNotifyPolicyCmd::~OxServerNotifyPolicyCmd() = default;

OxCommand::ExecResult OxServerNotifyPolicyCmd::ServerSideExecute(OxServerConnex* pConnection)
{
    OX_ASSERT(pDaemon != 0);
    if (!GetInstall()) {
        // The daemon keeps the policy as an int; the cast maps it back onto the command's
        // enumeration.
        SetRebuildPolicy(static_cast<OxCommand::RebuildPolicy>(pDaemon->GetRebuildPolicy()));
        SetNotificationProgram(pDaemon->GetNotifyProgram());
        SetExecInfo(DaemonTr("Notification program retrieved."));
        return ExecSuccess;
    }
    if (!IsAuthorised(pConnection)) {
        SetExecInfo(PasswordRequiredText());
        return ExecRestricted;
    }
    // A setting that could not be stored is not in force, and is not
    // answered as installed.
    if (!pDaemon->SetRebuildPolicy(int(GetRebuildPolicy())) || !pDaemon->SetNotifyProgram(GetNotificationProgram())) {
        SetExecInfo(DaemonTr("The rebuild policy and notification program could not be stored."));
        return ExecFailed;
    }
    SetExecInfo(DaemonTr("Notification program installed."));
    return ExecSuccess;
}
