#include "OxServerEmailNotifyCmd.h"

#include "OxAssert.h"
#include "OxDaemon.h"
#include "ServerCommandSupport.h"

OxServerEmailNotifyCmd::~OxServerEmailNotifyCmd() = default;

OxCommand::ExecResult OxServerEmailNotifyCmd::ServerSideExecute(OxServerConnex* pConnection)
{
    OX_ASSERT(pDaemon != 0);
    if (GetEventCount() > 0) {
        // The settings say where the daemon's mail goes.
        if (!IsAuthorised(pConnection)) {
            SetExecInfo(PasswordRequiredText());
            return ExecRestricted;
        }
        // Settings that were not stored (a port out of range, a database
        // that refuses the write) are not reported as stored.
        if (!pDaemon->SetEmailSettings(this)) {
            SetExecInfo(QStringLiteral("The e-mail settings could not be stored."));
            return ExecFailed;
        }
    } else {
        pDaemon->GetEmailSettings(this);
    }
    SetExecInfo(QStringLiteral("OxServerEmailNotifyCmd::ServerSideExecute(B)"));
    return ExecSuccess;
}
