#ifndef OXSERVERTESTEMAILCMD_H
#define OXSERVERTESTEMAILCMD_H

#include "OxTestEmailCmd.h"

// The daemon's test mail: on an authorised connection, hands a test mail
// with the settings it carries to the server's mail client.
class OxServerTestEmailCmd : public OxTestEmailCmd
{
public:
    OxServerTestEmailCmd() = default;
    explicit OxServerTestEmailCmd(const OxTestEmailCmd& rOther) : OxTestEmailCmd(rOther) {}
    OxServerTestEmailCmd(const OxServerTestEmailCmd& rOther) = default;
    OxServerTestEmailCmd& operator=(const OxServerTestEmailCmd& rOther) = default;
    ~OxServerTestEmailCmd() override;

    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
};

#endif
