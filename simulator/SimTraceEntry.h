#ifndef SIMTRACEENTRY_H
#define SIMTRACEENTRY_H

#include <QByteArray>

// One command-sector transfer seen by the chip.
struct SimTraceEntry
{
    enum Kind { CommandWrite, ReplyRead };
    Kind What = CommandWrite;
    quint8 Area = 0;        // of a command
    quint8 Command = 0;
    quint16 Address = 0;
    quint16 Length = 0;
    bool bBadSignature = false;  // ignored by the chip
    bool bMixed = false;         // bytes set that the command does not use
    int Transferred = 0;         // bytes moved by this transfer
    QByteArray Sector;           // the whole command as received
};

#endif
