#ifndef OXSERVERPASSWORDINFOCMD_H
#define OXSERVERPASSWORDINFOCMD_H

#include "OxPasswordInfoCmd.h"

// The daemon's password command: a valid check authorises its connection
// for the rest of its life; a change needs an authorised connection. The
// daemon's server runs a check's hashing off the serving thread and answers
// when it is done (OxDaemonServer::CheckPassword), or at once, unhashed, while
// checks from the client's computer are paused. While no password is set,
// the built-in one is taken only from the computer the daemon runs on.
class OxServerPasswordInfoCmd : public OxPasswordInfoCmd
{
public:
    OxServerPasswordInfoCmd() = default;
    explicit OxServerPasswordInfoCmd(const OxPasswordInfoCmd& rOther) : OxPasswordInfoCmd(rOther) {}
    OxServerPasswordInfoCmd(const OxServerPasswordInfoCmd& rOther) = default;
    OxServerPasswordInfoCmd& operator=(const OxServerPasswordInfoCmd& rOther) = default;
    ~OxServerPasswordInfoCmd() override;

    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;

    // Sets the answer to a check with the outcome (1 valid, 0 invalid, -1
    // lookup failure); a valid check authorises pConnection.
    ExecResult Conclude(int iCheck, OxServerConnex* pConnection);
    // Sets the answer to the built-in password asked for from elsewhere.
    ExecResult RefuseBuiltIn();
    // Sets the answer to a check that is not run: checks from the client's
    // computer are paused for iMilliseconds after repeated failures.
    ExecResult RefusePaused(qint64 iMilliseconds);
};

#endif
