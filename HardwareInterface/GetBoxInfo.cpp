// Reading a box from the chip into the object model.
#include "HardwareInterface.h"

#include <QMutexLocker>

#include <cstring>
#include <iostream>
#include <memory>

#include "ChipMemoryMap.h"
#include "DriveInfoTable.h"
#include "HotSpareTable.h"
#include "MapTable.h"
#include "FindOrCreate.h"
#include "OxBox.h"
#include "OxByteOrder.h"
#include "OxLogicalVolume.h"
#include "OxModelFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxUnits.h"
#include "ProcessSettings.h"

namespace {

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

// A map table is taken when every valid entry can be placed in the model:
// its drive ids name slots 0 to 4 and its end does not lie before its start.
// Anything else is a failed reading, so that a table nobody can have
// written never reaches the model (from where it could be written back).
// A partition larger than the drive now in its slot is placed as the table
// says: a smaller replacement drive must not hide the box, and whether a
// drive fits is the rebuild decision's to judge.
bool IsPlaceableMapTable(const MapTable& rTable)
{
    for (quint32 i = 0; i < MapTable::kEntries; ++i) {
        const MapEntry& e = *rTable.GetEntry(i);
        if (!e.IsValid())
            continue;
        if (e.IsBypassed()) {
            if (e.GetVolumeID() >= int(MAX_NUM_DRIVES))
                return false;
            continue;
        }
        if (e.GetVolEnd() < e.GetVolStart())
            return false;
        int count = 0;
        quint64 partitionSize = 0;
        quint32 mode = 0;
        if (!PartitionShape(e, 0, count, partitionSize, mode))
            continue;   // left without partitions, as for any unknown type
        for (int p = 0; p < count; ++p)
            if (e.GetDriveID(p) >= int(MAX_NUM_DRIVES))
                return false;
    }
    return true;
}

} // namespace

OxBox* HardwareInterface::GetBoxInfo()
{
    if (GetState() != DeviceOpen) {
        Fail(QStringLiteral("reading the box: the device is not open"));
        return nullptr;
    }
    // One handle for the whole reading: the path is checked once, here,
    // before the first exchange, and every exchange of the reading then
    // goes to the disk that check found, whatever the name leads to in the
    // meantime. The sequences inside share this handle.
    HandleGuard reading(*this);
    if (!reading.IsOpen()) {
        Fail(QStringLiteral("reading the box"), true);
        return nullptr;
    }
    std::unique_ptr<OxBox> box(OxModelFactory::GetFactory()->CreateBox());
    box->SetID(GetDriveNumber());

    box->SetICRevisionNum(GetICRevision());
    if (GetState() == DeviceFailed) {
        Fail(QStringLiteral("reading the chip's revision"), true);
        return nullptr;
    }
    box->SetMicrocodeVersion0(GetMicrocodeVersion(0));
    box->SetMicrocodeVersion1(GetMicrocodeVersion(1));

    // The chip is asked on the first reading and then at every
    // GetEnvironmentInterval()-th. Both of the daemon's threads read boxes,
    // so the count is taken down in one step: each reading either uses one
    // cached turn or asks the chip.
    quint32 countdown = uiEnvironmentCountdown.load();
    while (countdown > 0 && !uiEnvironmentCountdown.compare_exchange_weak(countdown, countdown - 1)) {
    }
    if (countdown > 0) {
        box->SetSystemFanSpeedOK(IsSystemFanSpeedOK());
        box->SetPowerSupplyFanSpeedOK(IsPowerSupplyFanSpeedOK());
        box->SetTemperature(GetTemperature());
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
        uiEnvironmentCountdown.store(GetEnvironmentInterval() - 1);
    }
    if (GetState() == DeviceFailed) {
        Fail(QStringLiteral("reading the temperature and fans"), true);
        return nullptr;
    }

    box->SetSerialNumber(GetSerialNumber());
    if (GetState() == DeviceFailed) {
        Fail(QStringLiteral("reading the box's serial number"), true);
        return nullptr;
    }

    if (!ReadDrives(*box) || !ReadVolumes(*box) || !ReadHotSpares(*box))
        return nullptr;
    GetRebuildProgress(box.get());
    return box.release();
}

