#ifndef SIMLAYOUT_H
#define SIMLAYOUT_H

#include <QByteArray>
#include <QList>

#include "SimDataSet.h"

// The volumes of a map table as the chip uses them: each valid entry cut
// into its pieces (a mirror pair, or all the partitions of an entry
// without a mirror), each partition with its place and status.
class SimLayout
{
public:
    struct Half
    {
        int iEntry = -1;
        int iPosition = -1;
        SimPlace Place;
        int iStatus = 0;   // 0 normal, 1 rebuilding, 2 broken (the map's 3)
    };
    struct Piece
    {
        int iVolumeId = -1;
        bool bMirrored = false;
        QList<Half> Halves;
    };

    // The pieces of the map, in entry order.
    static QList<Piece> Pieces(const QByteArray& rChipMap);
    // Whether the piece keeps one of the places.
    static bool SharesPlace(const Piece& rPiece, const QList<SimPlace>& rPlaces);
    static QList<SimPlace> PlacesOf(const Piece& rPiece);
    // Sets the status bits of the partition at the position of the entry
    // (in the chip's byte order) to broken.
    static void MarkBroken(QByteArray& rChipMap, int iEntry, int iPosition);
    // The slot and first sector of the partition at the position of the
    // entry; false when the entry is not valid there.
    static bool PartitionAt(const QByteArray& rChipMap, int iEntry, int iPosition, int& rSlot, quint64& rStart);
};

#endif
