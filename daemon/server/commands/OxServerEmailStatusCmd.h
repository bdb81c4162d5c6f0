#ifndef OXSERVEREMAILSTATUSCMD_H
#define OXSERVEREMAILSTATUSCMD_H

#include "OxEmailStatusCmd.h"

// A mail's outcome is what the daemon tells its clients, never something it
// takes from one: a status sentence that a client sends is answered as the
// library's execution answers it (0, its fixed text, the default server
// when none is named), but nothing of it is printed, which would let any
// client write into the daemon's log.
class OxServerEmailStatusCmd : public OxEmailStatusCmd
{
public:
    OxServerEmailStatusCmd() = default;
    explicit OxServerEmailStatusCmd(const OxEmailStatusCmd& rOther) : OxEmailStatusCmd(rOther) {}
    OxServerEmailStatusCmd(const OxServerEmailStatusCmd& rOther) = default;
    OxServerEmailStatusCmd& operator=(const OxServerEmailStatusCmd& rOther) = default;
    ~OxServerEmailStatusCmd() override;

    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
};

#endif
