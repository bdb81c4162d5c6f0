#ifndef OXSERVERMICROCODECMD_H
#define OXSERVERMICROCODECMD_H

#include "OxMicrocodeCmd.h"

// The daemon's firmware command: without an image it answers with the
// firmware versions of the boxes; with one, on an authorised connection,
// it checks the image and downloads it into the boxes of the attached
// system.
class OxServerMicrocodeCmd : public OxMicrocodeCmd
{
public:
    OxServerMicrocodeCmd() = default;
    explicit OxServerMicrocodeCmd(const OxMicrocodeCmd& rOther) : OxMicrocodeCmd(rOther) {}
    OxServerMicrocodeCmd(const OxServerMicrocodeCmd& rOther) = default;
    OxServerMicrocodeCmd& operator=(const OxServerMicrocodeCmd& rOther) = default;
    ~OxServerMicrocodeCmd() override;

    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
};

#endif
