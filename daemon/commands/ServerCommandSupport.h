#ifndef SERVERCOMMANDSUPPORT_H
#define SERVERCOMMANDSUPPORT_H

#include <QString>

class OxServerConnex;

// What the daemon's commands share.

// Whether the connection has been authorised by a valid password check.
bool IsAuthorised(const OxServerConnex* pConnection);
// The answer to a client that needs the password for what it asked.
QString PasswordRequiredText();
// The client's address, as rows of the event log name who asked.
QString PeerAddressText(const OxServerConnex* pConnection);

#endif
