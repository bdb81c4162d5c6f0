#ifndef MAPENTRY_H
#define MAPENTRY_H

#include <QtGlobal>

#include "OxChipLimits.h"

// One entry of the chip's map table: eight 32-bit words in the host's order.
//
// word 0 VolStart: bits 31-28 volume id (for a bypass entry ORed with the
//        drive id), bits 27-0 start in units of 2^20 sectors
// word 1 VolEnd: bits 31-28 flags (8 Valid, 4 Bypassed), bits 27-0 end unit
// words 2-5 Partition 0-3: bits 31-28 drive id (15: none), 27-0 start unit
// word 6 PhysicalFlags: bits 3-0 drive utilization, 7-4 RAID type, two
//        status bits per partition (partition 0 in bits 15-14 ... 3 in 9-8)
// word 7 GlobalInfo: zero
class MapEntry
{
public:
    static constexpr quint32 kFlagValid = 8;
    static constexpr quint32 kFlagBypassed = 4;
    static constexpr int kNoDrive = 15;
    // The largest start or end a 28-bit field holds, in units of 2^20
    // sectors.
    static constexpr quint32 kMaxUnits = OX_CHIP_MAX_MAP_UNITS;
    enum RaidType { Raid0 = 0, Raid1 = 1, Raid10 = 2, Normal = 3 };

    MapEntry() { Clear(); }

    void Clear();
    // Flags 0, no drive at any position, every other bit 0.
    void MakeUnused();

    quint32 GetWord(int index) const { return aWords[index]; }
    void SetWord(int index, quint32 value) { aWords[index] = value; }

    int GetVolumeID() const;
    void SetVolumeID(int id);   // ORs into bits 31-28
    quint32 GetVolStart() const;
    void SetVolStart(quint32 units);
    quint32 GetVolEnd() const;
    void SetVolEnd(quint32 units);
    quint32 GetFlags() const;
    void SetFlags(quint32 flags);
    bool IsValid() const { return (GetFlags() & kFlagValid) != 0; }
    bool IsBypassed() const { return (GetFlags() & kFlagBypassed) != 0; }

    // Positions above 3 are taken as position 3.
    int GetDriveID(int position) const;
    void SetDriveID(int position, int driveId);
    quint32 GetPartitionStart(int position) const;
    void SetPartitionStart(int position, quint32 units);

    quint32 GetUtilization() const;
    // Utilization 12 reads as 2 partitions, 15 as 4, anything else as 1.
    int GetPartitionCount() const;
    // 1 partition is written 8, 2 as 12, 4 as 15, any other count as 8.
    void SetPartitionCount(int count);
    int GetRaidType() const;
    void SetRaidType(int type);
    // Partition statuses: 0 normal, 1 rebuilding, 2 busted. Codes 2 and 3
    // read as busted; busted is written 3.
    int GetPartitionStatus(int position) const;
    void SetPartitionStatus(int position, int status);

private:
    static int Position(int position) { return position < 0 ? 0 : (position > 3 ? 3 : position); }
    quint32 aWords[8];
};

#endif
