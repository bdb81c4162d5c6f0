#ifndef OXSERVERNOTIFYPOLICYCMD_H
#define OXSERVERNOTIFYPOLICYCMD_H

#include "OxNotifyPolicyCmd.h"

// The daemon's rebuild policy and notification program: read by anybody,
// stored only from an authorised connection.
class OxServerNotifyPolicyCmd : public OxNotifyPolicyCmd
{
public:
    OxServerNotifyPolicyCmd() = default;
    explicit OxServerNotifyPolicyCmd(const OxNotifyPolicyCmd& rOther) : OxNotifyPolicyCmd(rOther) {}
    OxServerNotifyPolicyCmd(const OxServerNotifyPolicyCmd& rOther) = default;
    OxServerNotifyPolicyCmd& operator=(const OxServerNotifyPolicyCmd& rOther) = default;
    ~OxServerNotifyPolicyCmd() override;

    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
};

#endif