bool HardwareInterface::ReadDrives(OxBox& rBox)
{
    using namespace ChipMemoryMap;
    if (GetState() != DeviceOpen)
        return Fail(QStringLiteral("reading the drives: the device is not open"));
    unsigned char presence[4] = {0, 0, 0, 0};
    {
        HandleGuard handle(*this);
        if (!handle.IsOpen() || ReadMemory(reinterpret_cast<char*>(presence), 4, kDrivePresence, MemoryData) < 4)
            return Fail(QStringLiteral("reading which slots hold a drive"), true);
    }
    if (GetVerboseFlag())
        std::cout << ": Status = " << QString::number(presence[1], 16).toStdString() << std::endl;

    unsigned char records[MAX_NUM_DRIVES * kDriveStatusRecordSize];
    {
        HandleGuard handle(*this);
        if (!handle.IsOpen()
            || ReadMemory(reinterpret_cast<char*>(records), sizeof(records), kDriveStatusRecords, MemoryData)
                   < int(sizeof(records)))
            return Fail(QStringLiteral("reading the drives' status records"), true);
    }

    for (int slot = 0; slot < int(MAX_NUM_DRIVES); ++slot) {
        OxPhysDrive* pDrive = OxModelFactory::GetFactory()->CreatePhysDrive();
        pDrive->SetID(slot);
        rBox.AddDrive(pDrive);
        const bool present = (presence[1] >> slot) & 1;
        pDrive->SetReadyForAction(present);
        pDrive->SetPluggedIn(present);
        if (!present && (records[slot * kDriveStatusRecordSize + 2] & 0x0A))
            pDrive->SetPluggedIn(true);
    }

    for (int slot = 0; slot < int(MAX_NUM_DRIVES); ++slot) {
        OxPhysDrive* pDrive = rBox.GetDrive(slot);
        if (!pDrive->IsPluggedIn())
            continue;
        unsigned char capacity[kDriveCapacitySize];
        {
            HandleGuard handle(*this);
            if (!handle.IsOpen()
                || ReadMemory(reinterpret_cast<char*>(capacity), sizeof(capacity),
                              kDriveCapacity + kDriveStride * slot, MemoryData) != int(sizeof(capacity)))
                std::memset(capacity, 0, sizeof(capacity));
        }
        // Word 83 bit 10: 48-bit addressing, with the count in words 100-103.
        const quint64 sectors = (capacity[47] & 4) ? LittleEndian(capacity + 80, 8) : LittleEndian(capacity, 4);
        pDrive->SetActualCapacity(sectors);
        pDrive->SetCapacity(sectors & ~(OX_LAYOUT_UNIT - 1));
    }

    {
        // One handle for the identities of all five slots.
        HandleGuard handle(*this);
        for (int slot = 0; slot < int(MAX_NUM_DRIVES); ++slot) {
            OxPhysDrive* pDrive = rBox.GetDrive(slot);
            if (!pDrive->IsPluggedIn()) {
                pDrive->SetSerialNumber(QString());
                pDrive->SetModelName(QString());
                continue;
            }
            char identity[kDriveIdentitySize];
            if (!handle.IsOpen()
                || ReadMemory(identity, sizeof(identity), kDriveIdentity + kDriveStride * slot, MemoryData) < 1)
                continue;
            SwapBuffer16(identity, sizeof(identity));
            pDrive->SetSerialNumber(TextAt(identity, 20));
            pDrive->SetModelName(TextAt(identity + 34, 40));
        }
    }
    return ReadDriveInfoTable(rBox);
}

bool HardwareInterface::ReadSlotSerial(int iSlot, QString& rSerial)
{
    using namespace ChipMemoryMap;
    rSerial.clear();
    if (GetState() != DeviceOpen)
        return Fail(QStringLiteral("reading a slot's drive: the device is not open"));
    if (iSlot < 0 || iSlot >= int(MAX_NUM_DRIVES))
        return Fail(QStringLiteral("reading a slot's drive: there is no slot %1").arg(iSlot));
    HandleGuard handle(*this);
    unsigned char presence[4] = {0, 0, 0, 0};
    if (!handle.IsOpen() || ReadMemory(reinterpret_cast<char*>(presence), 4, kDrivePresence, MemoryData) < 4)
        return Fail(QStringLiteral("reading which slots hold a drive"), true);
    if (!((presence[1] >> iSlot) & 1))
        return true;
    char identity[kDriveIdentitySize];
    if (ReadMemory(identity, sizeof(identity), kDriveIdentity + kDriveStride * iSlot, MemoryData) < 1)
        return Fail(QStringLiteral("reading the identity of the drive in slot %1").arg(iSlot), true);
    SwapBuffer16(identity, sizeof(identity));
    rSerial = TextAt(identity, 20);
    return true;
}

