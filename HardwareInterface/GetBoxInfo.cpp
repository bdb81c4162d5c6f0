// Reading a box from the chip into the object model.
#include "HardwareInterface.h"

#include <QMutexLocker>

#include <cstring>
#include <iostream>
#include <memory>

#include "ChipMemoryMap.h"
#include "DriveInfoTable.h"
#include "HardwareGlobals.h"
#include "HotSpareTable.h"
#include "MapTable.h"
#include "Misc.h"
#include "OxBox.h"
#include "OxByteOrder.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxUnits.h"

namespace {

constexpr int kSlots = 5;

QString TextAt(const char* p, int maxLength)
{
    int n = 0;
    while (n < maxLength && p[n] != '\0')
        ++n;
    return QString::fromLatin1(p, n);
}

quint64 LittleEndian(const unsigned char* p, int bytes)
{
    quint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Sectors each partition of a map entry covers, and how many partitions
// it has; false for an unknown RAID type.
bool PartitionShape(const MapEntry& rEntry, quint64 size, int& rCount, quint64& rPartitionSize, quint32& rMode)
{
    switch (rEntry.GetRaidType()) {
    case MapEntry::Normal:
        rMode = OxPartialVolume::ModeConcat;
        rCount = 1;
        rPartitionSize = size;
        return true;
    case MapEntry::Raid0:
        rMode = OxPartialVolume::ModeRAID0;
        rCount = rEntry.GetPartitionCount();
        rPartitionSize = size / quint64(rCount);
        return true;
    case MapEntry::Raid1:
        rMode = OxPartialVolume::ModeRAID1;
        rCount = rEntry.GetPartitionCount();
        rPartitionSize = size;
        return true;
    case MapEntry::Raid10:
        rMode = OxPartialVolume::ModeRAID10;
        rCount = 4;
        rPartitionSize = size / 2;
        return true;
    default:
        return false;
    }
}

// A map table the chip returns is only taken when every valid entry is
// possible for this box: drive ids of real slots, an end not before the
// start, and partitions that lie on their drives. Anything else is treated
// as a failed read, so that it can never be written back over the stored
// tables.
bool IsPossibleMapTable(const MapTable& rTable, OxBox& rBox)
{
    for (quint32 i = 0; i < MapTable::kEntries; ++i) {
        const MapEntry& e = *rTable.GetEntry(i);
        if (!e.IsValid())
            continue;
        if (e.IsBypassed()) {
            if (e.GetVolumeID() >= kSlots)
                return false;
            continue;
        }
        if (e.GetVolEnd() < e.GetVolStart())
            return false;
        const quint64 size = HalfGBToSectors(e.GetVolEnd() - e.GetVolStart()) + OX_LAYOUT_UNIT;
        int count = 0;
        quint64 partitionSize = 0;
        quint32 mode = 0;
        if (!PartitionShape(e, size, count, partitionSize, mode))
            continue;   // left without partitions, as for any unknown type
        for (int p = 0; p < count; ++p) {
            const int drive = e.GetDriveID(p);
            if (drive >= kSlots)
                return false;
            const OxPhysDrive* pDrive = rBox.GetDrive(drive);
            if (pDrive && pDrive->IsPluggedIn() && pDrive->GetActualCapacity() > 0
                && HalfGBToSectors(e.GetPartitionStart(p)) + partitionSize > pDrive->GetActualCapacity())
                return false;
        }
    }
    return true;
}

} // namespace

OxBox* HardwareInterface::GetBoxInfo()
{
    if (GetState() != DeviceOpen)
        return nullptr;
    std::unique_ptr<OxBox> box(OxObjectFactory::GetFactory()->CreateBox());
    box->SetID(GetDriveNumber());

    box->SetICRevisionNum(GetICRevision());
    if (GetState() == DeviceFailed)
        return nullptr;
    box->SetMicrocodeVersion0(GetMicrocodeVersion(0));
    box->SetMicrocodeVersion1(GetMicrocodeVersion(1));

    // The chip is asked on the first reading and every sixth after it.
    if (uiEnvironmentCountdown > 0) {
        box->SetSystemFanSpeedOK(IsSystemFanSpeedOK());
        box->SetPowerSupplyFanSpeedOK(IsPowerSupplyFanSpeedOK());
        box->SetTemperature(GetTemperature());
        --uiEnvironmentCountdown;
    } else {
        bool systemFanOK = true, powerSupplyFanOK = true;
        int temperature = 0;
        if (ReadEnvironment(systemFanOK, powerSupplyFanOK, temperature)) {
            box->SetSystemFanSpeedOK(systemFanOK);
            box->SetPowerSupplyFanSpeedOK(powerSupplyFanOK);
            box->SetTemperature(temperature);
            int none = -999999;
            iTemperature.compare_exchange_strong(none, temperature);
        }
        uiEnvironmentCountdown = 5;
    }
    if (GetState() == DeviceFailed)
        return nullptr;

    box->SetSerialNumber(GetSerialNumber());
    if (GetState() == DeviceFailed)
        return nullptr;

    if (!ReadDrives(*box) || !ReadVolumes(*box) || !ReadHotSpares(*box))
        return nullptr;
    GetRebuildProgress(box.get());
    return box.release();
}

bool HardwareInterface::ReadDrives(OxBox& rBox)
{
    using namespace ChipMemoryMap;
    if (GetState() != DeviceOpen)
        return false;
    unsigned char presence[4] = {0, 0, 0, 0};
    ReopenDevice();
    int n = ReadMemory(reinterpret_cast<char*>(presence), 4, kDrivePresence, MemoryData);
    CloseDeviceHandle();
    if (n < 4)
        return false;
    if (GetVerboseFlag())
        std::cout << ": Status = " << QString::number(presence[1], 16).toStdString() << std::endl;

    unsigned char records[kSlots * kDriveStatusRecordSize];
    ReopenDevice();
    n = ReadMemory(reinterpret_cast<char*>(records), sizeof(records), kDriveStatusRecords, MemoryData);
    CloseDeviceHandle();
    if (n < int(sizeof(records)))
        return false;

    for (int slot = 0; slot < kSlots; ++slot) {
        OxPhysDrive* pDrive = OxObjectFactory::GetFactory()->CreatePhysDrive();
        pDrive->SetID(slot);
        rBox.AddDrive(pDrive);
        const bool present = (presence[1] >> slot) & 1;
        pDrive->SetReadyForAction(present);
        pDrive->SetPluggedIn(present);
        if (!present && (records[slot * kDriveStatusRecordSize + 2] & 0x0A))
            pDrive->SetPluggedIn(true);
    }

    for (int slot = 0; slot < kSlots; ++slot) {
        OxPhysDrive* pDrive = rBox.GetDrive(slot);
        if (!pDrive->IsPluggedIn())
            continue;
        unsigned char capacity[kDriveCapacitySize];
        ReopenDevice();
        if (ReadMemory(reinterpret_cast<char*>(capacity), sizeof(capacity), kDriveCapacity + kDriveStride * slot,
                       MemoryData) != int(sizeof(capacity)))
            std::memset(capacity, 0, sizeof(capacity));
        CloseDeviceHandle();
        // Word 83 bit 10: 48-bit addressing, with the count in words 100-103.
        const quint64 sectors = (capacity[47] & 4) ? LittleEndian(capacity + 80, 8) : LittleEndian(capacity, 4);
        pDrive->SetActualCapacity(sectors);
        pDrive->SetCapacity(sectors & ~(OX_LAYOUT_UNIT - 1));
    }

    ReopenDevice();
    for (int slot = 0; slot < kSlots; ++slot) {
        OxPhysDrive* pDrive = rBox.GetDrive(slot);
        if (!pDrive->IsPluggedIn()) {
            pDrive->SetSerialNumber(QString());
            pDrive->SetModelName(QString());
            continue;
        }
        char identity[kDriveIdentitySize];
        if (ReadMemory(identity, sizeof(identity), kDriveIdentity + kDriveStride * slot, MemoryData) < 1)
            continue;
        SwapBuffer16(identity, sizeof(identity));
        pDrive->SetSerialNumber(TextAt(identity, 20));
        pDrive->SetModelName(TextAt(identity + 34, 40));
    }
    CloseDeviceHandle();
    return ReadDriveInfoTable(rBox);
}

bool HardwareInterface::ReadDriveInfoTable(OxBox& rBox)
{
    QByteArray chip(DriveInfoTable::kSize, '\0');
    ReopenDevice();
    const int n = ReadMemory(chip.data(), quint32(chip.size()), ChipMemoryMap::kDriveInfoTable, MemoryEeprom0);
    CloseDeviceHandle();
    DriveInfoTable table;
    if (n != DriveInfoTable::kSize || !table.FromChipBytes(chip))
        return false;
    if (rBox.GetNumDrives() > quint32(kSlots))
        return false;
    for (int slot = 0; slot < kSlots; ++slot) {
        OxPhysDrive* pDrive = rBox.GetDrive(slot);
        if (!pDrive)
            continue;
        QString expected = table.GetSerial(slot);
        if (expected.isEmpty())
            expected = pDrive->GetSerialNumber();
        pDrive->SetExpectedSerialNumber(expected);
    }
    return true;
}

bool HardwareInterface::ReadVolumes(OxBox& rBox)
{
    if (GetState() != DeviceOpen)
        return false;
    MapTable table(this);
    if (!table.Read() || !IsPossibleMapTable(table, rBox))
        return false;
    for (quint32 i = 0; i < MapTable::kEntries; ++i) {
        const MapEntry& e = *table.GetEntry(i);
        if (!e.IsValid())
            continue;
        if (e.IsBypassed())
            ProcessBypassEntry(rBox, e);
        else
            ProcessValidPartialVolume(rBox, e);
    }
    return true;
}

bool HardwareInterface::ProcessBypassEntry(OxBox& rBox, const MapEntry& rEntry)
{
    const int drive = rEntry.GetVolumeID();
    OxPhysDrive* pDrive = rBox.GetDrive(drive);
    if (drive >= kSlots || !pDrive)
        return false;
    OxLogicalVolume* pVolume = FindOrCreateLogicalVolume(&rBox, drive);
    OxPartialVolume* pPartialVolume = OxObjectFactory::GetFactory()->CreatePartialVolume();
    pPartialVolume->SetID(int(pVolume->GetNumPartialVolumes()));
    pPartialVolume->SetMode(OxPartialVolume::ModeBypass);
    pVolume->AddPartialVolume(pPartialVolume);
    OxPhysPartition* pPartition = FindOrCreatePartition(pPartialVolume, quint32(drive), 0);
    if (!pPartition)
        return false;
    pPartition->SetStartLBA(0);
    // The partition spans the whole drive. A drive whose capacity is not
    // known (unplugged, unreadable) keeps the end the chip has stored, so
    // that no wrapped end can travel back into the tables.
    const quint64 capacity = pDrive->GetActualCapacity();
    pPartition->SetEndLBA(capacity >= OX_LAYOUT_UNIT ? capacity - OX_LAYOUT_UNIT : HalfGBToSectors(rEntry.GetVolEnd()));
    pPartition->SetStatus(rEntry.GetPartitionStatus(0));
    return true;
}

bool HardwareInterface::ProcessValidPartialVolume(OxBox& rBox, const MapEntry& rEntry)
{
    const bool verbose = GetVerboseFlag();
    if (verbose)
        std::cout << "\n  HardwareInterface::ProcessValidPartialVolume() called...\n";
    OxLogicalVolume* pVolume = FindOrCreateLogicalVolume(&rBox, rEntry.GetVolumeID());
    OxPartialVolume* pPartialVolume = OxObjectFactory::GetFactory()->CreatePartialVolume();
    pPartialVolume->SetID(int(pVolume->GetNumPartialVolumes()));
    pVolume->AddPartialVolume(pPartialVolume);

    const quint64 start = HalfGBToSectors(rEntry.GetVolStart());
    const quint64 end = HalfGBToSectors(rEntry.GetVolEnd());
    const quint64 size = end - start + OX_LAYOUT_UNIT;
    int count = 0;
    quint64 partitionSize = 0;
    quint32 mode = 0;
    if (!PartitionShape(rEntry, size, count, partitionSize, mode))
        return false;
    pPartialVolume->SetMode(mode);
    for (int position = 0; position < count; ++position) {
        OxPhysPartition* pPartition =
            FindOrCreatePartition(pPartialVolume, quint32(rEntry.GetDriveID(position)), position);
        if (!pPartition)
            return false;
        pPartition->SetStartLBA(HalfGBToSectors(rEntry.GetPartitionStart(position)));
        pPartition->SetEndLBA(partitionSize == 0 ? pPartition->GetStartLBA()
                                                 : pPartition->GetStartLBA() + partitionSize - OX_LAYOUT_UNIT);
        pPartition->SetStatus(rEntry.GetPartitionStatus(position));
        if (verbose && rEntry.GetRaidType() == MapEntry::Raid1)
            std::cout << "    Drive #" << rEntry.GetDriveID(position) << " partition status: "
                      << pPartition->GetStatus() << std::endl;
    }
    return true;
}

bool HardwareInterface::ReadHotSpares(OxBox& rBox)
{
    QByteArray entries;
    {
        QMutexLocker cache(&CacheMutex);
        entries = HotSpareEntries;
    }
    if (entries.isEmpty()) {
        char table[HotSpareTable::kSize];
        ReopenDevice();
        const int n = ReadMemory(table, sizeof(table), ChipMemoryMap::kHotSpareTable, MemoryEeprom0);
        CloseDeviceHandle();
        if (n != int(sizeof(table)))
            return false;
        const QByteArray bytes(table, sizeof(table));
        if (!HotSpareTable::HasMarker(bytes))
            return true;
        entries = HotSpareTable::Entries(bytes);
        // An entry that names no slot cannot have been written by the
        // host: the reading is not trusted.
        for (char c : entries) {
            int drive = -1, volume = -1;
            if (!HotSpareTable::DecodeEntry(quint8(c), drive, volume))
                return false;
        }
        QMutexLocker cache(&CacheMutex);
        HotSpareEntries = entries;
    }
    bool result = true;
    for (int i = 0; i < entries.size() && i < HotSpareTable::kMaxEntries; ++i) {
        int drive = -1, volume = -1;
        if (!HotSpareTable::DecodeEntry(quint8(entries[i]), drive, volume))
            continue;
        OxPhysDrive* pDrive = rBox.GetDrive(drive);
        if (!pDrive || pDrive->GetNumPartitions() >= 2)
            continue;
        if (!pDrive->AddVolumeToHotSpare(rBox.GetVolume(volume)))
            result = false;
    }
    return result;
}
