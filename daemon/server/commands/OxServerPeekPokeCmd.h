#ifndef OXSERVERPEEKPOKECMD_H
#define OXSERVERPEEKPOKECMD_H

#include "OxPeekPokeCmd.h"

// The daemon's peek and poke: reads or writes a stretch of one memory area
// of a box's chip, on an authorised connection only.
class OxServerPeekPokeCmd : public OxPeekPokeCmd
{
public:
    OxServerPeekPokeCmd() = default;
    explicit OxServerPeekPokeCmd(const OxPeekPokeCmd& rOther) : OxPeekPokeCmd(rOther) {}
    OxServerPeekPokeCmd(const OxServerPeekPokeCmd& rOther) = default;
    OxServerPeekPokeCmd& operator=(const OxServerPeekPokeCmd& rOther) = default;
    ~OxServerPeekPokeCmd() override;

    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
};

#endif
