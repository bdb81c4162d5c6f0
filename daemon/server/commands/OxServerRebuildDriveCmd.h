#ifndef OXSERVERREBUILDDRIVECMD_H
#define OXSERVERREBUILDDRIVECMD_H

#include "OxRebuildDriveCmd.h"

// The daemon's rebuild command: queues the broken partitions of one drive
// of a box and tries the queued copies.
class OxServerRebuildDriveCmd : public OxRebuildDriveCmd
{
public:
    OxServerRebuildDriveCmd() = default;
    explicit OxServerRebuildDriveCmd(const OxRebuildDriveCmd& rOther) : OxRebuildDriveCmd(rOther) {}
    OxServerRebuildDriveCmd(const OxServerRebuildDriveCmd& rOther) = default;
    OxServerRebuildDriveCmd& operator=(const OxServerRebuildDriveCmd& rOther) = default;
    ~OxServerRebuildDriveCmd() override;

    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
};

#endif
