#include "OxServerMountDriveCmd.h"

#include "OxAssert.h"
#include "OxDaemon.h"

OxServerMountDriveCmd::~OxServerMountDriveCmd() = default;

OxCommand::ExecResult OxServerMountDriveCmd::ServerSideExecute(OxServerConnex*)
{
    OX_ASSERT(pDaemon != 0);
    if (GetDriveID() < 0 || GetBoxSerialNumber().isEmpty())
        return ExecMissingObject;
    // The outcome shows in the next snapshot; the answer does not carry it.
    pDaemon->MountDrive(GetBoxSerialNumber(), quint32(GetDriveID()));
    return ExecSuccess;
}
