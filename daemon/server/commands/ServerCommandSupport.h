#ifndef SERVERCOMMANDSUPPORT_H
#define SERVERCOMMANDSUPPORT_H

#include <QString>

class OxServerConnex;

// What the daemon's commands share.

// The client's address, as rows of the event log name who asked.
QString PeerAddressText(const OxServerConnex* pConnection);

#endif
