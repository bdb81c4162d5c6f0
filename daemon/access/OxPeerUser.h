#ifndef OXPEERUSER_H
#define OXPEERUSER_H

#include <QHostAddress>
#include <QString>
#include <QtGlobal>

#include "OxTcpTables.h"

// Which user of this computer holds the other end of a TCP connection whose
// both ends are here. The kernel knows the owner of every socket and tells
// it through its socket-diagnostics interface (netlink), asked for exactly
// the one socket; where that cannot be asked (a sandbox, a kernel without
// it), its tables of TCP sockets tell the same (OxTcpTables), at a cost
// that grows with the sockets on the computer; where neither can be read,
// nobody can be told.
//
// A socket that its process has closed already has no owner any more (the
// kernel then names root, or nobody): such an answer is no answer.
//
// The lookup names the user that made the socket: a forwarder run by root
// makes every client behind it root.
class OxPeerUser
{
public:
    enum Way { SocketDiagnostics, TcpTables, NoWay };

    // Finds the way this computer can be asked; rTablesDir: where its
    // tables of TCP sockets lie (DaemonTcpTablesDirectory).
    explicit OxPeerUser(const QString& rTablesDir);

    Way GetWay() const { return eWay; }
    // The user id of the process that holds the socket at rPeer:uiPeerPort
    // connected to rLocal:uiLocalPort (this end), or -1 when it cannot be
    // told (no such socket, no owner, no way).
    qint64 Of(const QHostAddress& rPeer, quint16 uiPeerPort, const QHostAddress& rLocal, quint16 uiLocalPort) const;

private:
    static bool HasSocketDiagnostics();
    static qint64 FromSocketDiagnostics(const QHostAddress& rPeer, quint16 uiPeerPort, const QHostAddress& rLocal,
                                        quint16 uiLocalPort);

    OxTcpTables Tables;
    Way eWay;
};

#endif
