// Writing a box's configuration into the chip: map table, hot-spare table
// and drive info table.
#include "HardwareInterface.h"

#include <QMutexLocker>

#include <functional>

#include "ChipMemoryMap.h"
#include "ChipWriteReport.h"
#include "DriveInfoTable.h"
#include "HotSpareTable.h"
#include "MapTable.h"
#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxUnits.h"

namespace {

// The entry bytes of the hot-spare table for the box's volumes.
QByteArray HotSpareEntriesOf(OxBox& rBox)
{
    // Gives one byte per volume whose hot-spare drive has an id from 0 to MAX_NUM_DRIVES - 1.
    // Volumes with no spare, or with an id outside that range, add nothing, so the byte count can
    // be lower than the volume count.
    QByteArray entries;
    for (quint32 i = 0; i < rBox.GetNumVolumes(); ++i) {
        OxLogicalVolume* pVolume = rBox.GetVolumeAt(i);
        OxPhysDrive* pSpare = pVolume->GetHotSpareDrive();
        if (pSpare && pSpare->GetID() >= 0 && pSpare->GetID() < int(MAX_NUM_DRIVES))
            entries.append(char(HotSpareTable::EntryByte(pSpare->GetID(), pVolume->GetID())));
    }
    return entries;
}

} // namespace

bool HardwareInterface::WriteConfiguration(OxBox& rBox, bool live, ChipWriteReport* pReport,
                                           const DriveRecords* pRecords)
{
    // When the caller passes no report, this local one takes the Add and Skip calls, so the steps
    // below never test pReport.
    ChipWriteReport unused;
    ChipWriteReport& rReport = pReport ? *pReport : unused;
    // Nothing is built or written unless the device is open.
    if (GetState() != DeviceOpen)
        return false;
    // The map table is built, and the hot-spare count checked, before any write, so a layout the
    // map cannot hold leaves the chip untouched.
    MapTable table(this);
    if (!BuildMapTable(&rBox, table))
        return false;
    // The hot-spare table holds ten entries; a configuration needing more
    // is refused before anything is written.
    if (HotSpareEntriesOf(rBox).size() > HotSpareTable::kMaxEntries)
        return false;
    // The tables one after the other; the first the chip does not take ends
    // the write, and the report keeps what it took before.
    const QString steps[] = {ChipWriteReport::MapTable(), ChipWriteReport::HotSpareTable(),
                             ChipWriteReport::DriveTable()};
    // Indexed in step with steps: the map table, then the hot-spare table, then the drive info
    // table.
    const std::function<bool()> writes[] = {
        [&]() { return table.Write(live); },
        [&]() { return WriteHotSpareTable(&rBox); },
        // A drive table the chip did not take would leave the new drives
        // unrecorded behind an install reported as done.
        [&]() {
            // With records, the drive table is read from the chip and merged. Without them, it is
            // built from the box with no drive to mount. Both paths pass the map table, so each
            // slot's bypass flag follows the map entry with the same index.
            return pRecords ? WriteDriveInfoTable(*pRecords, &table) : WriteDriveInfoTable(rBox, nullptr, false, &table);
        }};
    for (int i = 0; i < 3; ++i) {
        // The pieces a step wrote are the counter's growth across it. For example, 10 before and
        // 14 after is reported as 4.
        const quint64 uiBefore = GetPiecesWritten();
        const bool bDone = writes[i]();
        rReport.Add(steps[i], bDone, GetPiecesWritten() - uiBefore);
        // A failed step marks every later step as skipped. The restart is also marked skipped when
        // not live, because only that path restarts. Tables written before the failure stay in the
        // chip.
        if (!bDone) {
            for (int k = i + 1; k < 3; ++k)
                rReport.Skip(steps[k]);
            if (!live)
                rReport.Skip(ChipWriteReport::Restart());
            return false;
        }
    }
    // A live write applies the new map without a restart, and the report gets no restart entry.
    if (live) {
        ApplyMapTable();
        return true;
    }
    const bool bReset = ResetChip();
    // The restart is reported as one piece when it succeeds and none when it fails.
    rReport.Add(ChipWriteReport::Restart(), bReset, bReset ? 1 : 0);
    return bReset;
}

bool HardwareInterface::WriteConfiguration(OxBox* pBox, bool live, ChipWriteReport* pReport,
                                           const DriveRecords* pRecords)
{
    // A null box writes nothing and returns false.
    return pBox ? WriteConfiguration(*pBox, live, pReport, pRecords) : false;
}

