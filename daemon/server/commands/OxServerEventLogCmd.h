#ifndef OXSERVEREVENTLOGCMD_H
#define OXSERVEREVENTLOGCMD_H

#include "OxEventLogCmd.h"

// The daemon's event log: answers with the newest rows of the events table.
class OxServerEventLogCmd : public OxEventLogCmd
{
public:
    OxServerEventLogCmd() = default;
    explicit OxServerEventLogCmd(const OxEventLogCmd& rOther) : OxEventLogCmd(rOther) {}
    OxServerEventLogCmd(const OxServerEventLogCmd& rOther) = default;
    OxServerEventLogCmd& operator=(const OxServerEventLogCmd& rOther) = default;
    ~OxServerEventLogCmd() override;

    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
};

#endif
