#ifndef OXSERVERCONFIGCMD_H
#define OXSERVERCONFIGCMD_H

#include "OxConfigCmd.h"

// The daemon's configuration command: without an object it answers with a
// copy of the snapshot and the rebuild policy in force; with an OxSystem or
// OxBox, on an authorised connection, it writes that configuration to the
// chips.
class OxServerConfigCmd : public OxConfigCmd
{
public:
    OxServerConfigCmd() = default;
    explicit OxServerConfigCmd(const OxConfigCmd& rOther) : OxConfigCmd(rOther) {}
    OxServerConfigCmd(const OxServerConfigCmd& rOther) = default;
    OxServerConfigCmd& operator=(const OxServerConfigCmd& rOther) = default;
    ~OxServerConfigCmd() override;

    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
};

#endif
