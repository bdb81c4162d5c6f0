#include "OxServerRebuildDriveCmd.h"

#include "OxAssert.h"
#include "OxDaemon.h"

OxServerRebuildDriveCmd::~OxServerRebuildDriveCmd() = default;

OxCommand::ExecResult OxServerRebuildDriveCmd::ServerSideExecute(OxServerConnex*)
{
    OX_ASSERT(pDaemon != 0);
    if (GetDriveID() < 0 || GetBoxSerialNumber().isEmpty())
        return ExecMissingObject;
    return pDaemon->RebuildDrive(GetBoxSerialNumber(), quint32(GetDriveID())) ? ExecSuccess : ExecFailed;
}
