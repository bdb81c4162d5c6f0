/*
 * Reads the chip's map table into pieces of volumes and edits its entries in place. Pieces cuts
 * each valid entry into pieces by its RAID type. Each half keeps its entry index and position, so
 * that MarkBroken and PartitionAt can reach the same partition in the raw bytes. PlacesOf and
 * SharesPlace compare places by slot, start and size together.
 */
#include "SimLayout.h"

#include "SimCodec.h"
#include "SimConstants.h"

namespace {

// Sectors per unit of the map: starts and ends in the table are counted in these.
constexpr quint64 kUnit = 1ull << 20;

// The number of partitions an entry spreads over, from its utilization code: 12 gives 2, 15 gives
// 4, any other code 1.
int PartitionCount(int utilization)
{
    if (utilization == 12)
        return 2;
    if (utilization == 15)
        return 4;
    return 1;
}

} // namespace

QList<SimLayout::Piece> SimLayout::Pieces(const QByteArray& rChipMap)
{
    QList<Piece> pieces;
    const QList<SimMapEntry> entries = SimCodec::DecodeMapTable(rChipMap);
    // i counts skipped entries too, so Half::iEntry stays the entry's index in the table.
    for (int i = 0; i < entries.size(); ++i) {
        const SimMapEntry& e = entries[i];
        if (!e.bValid)
            continue;
        // The end unit is inclusive: units 0 to 3 give 4 * 2^20 sectors.
        const quint64 size = (quint64(e.uiEndUnits) - quint64(e.uiStartUnits) + 1) * kUnit;
        auto half = [&](int position, quint64 partitionSize) {
            Half h;
            h.iEntry = i;
            h.iPosition = position;
            h.Place.iSlot = e.aDriveId[position];
            h.Place.uiStart = e.bBypassed ? 0 : quint64(e.aPartitionStart[position]) * kUnit;
            h.Place.uiSize = partitionSize;
            // Map status 0 and 1 pass through; every other value is taken as broken.
            h.iStatus = e.aPartitionStatus[position] == 0 ? 0 : e.aPartitionStatus[position] == 1 ? 1 : 2;
            return h;
        };
        if (e.bBypassed) {
            Piece p;
            p.iVolumeId = e.iVolumeId;
            // The whole drive; its size is the drive's.
            p.Halves.append(half(0, 0));
            pieces.append(p);
            continue;
        }
        switch (e.iRaidType) {
        case 1: {   // a mirror of the entry's partitions
            Piece p;
            p.iVolumeId = e.iVolumeId;
            p.bMirrored = true;
            for (int k = 0; k < PartitionCount(e.iUtilization); ++k)
                p.Halves.append(half(k, size));
            pieces.append(p);
            break;
        }
        // Positions 0 and 1 form the first pair, and 2 and 3 the second; an entry of 8 units gives
        // each half 4 units.
        case 2:     // two mirror pairs of half the size each
            for (int pair = 0; pair < 2; ++pair) {
                Piece p;
                p.iVolumeId = e.iVolumeId;
                p.bMirrored = true;
                p.Halves.append(half(2 * pair, size / 2));
                p.Halves.append(half(2 * pair + 1, size / 2));
                pieces.append(p);
            }
            break;
        case 0: {   // stripes
            Piece p;
            p.iVolumeId = e.iVolumeId;
            const int count = PartitionCount(e.iUtilization);
            // Each stripe gets an equal share: 8 units over 4 partitions give 2 units each.
            for (int k = 0; k < count; ++k)
                p.Halves.append(half(k, size / quint64(count)));
            pieces.append(p);
            break;
        }
        case 3: {
            Piece p;
            p.iVolumeId = e.iVolumeId;
            p.Halves.append(half(0, size));
            pieces.append(p);
            break;
        }
        default:
            break;
        }
    }
    // A partition on no drive (15) holds nothing.
    for (Piece& rPiece : pieces) {
        // Walking backwards keeps removeAt from skipping the half after a removed one; a piece
        // left without halves stays in the list.
        for (int h = rPiece.Halves.size() - 1; h >= 0; --h)
            if (rPiece.Halves[h].Place.iSlot < 0 || rPiece.Halves[h].Place.iSlot >= Sim::kSlots)
                rPiece.Halves.removeAt(h);
    }
    return pieces;
}

QList<SimPlace> SimLayout::PlacesOf(const Piece& rPiece)
{
    QList<SimPlace> places;
    for (const Half& rHalf : rPiece.Halves)
        places.append(rHalf.Place);
    return places;
}

bool SimLayout::SharesPlace(const Piece& rPiece, const QList<SimPlace>& rPlaces)
{
    for (const Half& rHalf : rPiece.Halves)
        if (rPlaces.contains(rHalf.Place))
            return true;
    return false;
}

void SimLayout::MarkBroken(QByteArray& rChipMap, int iEntry, int iPosition)
{
    // An entry out of range or a position outside 0 to 3 leaves the map as it is; the entry needs
    // all of its 32 bytes inside the map.
    if (iEntry < 0 || (iEntry + 1) * 32 > rChipMap.size() || iPosition < 0 || iPosition > 3)
        return;
    uchar* p = reinterpret_cast<uchar*>(rChipMap.data()) + 32 * iEntry + 4 * 6;
    // Each position has two status bits, from bits 14 and 15 for position 0 down to bits 8 and 9
    // for position 3. OR-ing in 3 sets both bits and keeps the others, so marking twice changes
    // nothing more.
    const quint32 flags = SimCodec::ChipWord(p) | (3u << (14 - 2 * iPosition));
    SimCodec::PutChipWord(p, flags);
}

bool SimLayout::PartitionAt(const QByteArray& rChipMap, int iEntry, int iPosition, int& rSlot, quint64& rStart)
{
    if (iEntry < 0 || (iEntry + 1) * 32 > rChipMap.size() || iPosition < 0 || iPosition > 3)
        return false;
    const SimMapEntry e =
        SimCodec::DecodeMapEntry(reinterpret_cast<const uchar*>(rChipMap.constData()) + 32 * iEntry);
    // On false the outputs are left as they were; the slot is not checked against the slot count
    // here.
    if (!e.bValid)
        return false;
    rSlot = e.aDriveId[iPosition];
    rStart = e.bBypassed ? 0 : quint64(e.aPartitionStart[iPosition]) * kUnit;
    return true;
}
