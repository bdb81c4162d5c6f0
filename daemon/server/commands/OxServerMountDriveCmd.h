#ifndef OXSERVERMOUNTDRIVECMD_H
#define OXSERVERMOUNTDRIVECMD_H

#include "OxMountDriveCmd.h"

// The daemon's mount command: mounts a newly inserted drive of a box.
class OxServerMountDriveCmd : public OxMountDriveCmd
{
public:
    OxServerMountDriveCmd() = default;
    explicit OxServerMountDriveCmd(const OxMountDriveCmd& rOther) : OxMountDriveCmd(rOther) {}
    OxServerMountDriveCmd(const OxServerMountDriveCmd& rOther) = default;
    OxServerMountDriveCmd& operator=(const OxServerMountDriveCmd& rOther) = default;
    ~OxServerMountDriveCmd() override;

    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
};

#endif
