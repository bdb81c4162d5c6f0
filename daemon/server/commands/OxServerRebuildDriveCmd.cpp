/*
 * Runs the daemon's rebuild command by checking that it names a box and a drive, then answering
 * with the daemon's RebuildDrive outcome.
 */
#include "OxServerRebuildDriveCmd.h"

#include "DaemonTranslation.h"
#include "OxAssert.h"
#include "OxDaemon.h"

OxServerRebuildDriveCmd::~OxServerRebuildDriveCmd() = default;

OxCommand::ExecResult OxServerRebuildDriveCmd::ServerSideExecute(OxServerConnex*)
{
    OX_ASSERT(pDaemon != 0);
    // A negative drive number or an empty serial is refused before the daemon is asked.
    if (GetDriveID() < 0 || GetBoxSerialNumber().isEmpty()) {
        SetExecInfo(DaemonTr("The rebuild request names no drive: it needs a box serial number and a drive number."));
        return ExecMissingObject;
    }
    const OxDaemon::DriveOutcome outcome = pDaemon->RebuildDrive(GetBoxSerialNumber(), quint32(GetDriveID()));
    // An empty outcome text leaves the info as it was.
    if (!outcome.Text.isEmpty())
        SetExecInfo(outcome.Text);
    return outcome.eResult;
}
