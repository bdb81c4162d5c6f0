/*
 * Gives an authorised connection the daemon's event log as the command's answer object. Without a
 * password, the request is refused first.
 */
#include "OxServerEventLogCmd.h"

#include "DaemonTranslation.h"
#include "OxAssert.h"
#include "OxDaemon.h"
#include "ServerCommandSupport.h"
#include "OxEventLog.h"

OxServerEventLogCmd::~OxServerEventLogCmd() = default;

OxCommand::ExecResult OxServerEventLogCmd::ServerSideExecute(OxServerConnex* pConnection)
{
    OX_ASSERT(pDaemon != 0);
    if (RefusedWithoutPassword(*this, pConnection))
        return ExecRestricted;
    SetExecInfo(DaemonTr("Retrieved event log."));
    SetObject(pDaemon->GetEventLog(), true);
    return ExecSuccess;
}
