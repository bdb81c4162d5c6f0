#ifndef OXSERVERPASSWORDINFOCMD_H
#define OXSERVERPASSWORDINFOCMD_H

#include "OxPasswordInfoCmd.h"
#include "OxPasswordThrottle.h"

// The daemon's password command: a valid check authorises its connection
// for the rest of its life; a change needs an authorised connection and is
// on record in the event log. Every check goes through the daemon's server
// (OxDaemonServer::CheckPassword), which runs its hashing off the serving
// thread and answers when it is done, or at once, unhashed, while checks
// from its source are paused; without that server nothing checks it.
class OxServerPasswordInfoCmd : public OxPasswordInfoCmd
{
public:
    OxServerPasswordInfoCmd() = default;
    explicit OxServerPasswordInfoCmd(const OxPasswordInfoCmd& rOther) : OxPasswordInfoCmd(rOther) {}
    OxServerPasswordInfoCmd(const OxServerPasswordInfoCmd& rOther) = default;
    OxServerPasswordInfoCmd& operator=(const OxServerPasswordInfoCmd& rOther) = default;
    ~OxServerPasswordInfoCmd() override;

    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
    ExecResult RefuseWithoutPassword(OxServerConnex* pConnection) override;

    // Sets the answer to a check with the outcome (1 valid, 0 invalid, -1
    // lookup failure, whose reason, when known, follows the answer's text);
    // a valid check authorises pConnection.
    ExecResult Conclude(int iCheck, OxServerConnex* pConnection, const QString& rFailure = QString());
    // Sets the answer to the built-in password asked for from elsewhere.
    ExecResult RefuseBuiltIn();
    // Sets the answer to a check that is not run because the line's
    // failures pause it for iMilliseconds; the text says whose failures
    // they are (bLocal: the source is a user of this computer), and the
    // answer when the check may be sent again (RetryAfter).
    ExecResult RefusePaused(qint64 iMilliseconds, OxPasswordThrottle::Line eLine, bool bLocal);
    // The same for a check turned away because too many of the source's
    // checks wait already.
    ExecResult RefuseBusy(qint64 iMilliseconds, bool bLocal);
    // The same for a check turned away because too many checks of all
    // sources wait to be hashed: nobody's doing, so nobody's failure.
    ExecResult RefuseQueueFull(qint64 iMilliseconds);
    // The same for a check that nobody could be answered for.
    ExecResult RefuseUnchecked();
};

#endif