bool HardwareInterface::BuildMapTable(OxBox* pBox, MapTable& rTable)
{
    // Cleared first, so no entry from an earlier build survives. If a build fails, the entries
    // filled before the failure stay in the table.
    rTable.Clear();
    if (!pBox)
        return false;
    // Map entries are filled in volume order, then partial-volume order. Volumes with 2 and 1
    // partial volumes fill entries 0, 1 and 2.
    quint32 next = 0;
    for (quint32 v = 0; v < pBox->GetNumVolumes(); ++v) {
        OxLogicalVolume* pVolume = pBox->GetVolumeAt(v);
        const quint32 count = pVolume->GetNumPartialVolumes();
        for (quint32 id = 0; id < count; ++id) {
            OxPartialVolume* pPartialVolume = pVolume->GetPartialVolume(int(id));
            // A missing partial volume, or one more than MapTable::kEntries holds, fails the whole
            // build.
            if (!pPartialVolume || next >= MapTable::kEntries)
                return false;
            if (!pPartialVolume->GetLogicalVolume())
                return false;
            const quint64 start = pPartialVolume->GetStartLBA();
            const quint64 end = pPartialVolume->GetEndLBA();
            // An end before the start would be stored as a huge volume.
            if (end < start)
                return false;
            MapEntry& e = *rTable.GetEntry(next++);
            // Each entry starts with every one of the four drive slots set to kNoDrive, so
            // positions the mode does not use stay empty.
            e.Clear();
            e.SetFlags(MapEntry::kFlagValid);
            e.SetVolumeID(pVolume->GetID());
            // Starts and ends are stored as SectorsToHalfGB of the sector numbers, cut to 32 bits.
            e.SetVolStart(quint32(SectorsToHalfGB(start)));
            e.SetVolEnd(quint32(SectorsToHalfGB(end)));
            for (int p = 0; p < 4; ++p)
                e.SetDriveID(p, MapEntry::kNoDrive);

            const quint32 mode = pPartialVolume->GetMode();
            int positions = int(pPartialVolume->GetNumPartitions());
            // Bypass and concat fill one position. RAID0, RAID1 and RAID10 fill as many positions
            // as the partial volume has partitions. Any other mode fails the build.
            switch (mode) {
            case OxPartialVolume::ModeBypass:
                e.SetFlags(MapEntry::kFlagValid | MapEntry::kFlagBypassed);
                positions = 1;
                break;
            case OxPartialVolume::ModeRAID0:
                e.SetRaidType(MapEntry::Raid0);
                e.SetPartitionCount(positions);
                break;
            case OxPartialVolume::ModeRAID1:
                e.SetRaidType(MapEntry::Raid1);
                e.SetPartitionCount(positions);
                break;
            case OxPartialVolume::ModeConcat:
                e.SetRaidType(MapEntry::Normal);
                e.SetPartitionCount(1);
                positions = 1;
                break;
            case OxPartialVolume::ModeRAID10:
                e.SetRaidType(MapEntry::Raid10);
                e.SetPartitionCount(positions);
                break;
            default:
                return false;
            }
            // Every position used needs a partition on a drive whose id is from 0 to
            // MAX_NUM_DRIVES - 1; a missing one fails the build.
            for (int p = 0; p < positions; ++p) {
                OxPhysPartition* pPartition = pPartialVolume->GetPartition(quint32(p));
                OxPhysDrive* pDrive = pPartition ? pPartition->GetDrive() : nullptr;
                if (!pDrive || pDrive->GetID() < 0 || pDrive->GetID() >= int(MAX_NUM_DRIVES))
                    return false;
                e.SetDriveID(p, pDrive->GetID());
                // A bypass entry carries the drive's id in place of the volume id, with a start of
                // 0.
                if (mode == OxPartialVolume::ModeBypass) {
                    e.SetVolumeID(pDrive->GetID());
                    e.SetPartitionStart(p, 0);
                } else {
                    e.SetPartitionStart(p, quint32(SectorsToHalfGB(pPartition->GetStartLBA())));
                }
                e.SetPartitionStatus(p, pPartition->GetStatus());
            }
        }
    }
    // A box with no partial volumes gives no table.
    if (next == 0)
        return false;
    // Entries past the last one filled are marked unused, up to MapTable::kEntries.
    for (quint32 i = next; i < MapTable::kEntries; ++i)
        rTable.GetEntry(i)->MakeUnused();
    return true;
}

bool HardwareInterface::WriteMapTable(OxBox* pBox)
{
    MapTable table(this);
    if (!BuildMapTable(pBox, table))
        return false;
    // Written live, with no ApplyMapTable and no restart here.
    return table.Write(true);
}

bool HardwareInterface::WriteHotSpareTable(OxBox* pBox)
{
    if (!pBox)
        return false;
    const QByteArray table = HotSpareTable::Build(HotSpareEntriesOf(*pBox));
    {
        // The handle is held only in this block, so it is released before CacheMutex is taken. A
        // write that returns fewer than HotSpareTable::kSize bytes counts as failed.
        HandleGuard handle(*this);
        if (!handle.IsOpen()
            || WriteMemory(table.constData(), quint32(table.size()), ChipMemoryMap::kHotSpareTable, MemoryEeprom0)
                   != HotSpareTable::kSize)
            return false;
    }
    // The cached hot-spare entries are cleared only after a complete write; a failed write leaves
    // them as they were.
    QMutexLocker cache(&CacheMutex);
    HotSpareEntries.clear();
    return true;
}

