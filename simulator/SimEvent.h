#ifndef SIMEVENT_H
#define SIMEVENT_H

#include <QString>
#include <QStringList>

#include "SimExtent.h"

// One entry of a box's log of what happened to the data its drives hold:
// the host's writes, the halves the chip degraded, copies started and
// ended, mounts and drive tables written. Kept in the box file beside the
// chip's state, never in a memory area the host can read; a test reads it
// to learn what the chip did between two of its looks.
struct SimEvent
{
    enum Kind : quint8 {
        HostWrite = 1,        // Content: the generation written to DataSet
        HalfDegraded,         // the half in iSlot at uiStart could not be written: broken in the map
        CopyStarted,          // onto iSlot (drive uiDrive) at uiStart, which held Content; from the source
        CopyEnded,            // uiStatus the chip's code; Content what the destination holds now
        CopyOntoNewDrive,     // a running copy goes on onto the drive just put into its slot, which held Content
        Mounted,              // the mount command for iSlot, holding drive uiDrive
        DriveTableWritten,    // Serials: what the table records for each slot now
        TransferFailed,       // an injected fault failed a transfer (the host sees an I/O error)
        HostKilled            // an injected fault killed the host process at a transfer
    };

    quint64 uiSeq = 0;        // counts from 1 in each box
    qint64 iTimeMs = 0;
    quint8 uiKind = 0;
    int iSlot = -1;
    quint32 uiDrive = 0;
    quint64 uiStart = 0;
    SimContent Content;
    int iSourceSlot = -1;
    quint32 uiSourceDrive = 0;
    quint64 uiSourceStart = 0;
    SimContent SourceContent;
    quint64 uiOffset = 0;     // a copy's first sector past the start
    quint8 uiStatus = 0;
    QString DataSet;
    QStringList Serials;

    // One line for a person.
    QString Text() const;
};

#endif
