/*
 * Runs the daemon's rescan. When the server is an OxDaemonServer, that server takes the reading
 * and answers through Conclude. Otherwise the daemon scans at once and Conclude is called
 * directly.
 */
#include "OxServerScanDevicesCmd.h"

#include "DaemonTranslation.h"
#include "OxAssert.h"
#include "OxDaemon.h"
#include "OxDaemonServer.h"
#include "OxSystem.h"

OxServerScanDevicesCmd::~OxServerScanDevicesCmd() = default;

OxCommand::ExecResult OxServerScanDevicesCmd::ServerSideExecute(OxServerConnex* pConnection)
{
    OX_ASSERT(pDaemon != 0);
    // Rescan decides when the reading is taken, and its return value becomes the answer.
    if (auto* pDaemonServer = qobject_cast<OxDaemonServer*>(pServer))
        return pDaemonServer->Rescan(this, pConnection);
    return Conclude(pDaemon->ScanForDevices(true, true));
}

OxCommand::ExecResult OxServerScanDevicesCmd::Conclude(std::unique_ptr<OxSystem> pFound)
{
    const bool bFound = pFound != nullptr;
    // bFound is taken before release empties pFound. The command is handed the snapshot even when
    // it is null.
    SetObject(pFound.release(), true);
    if (!bFound) {
        SetExecInfo(DaemonTr("Device re-scan did not find any devices."));
        eResult = ExecFailed;
        return eResult;
    }
    SetExecInfo(DaemonTr("Device re-scan complete."));
    eResult = ExecSuccess;
    return eResult;
}
