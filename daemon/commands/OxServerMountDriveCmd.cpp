/*
 * Mounts one drive of the box with the given serial for an authorised connection. A drive that
 * holds the only good copy of a volume is either refused or mounted with that volume left alone,
 * and the answer says which.
 */
#include "OxServerMountDriveCmd.h"

#include "DaemonTranslation.h"
#include "OxAssert.h"
#include "OxDaemon.h"
#include "ServerCommandSupport.h"

OxServerMountDriveCmd::~OxServerMountDriveCmd() = default;

OxCommand::ExecResult OxServerMountDriveCmd::ServerSideExecute(OxServerConnex* pConnection)
{
    OX_ASSERT(pDaemon != 0);
    if (RefusedWithoutPassword(*this, pConnection))
        return ExecRestricted;
    // A negative drive ID or an empty serial is rejected before the daemon is asked.
    if (GetDriveID() < 0 || GetBoxSerialNumber().isEmpty())
        return ExecMissingObject;
    // The copies show in the next snapshot; the answer says only what was
    // left alone.
    const OxDaemon::MountOutcome outcome = pDaemon->MountDrive(GetBoxSerialNumber(), quint32(GetDriveID()));
    // LeftAlone without bMounted means the mount was refused, and LeftAlone with bMounted means it
    // was mounted with those volumes kept. An empty LeftAlone returns success with no text.
    if (!outcome.LeftAlone.isEmpty() && !outcome.bMounted) {
        SetExecInfo(DaemonTr("Drive %1 was not mounted: it holds the only good copy of volume %2.")
                        .arg(GetDriveID())
                        .arg(outcome.LeftAlone.join(QStringLiteral(", "))));
        return ExecInvalidInput;
    }
    if (!outcome.LeftAlone.isEmpty())
        SetExecInfo(DaemonTr("Drive %1 was mounted; its part of volume %2 was left as it is: it holds the only good "
                             "copy.")
                        .arg(GetDriveID())
                        .arg(outcome.LeftAlone.join(QStringLiteral(", "))));
    return ExecSuccess;
}
