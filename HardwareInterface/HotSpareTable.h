#ifndef HOTSPARETABLE_H
#define HOTSPARETABLE_H

#include <QByteArray>

#include "OxChipLimits.h"

// The hot-spare table in EEPROM bank 0, used as stored: the marker
// "abcdefgh", then up to ten entry bytes (bits 7-4 the hot-spare drive's
// id + 1, bits 3-0 the protected volume's id), ended by 0.
class HotSpareTable
{
public:
    static constexpr int kSize = 18;
    static constexpr int kMaxEntries = OX_CHIP_HOT_SPARE_ENTRIES;

    static quint8 EntryByte(int driveId, int volumeId);
    // The whole table for the given entry bytes (at most ten are kept).
    static QByteArray Build(const QByteArray& rEntries);
    static bool HasMarker(const QByteArray& rTable);
    // The entry bytes up to the first 0; empty without the marker.
    static QByteArray Entries(const QByteArray& rTable);
    // False for a byte that names no usable drive (0x60 and above, or an
    // upper half of 0); else the drive id and the volume id.
    static bool DecodeEntry(quint8 entry, int& rDriveId, int& rVolumeId);
};

#endif
