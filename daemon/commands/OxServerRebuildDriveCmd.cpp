/*
 * Rebuilds one drive of a box. After the password rule, a negative drive ID or an empty box serial
 * answers ExecMissingObject before the daemon is asked.
 */
#include "OxServerRebuildDriveCmd.h"

#include "OxAssert.h"
#include "OxDaemon.h"
#include "ServerCommandSupport.h"

OxServerRebuildDriveCmd::~OxServerRebuildDriveCmd() = default;

OxCommand::ExecResult OxServerRebuildDriveCmd::ServerSideExecute(OxServerConnex* pConnection)
{
    OX_ASSERT(pDaemon != 0);
    if (RefusedWithoutPassword(*this, pConnection))
        return ExecRestricted;
    if (GetDriveID() < 0 || GetBoxSerialNumber().isEmpty())
        return ExecMissingObject;
    return pDaemon->RebuildDrive(GetBoxSerialNumber(), quint32(GetDriveID())) ? ExecSuccess : ExecFailed;
}
