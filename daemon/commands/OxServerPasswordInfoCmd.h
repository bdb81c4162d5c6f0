#ifndef OXSERVERPASSWORDINFOCMD_H
#define OXSERVERPASSWORDINFOCMD_H

#include "OxPasswordInfoCmd.h"

// The daemon's password command: a valid check authorises its connection
// for the rest of its life; a change needs an authorised connection.
class OxServerPasswordInfoCmd : public OxPasswordInfoCmd
{
public:
    OxServerPasswordInfoCmd() = default;
    explicit OxServerPasswordInfoCmd(const OxPasswordInfoCmd& rOther) : OxPasswordInfoCmd(rOther) {}
    OxServerPasswordInfoCmd(const OxServerPasswordInfoCmd& rOther) = default;
    OxServerPasswordInfoCmd& operator=(const OxServerPasswordInfoCmd& rOther) = default;
    ~OxServerPasswordInfoCmd() override;

    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
};

#endif
