#ifndef OXSERVEREXITDAEMONCMD_H
#define OXSERVEREXITDAEMONCMD_H

#include "OxExitDaemonCmd.h"

// The daemon's exit command: on an authorised connection the process ends
// at once, unanswered.
class OxServerExitDaemonCmd : public OxExitDaemonCmd
{
public:
    OxServerExitDaemonCmd() = default;
    explicit OxServerExitDaemonCmd(const OxExitDaemonCmd& rOther) : OxExitDaemonCmd(rOther) {}
    OxServerExitDaemonCmd(const OxServerExitDaemonCmd& rOther) = default;
    OxServerExitDaemonCmd& operator=(const OxServerExitDaemonCmd& rOther) = default;
    ~OxServerExitDaemonCmd() override;

    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
    ExecResult RefuseWithoutPassword(OxServerConnex* pConnection) override;
};

#endif
