#ifndef OXSERVEREMAILNOTIFYCMD_H
#define OXSERVEREMAILNOTIFYCMD_H

#include "OxEmailNotifyCmd.h"

// The daemon's e-mail settings: without rules it answers with the stored
// settings and rules; with rules, on an authorised connection, it stores
// them.
class OxServerEmailNotifyCmd : public OxEmailNotifyCmd
{
public:
    OxServerEmailNotifyCmd() = default;
    explicit OxServerEmailNotifyCmd(const OxEmailNotifyCmd& rOther) : OxEmailNotifyCmd(rOther) {}
    OxServerEmailNotifyCmd(const OxServerEmailNotifyCmd& rOther) = default;
    OxServerEmailNotifyCmd& operator=(const OxServerEmailNotifyCmd& rOther) = default;
    ~OxServerEmailNotifyCmd() override;

    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
};

#endif
