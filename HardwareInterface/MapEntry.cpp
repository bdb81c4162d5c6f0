/*
 * Reads and writes the fields of one map-table entry as bit ranges of its eight words. Each setter
 * masks its value and keeps the word's other bits, except SetVolumeID, which ORs. Partition
 * positions are clamped to 0-3 by Position before they index words 2-5 or the status bits of word
 * 6.
 */
#include "MapEntry.h"

#include "OxPhysPartition.h"

namespace {
// The largest unit count doubles as the mask of every start and end field.
constexpr quint32 kUnitsMask = MapEntry::kMaxUnits;
}

void MapEntry::Clear()
{
    for (quint32& w : aWords)
        w = 0;
}

void MapEntry::MakeUnused()
{
    Clear();
    // Drive id 15 at every position marks each partition slot empty; the flags stay 0, so IsValid
    // is false.
    for (int i = 0; i < 4; ++i)
        SetDriveID(i, kNoDrive);
}

int MapEntry::GetVolumeID() const
{
    return int(aWords[0] >> 28);
}

void MapEntry::SetVolumeID(int id)
{
    // ORs without clearing, so a second call merges ids: 3 and then 4 leaves 7.
    aWords[0] |= (quint32(id) & 0xF) << 28;
}

quint32 MapEntry::GetVolStart() const
{
    return aWords[0] & kUnitsMask;
}

void MapEntry::SetVolStart(quint32 units)
{
    aWords[0] = (aWords[0] & ~kUnitsMask) | (units & kUnitsMask);
}

quint32 MapEntry::GetVolEnd() const
{
    return aWords[1] & kUnitsMask;
}

void MapEntry::SetVolEnd(quint32 units)
{
    aWords[1] = (aWords[1] & ~kUnitsMask) | (units & kUnitsMask);
}

quint32 MapEntry::GetFlags() const
{
    return aWords[1] >> 28;
}

void MapEntry::SetFlags(quint32 flags)
{
    // Only the Valid and Bypassed bits survive: SetFlags(9) stores 8, and the unit bits of word 1
    // are kept.
    aWords[1] = (aWords[1] & kUnitsMask) | ((flags & 0xC) << 28);
}

int MapEntry::GetDriveID(int position) const
{
    return int(aWords[2 + Position(position)] >> 28);
}

void MapEntry::SetDriveID(int position, int driveId)
{
    quint32& w = aWords[2 + Position(position)];
    w = (w & kUnitsMask) | ((quint32(driveId) & 0xF) << 28);
}

quint32 MapEntry::GetPartitionStart(int position) const
{
    return aWords[2 + Position(position)] & kUnitsMask;
}

void MapEntry::SetPartitionStart(int position, quint32 units)
{
    quint32& w = aWords[2 + Position(position)];
    w = (w & ~kUnitsMask) | (units & kUnitsMask);
}

quint32 MapEntry::GetUtilization() const
{
    return aWords[6] & 0xF;
}

int MapEntry::GetPartitionCount() const
{
    switch (GetUtilization()) {
    case 12: return 2;
    case 15: return 4;
    default: return 1;
    }
}

void MapEntry::SetPartitionCount(int count)
{
    // A count of 3 is written as 8 and reads back as 1.
    const quint32 code = count == 2 ? 12 : (count == 4 ? 15 : 8);
    aWords[6] = (aWords[6] & ~quint32(0xF)) | code;
}

int MapEntry::GetRaidType() const
{
    return int((aWords[6] >> 4) & 0xF);
}

void MapEntry::SetRaidType(int type)
{
    aWords[6] = (aWords[6] & ~quint32(0xF0)) | ((quint32(type) & 0xF) << 4);
}

int MapEntry::GetPartitionStatus(int position) const
{
    // Position 0 gives shift 14 (bits 15-14); position 3 gives shift 8 (bits 9-8).
    const int shift = 14 - 2 * Position(position);
    // The chip's codes: 0 normal, 1 rebuilding, 2 and 3 busted.
    const quint32 code = (aWords[6] >> shift) & 3;
    if (code == 0)
        return OxPhysPartition::Normal;
    return code == 1 ? OxPhysPartition::Rebuilding : OxPhysPartition::Broken;
}

void MapEntry::SetPartitionStatus(int position, int status)
{
    const int shift = 14 - 2 * Position(position);
    const quint32 code =
        status == OxPhysPartition::Normal ? 0 : (status == OxPhysPartition::Rebuilding ? 1 : 3);
    aWords[6] = (aWords[6] & ~(quint32(3) << shift)) | (code << shift);
}
