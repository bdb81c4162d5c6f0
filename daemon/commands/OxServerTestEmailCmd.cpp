#include "OxServerTestEmailCmd.h"

#include "OxAssert.h"
#include "OxDaemon.h"
#include "ServerCommandSupport.h"

OxServerTestEmailCmd::~OxServerTestEmailCmd() = default;

OxCommand::ExecResult OxServerTestEmailCmd::ServerSideExecute(OxServerConnex* pConnection)
{
    OX_ASSERT(pDaemon != 0);
    // A test mail goes wherever the request says, from the daemon's host.
    if (!IsAuthorised(pConnection)) {
        SetExecInfo(PasswordRequiredText());
        return ExecRestricted;
    }
    QString error;
    const bool bSent = pDaemon->SendTestEmail(this, error);
    if (!bSent) {
        SetExecInfo(error);
        return ExecInvalidInput;
    }
    SetExecInfo(QStringLiteral("OxServerEmailNotifyCmd::ServerSideExecute(B)"));
    return ExecSuccess;
}
