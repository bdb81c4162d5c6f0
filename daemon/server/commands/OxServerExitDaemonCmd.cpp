#include "OxServerExitDaemonCmd.h"

#include <cstdio>
#include <cstdlib>

#include "DaemonTranslation.h"
#include "Logging.h"
#include "OxAssert.h"
#include "OxDaemon.h"
#include "OxServer.h"
#include "OxServerConnex.h"
#include "ServerCommandSupport.h"

OxServerExitDaemonCmd::~OxServerExitDaemonCmd() = default;

OxCommand::ExecResult OxServerExitDaemonCmd::RefuseWithoutPassword(OxServerConnex* pConnection)
{
    // Ending the daemon stops every box's monitoring: not for just anybody.
    // On record as well as in the answer: whoever tried to stop the boxes'
    // monitoring is worth knowing.
    OX_ASSERT(pDaemon != 0);
    LogText(pDaemon->GetEventsDB(),
            DaemonTr("Refused to stop the daemon for %1: no valid password was given on that connection.\n")
                .arg(PeerAddressText(pConnection)));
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
