/*
 * Handles a device rescan. With the daemon's server it goes through that server's Rescan,
 * otherwise straight to the daemon's scan, and the resulting snapshot becomes the command's reply
 * object.
 */
#include "OxServerScanDevicesCmd.h"

#include "DaemonTranslation.h"
#include "OxAssert.h"
#include "OxDaemon.h"
#include "OxDaemonServer.h"
#include "OxSystem.h"
#include "ServerCommandSupport.h"

OxServerScanDevicesCmd::~OxServerScanDevicesCmd() = default;

OxCommand::ExecResult OxServerScanDevicesCmd::ServerSideExecute(OxServerConnex* pConnection)
{
    OX_ASSERT(pDaemon != 0);
    if (RefusedWithoutPassword(*this, pConnection))
        return ExecRestricted;
    auto* pDaemonServer = qobject_cast<OxDaemonServer*>(pServer);
    std::unique_ptr<OxSystem> pSnapshot = pDaemonServer ? pDaemonServer->Rescan() : pDaemon->ScanForDevices(true, true);
    const bool bFound = pSnapshot != nullptr;
    // bFound is taken before release, because release empties pSnapshot; the pointer goes to the
    // command even when it is null.
    SetObject(pSnapshot.release(), true);
    if (!bFound) {
        SetExecInfo(DaemonTr("Device re-scan did not find any devices."));
        return ExecFailed;
    }
    SetExecInfo(DaemonTr("Device re-scan complete."));
    return ExecSuccess;
}