bool HardwareInterface::WriteDriveInfoTable(OxBox& rBox, OxPhysDrive* pMountedDrive, bool mount, const MapTable* pTable)
{
    DriveInfoTable info;
    // Slots that are empty, unplugged or without partitions get no entry from this loop.
    for (int slot = 0; slot < int(MAX_NUM_DRIVES); ++slot) {
        OxPhysDrive* pDrive = rBox.GetDrive(slot);
        if (!pDrive || !pDrive->IsPluggedIn() || pDrive->GetNumPartitions() == 0)
            continue;
        // Without a drive to mount every drive records itself; with one,
        // the others keep what the box expected in their slots.
        QString serial = pDrive->GetSerialNumber();
        // The serial is swapped for the expected one only when a drive to mount is given, this
        // drive is not that drive, and its serial differs.
        if (serial != pDrive->GetExpectedSerialNumber() && pMountedDrive && pDrive != pMountedDrive)
            serial = pDrive->GetExpectedSerialNumber();
        // The map entry looked up has the same index as the drive slot, and only its bypass flag
        // is used.
        const MapEntry* pEntry = pTable ? pTable->GetEntry(quint32(slot)) : nullptr;
        info.SetEntry(slot, serial, pDrive->GetModelName(), pEntry && pEntry->IsBypassed());
    }
    const QByteArray chip = info.ToChipBytes();
    {
        HandleGuard handle(*this);
        if (!handle.IsOpen()
            || WriteMemory(chip.constData(), quint32(chip.size()), ChipMemoryMap::kDriveInfoTable, MemoryEeprom0)
                   != DriveInfoTable::kSize)
            return false;
    }
    // The drive is mounted only after the table was fully written.
    if (mount && pMountedDrive)
        MountDrive(quint32(pMountedDrive->GetID()));
    return true;
}

bool HardwareInterface::WriteDriveInfoTable(OxBox* pBox, OxPhysDrive* pMountedDrive, bool mount, const MapTable* pTable)
{
    return pBox ? WriteDriveInfoTable(*pBox, pMountedDrive, mount, pTable) : false;
}

bool HardwareInterface::WriteDriveInfoTable(const DriveRecords& rRecords, const MapTable* pTable, QByteArray* pWas)
{
    // One handle covers both the read and the write.
    HandleGuard handle(*this);
    if (!handle.IsOpen())
        return false;
    // The entries kept go back byte for byte: the model of a drive that is
    // away is known only to the chip.
    QByteArray chip(DriveInfoTable::kSize, '\0');
    // A short read or an unparsable table fails before anything is written.
    if (ReadMemory(chip.data(), quint32(chip.size()), ChipMemoryMap::kDriveInfoTable, MemoryEeprom0)
        != DriveInfoTable::kSize)
        return false;
    DriveInfoTable info;
    if (!info.FromChipBytes(chip))
        return false;
    // pWas receives the chip's bytes as read, before any change. They can be written back with
    // WriteDriveInfoTable(const QByteArray&).
    if (pWas)
        *pWas = chip;
    // Records are taken by slot. A kept record leaves its slot as read, and an empty serial clears
    // it. Slots past the end of rRecords stay as read.
    for (int slot = 0; slot < int(rRecords.size()); ++slot) {
        const DriveRecord& rRecord = rRecords[size_t(slot)];
        if (rRecord.bKeep)
            continue;
        if (rRecord.Serial.isEmpty()) {
            info.ClearEntry(slot);
            continue;
        }
        const MapEntry* pEntry = pTable ? pTable->GetEntry(quint32(slot)) : nullptr;
        info.SetEntry(slot, rRecord.Serial, rRecord.Model, pEntry && pEntry->IsBypassed());
    }
    const QByteArray written = info.ToChipBytes();
    return WriteMemory(written.constData(), quint32(written.size()), ChipMemoryMap::kDriveInfoTable, MemoryEeprom0)
           == DriveInfoTable::kSize;
}

bool HardwareInterface::WriteDriveInfoTable(const QByteArray& rTable)
{
    // Only a table of exactly DriveInfoTable::kSize bytes is written.
    if (rTable.size() != DriveInfoTable::kSize)
        return false;
    HandleGuard handle(*this);
    return handle.IsOpen()
        && WriteMemory(rTable.constData(), quint32(rTable.size()), ChipMemoryMap::kDriveInfoTable, MemoryEeprom0)
               == DriveInfoTable::kSize;
}

bool HardwareInterface::ClearDriveInfoTable()
{
    // Every byte of the table is written as zero, and success needs all DriveInfoTable::kSize
    // bytes written.
    const QByteArray zeros(DriveInfoTable::kSize, '\0');
    HandleGuard handle(*this);
    return handle.IsOpen()
        && WriteMemory(zeros.constData(), quint32(zeros.size()), ChipMemoryMap::kDriveInfoTable, MemoryEeprom0)
               == DriveInfoTable::kSize;
}
