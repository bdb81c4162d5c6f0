#ifndef SERVERCOMMANDSUPPORT_H
#define SERVERCOMMANDSUPPORT_H

#include <QString>

class OxCommand;
class OxServerConnex;

// What the daemon's commands share.

// Whether the connection has been authorised by a valid password check:
// the connection's own mark, which the server also goes by when it must
// make room for a newcomer.
bool IsAuthorised(const OxServerConnex* pConnection);
// The answer to a client that needs the password for what it asked.
QString PasswordRequiredText();
// The daemon's one password rule, which every command applies before it
// does anything: true, with the result text set to rText, when the command
// needs the password (OxCommand::NeedsPassword) and the connection has not
// given it; the command then answers ExecRestricted.
bool RefusedWithoutPassword(OxCommand& rCommand, const OxServerConnex* pConnection,
                            const QString& rText = PasswordRequiredText());
// The client's address, as rows of the event log name who asked.
QString PeerAddressText(const OxServerConnex* pConnection);

#endif
