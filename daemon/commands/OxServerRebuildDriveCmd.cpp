#include "OxServerRebuildDriveCmd.h"

#include "OxAssert.h"
#include "OxDaemon.h"
#include "ServerCommandSupport.h"

OxServerRebuildDriveCmd::~OxServerRebuildDriveCmd() = default;

OxCommand::ExecResult OxServerRebuildDriveCmd::ServerSideExecute(OxServerConnex* pConnection)
{
    OX_ASSERT(pDaemon != 0);
    // A rebuild rewrites the chip's map and starts a copy, which may
    // override the administrator's manual policy.
    if (!IsAuthorised(pConnection)) {
        SetExecInfo(PasswordRequiredText());
        return ExecRestricted;
    }
    if (GetDriveID() < 0 || GetBoxSerialNumber().isEmpty())
        return ExecMissingObject;
    const OxDaemon::DriveOutcome outcome = pDaemon->RebuildDrive(GetBoxSerialNumber(), quint32(GetDriveID()));
    if (!outcome.Text.isEmpty())
        SetExecInfo(outcome.Text);
    return outcome.eResult;
}
