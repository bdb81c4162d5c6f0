#include "OxServerPasswordInfoCmd.h"

#include "DaemonTranslation.h"
#include "OxAssert.h"
#include "OxDaemon.h"
#include "OxPasswordHash.h"
#include "OxServerConnex.h"
#include "ServerCommandSupport.h"

namespace {

constexpr int kMinPasswordLength = 5;

} // namespace

OxServerPasswordInfoCmd::~OxServerPasswordInfoCmd() = default;

OxCommand::ExecResult OxServerPasswordInfoCmd::ServerSideExecute(OxServerConnex* pConnection)
{
    OX_ASSERT(pDaemon != 0);
    const QString password = GetPassword();
    if (!GetChangePassword()) {
        const int check = pDaemon->CheckPassword(password);
        if (check < 0) {
            SetExecInfo(DaemonTr("Password lookup failure."));
            return ExecFailed;
        }
        if (check == 0) {
            SetExecInfo(DaemonTr("Invalid password supplied."));
            return ExecRestricted;
        }
        if (pConnection)
            pConnection->SetAuthenticated(true);
        SetExecInfo(DaemonTr("Valid password supplied."));
        return ExecSuccess;
    }
    if (!IsAuthorised(pConnection)) {
        SetExecInfo(DaemonTr("User must be authenticated before password can be changed."));
        return ExecRestricted;
    }
    // Counted as it will be stored, without blanks and line feeds.
    if (OxPasswordHash::WithoutBlanks(password).size() < kMinPasswordLength) {
        SetExecInfo(DaemonTr("Invalid password - not enough characters."));
        return ExecRestricted;
    }
    if (!pDaemon->SetPassword(password)) {
        SetExecInfo(DaemonTr("Password storage failure."));
        return ExecFailed;
    }
    SetExecInfo(DaemonTr("Password changed."));
    return ExecSuccess;
}
