#ifndef SIMTRACEENTRY_H
#define SIMTRACEENTRY_H

#include <QByteArray>

// One command-sector transfer seen by the chip.
struct SimTraceEntry
{
    enum Kind { CommandWrite, ReplyRead };
    Kind eWhat = CommandWrite;
    quint8 uiArea = 0;      // of a command
    quint8 uiCommand = 0;
    quint16 uiAddress = 0;
    quint16 uiLength = 0;
    bool bBadSignature = false;  // ignored by the chip
    bool bMixed = false;         // bytes set that the command does not use
    int iTransferred = 0;        // bytes moved by this transfer
    QByteArray Sector;           // the whole command as received
};

#endif
