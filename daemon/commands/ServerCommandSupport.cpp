/*
 * Shared checks for daemon commands. Authorisation is the connection's authenticated mark, and a
 * null connection is never authorised, so RefusedWithoutPassword refuses it whenever the command
 * needs the password.
 */
#include "ServerCommandSupport.h"

#include "DaemonTranslation.h"
#include "OxCommand.h"
#include "OxServerConnex.h"

bool IsAuthorised(const OxServerConnex* pConnection)
{
    return pConnection && pConnection->IsAuthenticated();
}

QString PasswordRequiredText()
{
    return DaemonTr("Restricted operation - a valid password must be supplied.");
}

bool RefusedWithoutPassword(OxCommand& rCommand, const OxServerConnex* pConnection, const QString& rText)
{
    if (!rCommand.NeedsPassword() || IsAuthorised(pConnection))
        return false;
    rCommand.SetExecInfo(rText);
    return true;
}

QString PeerAddressText(const OxServerConnex* pConnection)
{
    return pConnection ? pConnection->GetPeerAddress().toString() : DaemonTr("an unknown client");
}
