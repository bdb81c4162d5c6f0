#ifndef SIMDATASET_H
#define SIMDATASET_H

#include <QList>
#include <QString>

// Where a partition of the map lies: the slot, its first sector and its
// size in sectors.
struct SimPlace
{
    int iSlot = -1;
    quint64 uiStart = 0;
    quint64 uiSize = 0;

    bool operator==(const SimPlace& rOther) const
    {
        return iSlot == rOther.iSlot && uiStart == rOther.uiStart && uiSize == rOther.uiSize;
    }
};

// The data of one piece of a volume as the chip's map lays it out: a
// mirror pair, or the partitions of a volume without a mirror. Its id is
// made when the piece first appears in the map and is unique across the
// boxes of a folder ("<box file>:<n>"); it follows the piece through
// every later map that keeps one of its places, and goes when the map no
// longer holds any of them. Every host write raises its newest
// generation; 0 is a piece nothing was written to yet.
struct SimDataSet
{
    QString Id;
    int iVolumeId = -1;
    quint32 uiNewest = 0;
    QList<SimPlace> Places;
};

#endif
