#ifndef OXTCPTABLES_H
#define OXTCPTABLES_H

#include <QHostAddress>
#include <QString>
#include <QtGlobal>

#include <vector>

// The kernel's tables of TCP sockets as text (tcp and tcp6 in /proc/net):
// who owns one socket, where the kernel's socket diagnostics cannot be
// asked (a sandbox, a kernel without them). Each line names a socket by its
// two ends and gives the user that made it and its inode; a socket whose
// inode is 0 belongs to no process any more (a connection closing, or
// waiting out its last packets), and then names nobody.
//
// The files are read as they come, a piece at a time, and every line is
// taken as text that may be anything: a line too long, a field that is no
// number, a file cut short find nobody, never somebody else. A search
// stops at the first line that names the socket.
//
// Reading the tables costs time in proportion to the sockets on the
// computer (those of every network namespace, those closing included): a
// few microseconds each, so that one reading answers as many questions as
// are asked at the time (OwnersOf).
class OxTcpTables
{
public:
    // rDir: where the tables lie (DaemonTcpTablesDirectory).
    explicit OxTcpTables(const QString& rDir);

    // A socket by its two ends: its own and the far one.
    struct Socket
    {
        QHostAddress Own;
        quint16 uiOwnPort = 0;
        QHostAddress Far;
        quint16 uiFarPort = 0;
    };

    // Whether the tables can be read at all.
    bool IsReadable() const;
    // The owner of each socket, in order, as OwnerOf gives it, from one
    // reading of the tables.
    std::vector<qint64> OwnersOf(const std::vector<Socket>& rSockets) const;
    // The user id of the process that holds the socket at rOwn:uiOwnPort
    // connected to rFar:uiFarPort, or -1 when no line names it with an
    // owner. IPv4 addresses are found in either of their forms.
    qint64 OwnerOf(const QHostAddress& rOwn, quint16 uiOwnPort, const QHostAddress& rFar, quint16 uiFarPort) const;

private:
    QString Dir;
};

#endif
