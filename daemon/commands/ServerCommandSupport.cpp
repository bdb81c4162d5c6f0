#include "ServerCommandSupport.h"

#include "DaemonTranslation.h"
#include "OxServerConnex.h"

bool IsAuthorised(const OxServerConnex* pConnection)
{
    return pConnection && pConnection->IsAuthenticated();
}

QString PasswordRequiredText()
{
    return DaemonTr("Restricted operation - a valid password must be supplied.");
}

QString PeerAddressText(const OxServerConnex* pConnection)
{
    return pConnection ? pConnection->GetPeerAddress().toString() : DaemonTr("an unknown client");
}
