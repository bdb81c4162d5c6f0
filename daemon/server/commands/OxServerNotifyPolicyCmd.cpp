/*
 * Reads or sets the daemon's rebuild policy and notification program, with the command's install
 * flag choosing which. A set stores the policy first, and stores the program only if the policy
 * was stored. It then logs each value that actually changed, with the peer's address. A failure is
 * answered with the daemon's store reason.
 */
#include "OxServerNotifyPolicyCmd.h"

#include "DaemonTranslation.h"
#include "OxAssert.h"
#include "Logging.h"
#include "OxDaemon.h"
#include "ServerCommandSupport.h"

namespace {

// A rebuild policy as the event log names it.
QString PolicyText(int policy)
{
    // A value outside the three known policies is logged as its number, so the record still shows
    // what was asked for.
    switch (policy) {
    case OxCommand::ManualRebuild: return DaemonTr("manual");
    case OxCommand::ImmediateRebuild: return DaemonTr("automatic and immediate");
    case OxCommand::RebuildOnlyIfNeeded: return DaemonTr("automatic only if needed");
    default: return QString::number(policy);
    }
}

} // namespace

OxServerNotifyPolicyCmd::~OxServerNotifyPolicyCmd() = default;

OxCommand::ExecResult OxServerNotifyPolicyCmd::ServerSideExecute(OxServerConnex* pConnection)
{
    OX_ASSERT(pDaemon != 0);
    if (!GetInstall()) {
        SetRebuildPolicy(static_cast<OxCommand::RebuildPolicy>(pDaemon->GetRebuildPolicy()));
        SetNotificationProgram(pDaemon->GetNotifyProgram());
        SetExecInfo(DaemonTr("Notification program retrieved."));
        return ExecSuccess;
    }
    // Taken before the stores so the log can name both the old and the new value, and skip any
    // value that did not change.
    const int oldPolicy = pDaemon->GetRebuildPolicy();
    const QString oldProgram = pDaemon->GetNotifyProgram();
    // A setting that could not be stored is not in force, and is not
    // answered as installed.
    const bool bPolicyStored = pDaemon->SetRebuildPolicy(int(GetRebuildPolicy()));
    // The short-circuit means a failed policy store skips SetNotifyProgram entirely. So a failure
    // can leave the policy stored without the program, but never the program stored without the
    // policy.
    const bool bStored = bPolicyStored && pDaemon->SetNotifyProgram(GetNotificationProgram());
    // What was changed is on record, with who changed it, whatever came of
    // the rest.
    if (bPolicyStored && int(GetRebuildPolicy()) != oldPolicy)
        LogText(pDaemon->GetEventsDB(), DaemonTr("Rebuild policy changed from %1 to %2 by %3.\n")
                                            .arg(PolicyText(oldPolicy), PolicyText(int(GetRebuildPolicy())),
                                                 PeerAddressText(pConnection)));
    if (bStored && GetNotificationProgram() != oldProgram)
        LogText(pDaemon->GetEventsDB(), DaemonTr("Notification program changed from \"%1\" to \"%2\" by %3.\n")
                                            .arg(oldProgram, GetNotificationProgram(), PeerAddressText(pConnection)));
    if (!bStored) {
        const QString why = pDaemon->GetStoreFailure();
        const QString text = DaemonTr("The rebuild policy and notification program could not be stored.");
        SetExecInfo(why.isEmpty() ? text : text + QLatin1Char(' ') + why);
        return ExecFailed;
    }
    SetExecInfo(DaemonTr("Notification program installed."));
    return ExecSuccess;
}
