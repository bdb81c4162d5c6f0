#ifndef SERVERCOMMANDSUPPORT_H
#define SERVERCOMMANDSUPPORT_H

#include <QString>

class OxServerConnex;

// What the daemon's commands share.

// Whether the connection has been authorised by a valid password check.
bool IsAuthorised(const OxServerConnex* pConnection);
// The answer to a client that needs the password for what it asked.
QString PasswordRequiredText();
// Who a client is, for the rows of the event log about what it did or
// asked for: its address, never anything it sent.
QString PeerText(const OxServerConnex* pConnection);

#endif
