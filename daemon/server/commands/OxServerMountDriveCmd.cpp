#include "OxServerMountDriveCmd.h"

#include "DaemonTranslation.h"
#include "OxAssert.h"
#include "OxDaemon.h"

OxServerMountDriveCmd::~OxServerMountDriveCmd() = default;

OxCommand::ExecResult OxServerMountDriveCmd::ServerSideExecute(OxServerConnex*)
{
    OX_ASSERT(pDaemon != 0);
    if (GetDriveID() < 0 || GetBoxSerialNumber().isEmpty()) {
        SetExecInfo(DaemonTr("The mount request names no drive: it needs a box serial number and a drive number."));
        return ExecMissingObject;
    }
    // The copies show in the next snapshot; the answer's text says what was
    // left alone, refused or not written.
    const OxDaemon::DriveOutcome outcome = pDaemon->MountDrive(GetBoxSerialNumber(), quint32(GetDriveID()));
    if (!outcome.Text.isEmpty())
        SetExecInfo(outcome.Text);
    return outcome.eResult;
}
