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

QString PeerText(const OxServerConnex* pConnection)
{
    if (!pConnection || pConnection->GetPeerAddress().isNull())
        return DaemonTr("an unknown client");
    return pConnection->GetPeerAddress().toString();
}