bool HardwareInterface::ReadDriveInfoTable(OxBox& rBox)
{
    QByteArray chip(DriveInfoTable::kSize, '\0');
    int n = -1;
    {
        HandleGuard handle(*this);
        if (handle.IsOpen())
            n = ReadMemory(chip.data(), quint32(chip.size()), ChipMemoryMap::kDriveInfoTable, MemoryEeprom0);
    }
    DriveInfoTable table;
    if (n != DriveInfoTable::kSize)
        return Fail(QStringLiteral("reading the drive table (the serial numbers expected in the slots)"), true);
    if (!table.FromChipBytes(chip))
        return Fail(QStringLiteral("the drive table (the serial numbers expected in the slots) is damaged"));
    if (rBox.GetNumDrives() > MAX_NUM_DRIVES)
        return Fail(QStringLiteral("the box read %1 slots, more than %2").arg(rBox.GetNumDrives()).arg(MAX_NUM_DRIVES));
    for (int slot = 0; slot < int(MAX_NUM_DRIVES); ++slot) {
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
        return Fail(QStringLiteral("reading the map table: the device is not open"));
    MapTable table(this);
    if (!table.Read())
        return Fail(QStringLiteral("reading the map table"), true);
    if (!IsPlaceableMapTable(table))
        return Fail(QStringLiteral("the map table names a slot beyond the fifth or a volume that ends before it starts"));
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
    if (drive >= int(MAX_NUM_DRIVES) || !pDrive)
        return false;
    OxLogicalVolume* pVolume = FindOrCreateLogicalVolume(&rBox, drive);
    OxPartialVolume* pPartialVolume = OxModelFactory::GetFactory()->CreatePartialVolume();
    pPartialVolume->SetID(int(pVolume->GetNumPartialVolumes()));
    pPartialVolume->SetMode(OxPartialVolume::ModeBypass);
    pVolume->AddPartialVolume(pPartialVolume);
    OxPhysPartition* pPartition = FindOrCreatePartition(pPartialVolume, quint32(drive), 0);
    if (!pPartition)
        return false;
    pPartition->SetStartLBA(0);
    // The partition spans the whole drive: it ends one unit before the
    // drive's actual capacity, which for a capacity of 0 is the wrapped end
    // of an empty partition. A drive whose capacity is not known now (not
    // plugged in, unreadable) keeps the end the table stores, so that
    // writing the box back does not change its entry; a stored end of unit
    // 0 is what an empty partition is stored as.
    const quint64 capacity = pDrive->GetActualCapacity();
    if (capacity == 0 && rEntry.GetVolEnd() > 0)
        pPartition->SetEndLBA(HalfGBToSectors(rEntry.GetVolEnd()));
    else
        pPartition->SetEndLBA(capacity - OX_LAYOUT_UNIT);
    pPartition->SetStatus(rEntry.GetPartitionStatus(0));
    return true;
}

bool HardwareInterface::ProcessValidPartialVolume(OxBox& rBox, const MapEntry& rEntry)
{
    const bool verbose = GetVerboseFlag();
    if (verbose)
        std::cout << "\n  HardwareInterface::ProcessValidPartialVolume() called...\n";
    OxLogicalVolume* pVolume = FindOrCreateLogicalVolume(&rBox, rEntry.GetVolumeID());
    OxPartialVolume* pPartialVolume = OxModelFactory::GetFactory()->CreatePartialVolume();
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
        {
            HandleGuard handle(*this);
            if (!handle.IsOpen()
                || ReadMemory(table, sizeof(table), ChipMemoryMap::kHotSpareTable, MemoryEeprom0) != int(sizeof(table)))
                return Fail(QStringLiteral("reading the hot-spare table"), true);
        }
        const QByteArray bytes(table, sizeof(table));
        if (!HotSpareTable::HasMarker(bytes))
            return true;
        entries = HotSpareTable::Entries(bytes);
        QMutexLocker cache(&CacheMutex);
        HotSpareEntries = entries;
    }
    bool result = true;
    for (int i = 0; i < entries.size() && i < HotSpareTable::kMaxEntries; ++i) {
        // Entries that name no slot are skipped, and so are entries for a
        // volume the map table does not hold: a configuration write that
        // stopped between the map table and the hot-spare table leaves
        // them, and the box must stay readable so that it can be written
        // again.
        int drive = -1, volume = -1;
        if (!HotSpareTable::DecodeEntry(quint8(entries[i]), drive, volume))
            continue;
        OxPhysDrive* pDrive = rBox.GetDrive(drive);
        OxLogicalVolume* pVolume = rBox.GetVolume(volume);
        if (!pDrive || !pVolume || pDrive->GetNumPartitions() >= 2)
            continue;
        if (!pDrive->AddVolumeToHotSpare(pVolume))
            result = Fail(QStringLiteral("the hot-spare table names slot %1 for volume %2, which that drive cannot hold")
                              .arg(drive)
                              .arg(volume));
    }
    return result;
}
