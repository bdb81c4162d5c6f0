#ifndef OXPEERUSER_H
#define OXPEERUSER_H

#include <QHostAddress>
#include <QtGlobal>

// Which user of this computer holds the other end of a TCP connection whose
// both ends are here: the kernel knows the owner of every socket and tells
// it through its socket-diagnostics interface (netlink), asked for exactly
// the one socket.
//
// A socket that its process has closed already has no owner any more (the
// kernel then names root): such an answer is no answer.
//
// The lookup names the user that made the socket: a forwarder run by root
// makes every client behind it root.
class OxPeerUser
{
public:
    // Whether the interface can be asked at all on this computer (a sandbox
    // or a kernel without it refuses the socket).
    static bool IsAvailable();

    // The user id of the process that holds the socket at rPeer:uiPeerPort
    // connected to rLocal:uiLocalPort (this end), or -1 when the kernel
    // cannot tell (no such socket, no owner, no interface).
    static qint64 Of(const QHostAddress& rPeer, quint16 uiPeerPort, const QHostAddress& rLocal,
                     quint16 uiLocalPort);
};

#endif
