/*
 * Builds and parses the 18-byte hot-spare table. Build lays the marker and up to kMaxEntries entry
 * bytes over zeros. Entries checks the marker through HasMarker and collects bytes up to the first
 * 0. EntryByte and DecodeEntry pack and unpack a single byte.
 */
#include "HotSpareTable.h"

namespace {
const char kMarker[] = "abcdefgh";
constexpr int kMarkerSize = 8;
}

quint8 HotSpareTable::EntryByte(int driveId, int volumeId)
{
    // Example: drive 1, volume 3 gives (2 * 16) + 3 = 0x23, which DecodeEntry turns back into 1
    // and 3; volume ids above 15 lose their upper bits.
    return quint8(((driveId + 1) * 16) + (volumeId & 15));
}

QByteArray HotSpareTable::Build(const QByteArray& rEntries)
{
    QByteArray table(kSize, '\0');
    table.replace(0, kMarkerSize, QByteArray(kMarker, kMarkerSize));
    const int n = qMin<int>(int(rEntries.size()), kMaxEntries);
    for (int i = 0; i < n; ++i)
        table[kMarkerSize + i] = rEntries[i];
    return table;
}

bool HotSpareTable::HasMarker(const QByteArray& rTable)
{
    return rTable.size() >= kMarkerSize && rTable.left(kMarkerSize) == QByteArray(kMarker, kMarkerSize);
}

QByteArray HotSpareTable::Entries(const QByteArray& rTable)
{
    QByteArray entries;
    if (!HasMarker(rTable))
        return entries;
    // A table holding a full set of entries has no closing 0, so kSize also ends the loop.
    for (int i = kMarkerSize; i < rTable.size() && i < kSize; ++i) {
        if (rTable[i] == '\0')
            break;
        entries.append(rTable[i]);
    }
    return entries;
}

bool HotSpareTable::DecodeEntry(quint8 entry, int& rDriveId, int& rVolumeId)
{
    if (entry >= 0x60 || (entry >> 4) == 0)
        return false;
    rDriveId = int(entry >> 4) - 1;
    rVolumeId = int(entry & 0x0F);
    return true;
}
