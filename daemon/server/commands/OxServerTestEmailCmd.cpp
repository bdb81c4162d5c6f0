/*
 * Runs the daemon's test-mail command by handing itself to the daemon's SendTestEmail and
 * answering with its outcome.
 */
#include "OxServerTestEmailCmd.h"

#include "OxAssert.h"
#include "OxDaemon.h"

OxServerTestEmailCmd::~OxServerTestEmailCmd() = default;

OxCommand::ExecResult OxServerTestEmailCmd::ServerSideExecute(OxServerConnex*)
{
    OX_ASSERT(pDaemon != 0);
    QString error;
    const bool bSent = pDaemon->SendTestEmail(this, error);
    // A failed send is answered as invalid input, with the daemon's error text as the info.
    if (!bSent) {
        SetExecInfo(error);
        return ExecInvalidInput;
    }
    SetExecInfo(QStringLiteral("OxServerEmailNotifyCmd::ServerSideExecute(B)"));
    return ExecSuccess;
}
