#include "OxServerExitDaemonCmd.h"

#include <cstdio>
#include <cstdlib>

#include "OxAssert.h"
#include "OxDaemon.h"
#include "OxDaemonServer.h"
#include "OxServer.h"
#include "OxServerConnex.h"

OxServerExitDaemonCmd::~OxServerExitDaemonCmd() = default;

OxCommand::ExecResult OxServerExitDaemonCmd::RefuseWithoutPassword(OxServerConnex* pConnection)
{
    // Ending the daemon stops every box's monitoring: not for just anybody.
    // On record as well as in the answer: whoever tried to stop the boxes'
    // monitoring is worth knowing. Counted in rows by network and hour, so
    // that a flood of such requests does not push the boxes' events out of
    // the event log.
    if (auto* pDaemonServer = qobject_cast<OxDaemonServer*>(pServer))
        pDaemonServer->StopRefused(pConnection);
    return OxExitDaemonCmd::RefuseWithoutPassword(pConnection);
}

OxCommand::ExecResult OxServerExitDaemonCmd::ServerSideExecute(OxServerConnex*)
{
    OX_ASSERT(pDaemon != 0);
    // What the clients have been sent leaves first; then the process ends
    // at once, unanswered. No destructor runs: the monitor thread may still
    // be using the devices and the databases, and every row it wrote is
    // already committed.
    if (pServer) {
        for (OxServerConnex* pClient : pServer->GetConnections())
            pClient->flush();
    }
    std::fflush(nullptr);
    std::_Exit(-1);
}
