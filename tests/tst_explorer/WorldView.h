#ifndef WORLDVIEW_H
#define WORLDVIEW_H

#include <QList>
#include <QString>
#include <QStringList>

#include "SimBoxState.h"
#include "SimCodec.h"
#include "SimLayout.h"

// The truth of the boxes of one folder at one moment, as the simulator
// keeps it: each box's chip state (its live map, drive table and hot-spare
// table, its copy), the data sets of its map with their newest generations,
// what every drive holds (in a slot or in the folder's pool), and the log
// of what happened to the data. Box files are read without their lock: a
// save replaces a file whole, so a reading is always of one whole state.
class WorldView
{
public:
    struct Piece
    {
        SimLayout::Piece Layout;
        QString DataSet;          // empty when no data set follows it
        quint32 uiNewest = 0;
    };
    struct Box
    {
        QString Path;
        QString Serial;
        SimBoxState State;
        QList<Piece> Pieces;
        QStringList Recorded;     // the drive table's serial number for each slot
        QList<SimHotSpare> Spares;
    };
    // Where a drive is: a slot of a box, or the pool.
    struct Where
    {
        int iBox = -1;
        int iSlot = -1;
        quint32 uiDrive = 0;
        bool bFailed = false;
        quint64 uiStart = 0;      // of the stretch asked about
        bool InPool() const { return iBox < 0; }
    };

    QList<Box> Boxes;
    QList<SimDrive> Pool;

    // Reads the boxes (in the order given) and the pool of their folder.
    static bool Read(const QStringList& rBoxPaths, WorldView& rWorld, QString& rError);

    const SimDrive* DriveIn(int iBox, int iSlot) const;
    // The drive of that id wherever it is now, in a slot or in the pool.
    const SimDrive* Drive(quint32 uiId) const;
    // Whether the slot holds its halves' drive: present, and the one the
    // drive table records (any drive where it records none).
    bool HoldsItsDrive(int iBox, int iSlot) const;
    SimContent ContentAt(int iBox, int iSlot, quint64 uiStart) const;
    // The newest generation of the data set; 0 when no box's map holds it.
    quint32 Newest(const QString& rDataSet) const;
    bool IsLive(const QString& rDataSet) const;
    // Every drive, in a slot or in the pool, whose stretch holds the
    // generation of the data set whole.
    QList<Where> Holders(const QString& rDataSet, quint32 uiGeneration) const;
    // The slot of any box whose drive table records the serial number
    // (other than the one given); -1 box when none does.
    Where RecordedElsewhere(const QString& rSerial, int iBox, int iSlot) const;
    bool CopyRunning(int iBox) const;
    // "0@0/s0 1@0/s2" for each piece, and what each slot records and holds.
    QString Describe() const;
    // Everything the daemon may act on or change, but not a copy's progress.
    QByteArray Digest() const;
};

#endif
