/*
 * Answers with the daemon's event log attached to the command, and always reports success.
 */
#include "OxServerEventLogCmd.h"

#include "DaemonTranslation.h"
#include "OxAssert.h"
#include "OxDaemon.h"
#include "OxEventLog.h"

OxServerEventLogCmd::~OxServerEventLogCmd() = default;

OxCommand::ExecResult OxServerEventLogCmd::ServerSideExecute(OxServerConnex*)
{
    OX_ASSERT(pDaemon != 0);
    SetExecInfo(DaemonTr("Retrieved event log."));
    SetObject(pDaemon->GetEventLog(), true);
    return ExecSuccess;
}
