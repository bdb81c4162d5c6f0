/*
 * Sends a test e-mail through the daemon once the password rule passes. A failed send answers
 * ExecInvalidInput with the daemon's error text as the reply.
 */
#include "OxServerTestEmailCmd.h"

#include "OxAssert.h"
#include "OxDaemon.h"
#include "ServerCommandSupport.h"

OxServerTestEmailCmd::~OxServerTestEmailCmd() = default;

OxCommand::ExecResult OxServerTestEmailCmd::ServerSideExecute(OxServerConnex* pConnection)
{
    OX_ASSERT(pDaemon != 0);
    if (RefusedWithoutPassword(*this, pConnection))
        return ExecRestricted;
    QString error;
    const bool bSent = pDaemon->SendTestEmail(this, error);
    if (!bSent) {
        SetExecInfo(error);
        return ExecInvalidInput;
    }
    SetExecInfo(QStringLiteral("OxServerEmailNotifyCmd::ServerSideExecute(B)"));
    return ExecSuccess;
}
