/*
 * Gives the text for a client's address that the daemon's commands write to the event log.
 */
#include "ServerCommandSupport.h"

#include "DaemonTranslation.h"
#include "OxServerConnex.h"

QString PeerAddressText(const OxServerConnex* pConnection)
{
    // A null connection gives the translated "an unknown client".
    return pConnection ? pConnection->GetPeerAddress().toString() : DaemonTr("an unknown client");
}
