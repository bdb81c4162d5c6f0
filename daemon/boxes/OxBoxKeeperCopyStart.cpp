// The start of a rebuild copy: the record of the start, committed before
// anything reaches the chip; the destination drive recorded as its slot's;
// the half marked rebuilding in the map; the copy command; and the record
// marked taken once the chip took it. The keeper chooses which queued copy
// starts and where it goes, and writes all of it; the monitor only asks for
// a box's queued copies to be tried, and tells of a copy started.
#include "OxBoxKeeper.h"

#include <cstdio>
#include <memory>

#include "ChipWriteReport.h"
#include "DaemonTranslation.h"
#include "HardwareInterface.h"
#include "Logging.h"
#include "OxAssert.h"
#include "OxBox.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxRebuildTarget.h"
#include "OxSystem.h"
#include "ProcessSettings.h"

namespace {

void Verbose(const char* pText)
{
    if (!GetVerboseFlag())
        return;
    std::fputs(pText, stdout);
    std::fflush(stdout);
}

} // namespace

OxBoxKeeper::CopyStart OxBoxKeeper::StartQueuedCopyOn(OxSystem& rReading)
{
    OX_ASSERT(HoldsDeviceList());
    OxBox* pBox = rReading.GetBoxAt(0);
    const std::shared_ptr<HardwareInterface> pDevice = pBox ? FindDevice(quint32(pBox->GetID())) : nullptr;
    if (!pDevice)
        return CopyStart::Nothing;
    // The reading asked the chip about the copy of a rebuilding half.
    bool bWritten = true;
    CheckCopiesOf(rReading, *pDevice, bWritten);
    if (!bWritten)
        return CopyStart::NotWritten;
    // One rebuild at a time per box; the map may be older than the chip's
    // copy (a copy started and not yet marked).
    if (pBox->GetRebuildingPartition() || IsChipCopying(*pDevice))
        return CopyStart::Busy;
    const quint32 uiCount = pDevice->GetRebuildQueueCount();
    if (GetVerboseFlag()) {
        std::printf("  PossiblyStartRebuild() -- Count in RebuildQueue: %u\n", uiCount);
        std::fflush(stdout);
    }
    // The other boxes as last read: a drive one of them expects is no
    // target here (a fresh reading of another box would take its device
    // while this one is held).
    const std::unique_ptr<OxSystem> pLastRead = uiCount > 0 ? GetSystemSnapshot() : nullptr;
    for (quint32 i = 0; i < uiCount; ++i) {
        OxPhysPartition* pSource = pDevice->GetRebuildQueueEntry(pBox, i);
        OxPhysPartition* pBroken = pSource ? pSource->GetMirrorPartner() : nullptr;
        if (!pBroken)
            continue;
        if (GetVerboseFlag()) {
            std::printf("    Good drive: %d\n    Bad drive: %d\n", pSource->GetDriveID(), pBroken->GetDriveID());
            std::fflush(stdout);
        }
        const OxRebuildTarget::Target target =
            OxRebuildTarget::Choose(*pBox, OxMirrorRules::PlaceOf(pSource), pLastRead.get());
        if (target.eKind == OxRebuildTarget::Kind::None)
            continue;
        if (target.eKind != OxRebuildTarget::Kind::InPlace) {
            Verbose("    Can't use bad drive to rebuild!\n");
            Verbose(target.eKind == OxRebuildTarget::Kind::HotSpare ? "    Rebuild to the spare drive\n"
                                                                    : "    Searching for a free slot...\n");
        }
        OxPhysDrive* pTarget = pBox->GetDrive(target.iDriveID);
        if (target.bTakesHotSpareArea)
            delete pTarget->RemovePartition(pTarget->GetHotSparePartition(false));
        OxLogicalVolume* pVolume = pSource->GetLogicalVolume();
        if (target.eKind == OxRebuildTarget::Kind::HotSpare)
            pVolume->SetHotSpareDrive(nullptr);
        const CopyStart result = StartCopy(pSource, pBroken, pTarget, target.uiStartLBA, pBox, EventsDBHere());
        if (result == CopyStart::Started && HasMonitor() && ServiceCalls.CopyStarted)
            ServiceCalls.CopyStarted(pBox, pTarget, pVolume);
        return result;
    }
    return CopyStart::Nothing;
}

OxBoxKeeper::CopyStart OxBoxKeeper::StartQueuedCopy(quint32 uiBoxId, std::unique_ptr<OxBox>& rWritten)
{
    DeviceListLocker guard(*this, !HoldsDeviceList());
    const std::unique_ptr<OxSystem> pReading = ReadBoxNow(uiBoxId);
    if (!pReading) {
        // The list was emptied meanwhile (its queue with it), or the box
        // could not be read: the next reading decides again.
        DropDecision();
        return CopyStart::Nothing;
    }
    const CopyStart result = StartQueuedCopyOn(*pReading);
    if (result == CopyStart::Started)
        rWritten.reset(pReading->GetBoxAt(0)->Clone());
    return result;
}

OxBoxKeeper::CopyStart OxBoxKeeper::StartCopy(OxPhysPartition* pSource, OxPhysPartition* pBroken, OxPhysDrive* pTarget,
                                        quint64 uiTargetStart, OxBox* pBox, OxDatabase* pEventsConnection)
{
    // Decided on a reading made under the device list the caller holds.
    OX_ASSERT(HoldsDeviceList());
    const std::shared_ptr<HardwareInterface> pDevice = FindDevice(quint32(pBox->GetID()));
    if (!pDevice)
        return CopyStart::Nothing;
    const QString boxSerial = pBox->GetSerialNumber();
    // The other boxes as last read, for the drives they expect.
    const std::unique_ptr<OxSystem> pLastRead = GetSystemSnapshot();

    if (pBroken->GetDrive() == pTarget && pBroken->GetStartLBA() == uiTargetStart) {
        // A stopped copy goes on where it stopped only as the copy recorded
        // and taken, onto the drive it started on, that drive seen in its
        // slot at every reading since; any other starts from the first
        // sector.
        const std::optional<OxCopyIdentity::Record> record = CopyRecordOf(boxSerial);
        const bool bMayResume =
            OxCopyIdentity::MayResume(record ? &*record : nullptr, *pSource, *pBroken, IsCopyWatched(boxSerial));
        const int copyId = HardwareInterface::CopyIdOf(*pBox, *pBroken);
        if (copyId < 0)
            return CopyStart::Nothing;
        // The one start this is, before anything the chip holds changes:
        // nothing an earlier copy between the same drives left in the chip
        // may finish the half once the map marks it rebuilding.
        if (!CommitCopyRecord(pBox, OxCopyIdentity::RecordOf(*pSource, *pBroken, quint8(copyId)), pEventsConnection))
            return CopyStart::NotRecorded;
        // A drive its slot does not record yet becomes the slot's before it
        // is written onto, so that the copy's end is recognised; only while
        // the slot still holds it (nothing reached the chip before).
        if (!OxMirrorRules::IsSlotsOwnDrive(pTarget)) {
            const TableWrite written = WriteDriveTable(*pDevice, *pBox, pLastRead.get(), pTarget->GetID(), nullptr);
            if (written == TableWrite::SlotChanged)
                return DestinationChanged(pBroken, pEventsConnection);
            if (written != TableWrite::Written) {
                LogBoxEvent(pEventsConnection, pBox,
                            DaemonTr("The drive table could not be written; the rebuild is not started.\n"));
                return CopyStart::NotWritten;
            }
        }
        pBroken->SetStatus(OxPhysPartition::Rebuilding);
        if (!WriteMapTable(pTarget)) {
            LogBoxEvent(pEventsConnection, pBox,
                        DaemonTr("The map table could not be written; the rebuild is not started.\n"));
            return CopyStart::NotWritten;
        }
        Verbose("    Rebuild with the bad partition\n");
        if (ServiceCalls.BeforeCopyCommand)
            ServiceCalls.BeforeCopyCommand();
        if (!SameDrivesInSlots(*pDevice, *pSource, *pBroken))
            return DrivesChanged(pBroken, pBox, pEventsConnection);
        if (!pDevice->CopyPartition(pSource, pBroken, !bMayResume))
            return CopyNotTaken(pBroken, pBox, pDevice->GetLastError(), pEventsConnection);
        MarkCopyTaken(boxSerial, false);
        return CopyStart::Started;
    }

    // The layout as it was read, for the drive table: which halves the
    // chip holds where.
    const std::unique_ptr<OxBox> pRead(pBox->Clone());
    OxPhysPartition* pNew = OxObjectFactory::GetFactory()->CreatePhysPartition(nullptr);
    pNew->SetStartLBA(uiTargetStart);
    pNew->SetSize(pSource->GetSize());
    pNew->SetStatus(OxPhysPartition::Broken);
    pTarget->AddPartition(pNew);
    OxPartialVolume* pPV = pSource->GetPartialVolume();
    OX_ASSERT(pPV != nullptr);
    pPV->ReplacePartition(pBroken, pNew);
    if (OxPhysDrive* pOldDrive = pBroken->GetDrive())
        pOldDrive->RemovePartition(pBroken);
    delete pBroken;
    const int copyId = HardwareInterface::CopyIdOf(*pBox, *pNew);
    if (copyId < 0
        || !CommitCopyRecord(pBox, OxCopyIdentity::RecordOf(*pSource, *pNew, quint8(copyId)), pEventsConnection))
        return copyId < 0 ? CopyStart::Nothing : CopyStart::NotRecorded;
    // The destination drive is recorded as its slot's; every other slot
    // keeps what the chip records while it holds a half of the layout.
    // Only while the slots it records hold those drives: nothing has
    // reached the chip yet, which holds the layout as it was read.
    const HardwareInterface::DriveRecords records =
        DriveRecordsOf(OxMirrorRules::DriveTable(*pBox, *pRead, pLastRead.get(), pTarget->GetID()));
    const SlotLook look = LookAtRecordedSlots(*pDevice, records);
    if (look == SlotLook::Changed)
        return DestinationChanged(pNew, pEventsConnection);
    const bool bWritten = look == SlotLook::Same && pDevice->WriteConfiguration(pBox, true, nullptr, &records);
    AdvanceLayout(bWritten ? pBox->GetSystem() : nullptr);
    if (!bWritten) {
        // The chip may hold part of the new layout (none of it when the
        // slots could not be looked at): the next reading shows what it
        // holds and decides again.
        LogBoxEvent(pEventsConnection, pBox,
                    DaemonTr("The configuration could not be written; the rebuild is not started.\n"));
        return CopyStart::NotWritten;
    }
    SetConfigChangedBoxSerial(pBox->GetSerialNumber());
    pNew->SetStatus(OxPhysPartition::Rebuilding);
    if (!WriteMapTable(pTarget)) {
        LogBoxEvent(pEventsConnection, pBox,
                    DaemonTr("The map table could not be written; the rebuild is not started.\n"));
        return CopyStart::NotWritten;
    }
    const auto hex = [](quint64 uiValue) { return QString::number(uiValue, 16); };
    LogText(pEventsConnection, DaemonTr("Copy partition:  Source drive = ") + QString::number(pSource->GetDriveID())
                                   + DaemonTr(": partition start=") + hex(pSource->GetStartLBA())
                                   + DaemonTr(", capacity =") + hex(pSource->GetSize())
                                   + DaemonTr("\tDestination drive = ") + QString::number(pNew->GetDriveID())
                                   + DaemonTr(": partition start=") + hex(pNew->GetStartLBA())
                                   + DaemonTr(", capacity =") + hex(pNew->GetSize()) + QStringLiteral("\n"));
    Verbose("    Rebuild with the new partition\n");
    if (ServiceCalls.BeforeCopyCommand)
        ServiceCalls.BeforeCopyCommand();
    if (!SameDrivesInSlots(*pDevice, *pSource, *pNew))
        return DrivesChanged(pNew, pBox, pEventsConnection);
    if (!pDevice->CopyPartition(pSource, pNew, true))
        return CopyNotTaken(pNew, pBox, pDevice->GetLastError(), pEventsConnection);
    MarkCopyTaken(boxSerial, false);
    return CopyStart::Started;
}

bool OxBoxKeeper::SameDrivesInSlots(HardwareInterface& rDevice, const OxPhysPartition& rSource,
                                    const OxPhysPartition& rDestination)
{
    // The copy command names slots, not drives: the drives are looked at
    // again just before it, so that drives moved since the box was read
    // (the good one into the destination's slot, say) are never copied
    // between. What the moments between the look and the command leave is
    // the chip's to tell at the next reading.
    for (const OxPhysPartition* pHalf : {&rSource, &rDestination}) {
        const OxPhysDrive* pDrive = pHalf->GetDrive();
        if (!pDrive || LookAtSlot(rDevice, pDrive->GetID(), pDrive->GetSerialNumber()) != SlotLook::Same)
            return false;
    }
    return true;
}

OxBoxKeeper::SlotLook OxBoxKeeper::LookAtSlot(HardwareInterface& rDevice, int iSlot, const QString& rSerial)
{
    QString serial;
    if (!rDevice.ReadSlotSerial(iSlot, serial))
        return SlotLook::Unread;
    return !rSerial.isEmpty() && serial == rSerial ? SlotLook::Same : SlotLook::Changed;
}

OxBoxKeeper::SlotLook OxBoxKeeper::LookAtRecordedSlots(HardwareInterface& rDevice,
                                                       const HardwareInterface::DriveRecords& rRecords)
{
    // A table that records a drive is the only record of where that drive's
    // data lies: the drives it records are looked at just before it is
    // written, so that a drive pulled, swapped or replaced since the box
    // was read is never recorded. What the moments between the look and the
    // write leave is the chip's to show at the next reading.
    for (int slot = 0; slot < int(rRecords.size()); ++slot) {
        const HardwareInterface::DriveRecord& rRecord = rRecords[size_t(slot)];
        if (rRecord.bKeep || rRecord.Serial.isEmpty())
            continue;
        const SlotLook look = LookAtSlot(rDevice, slot, rRecord.Serial);
        if (look != SlotLook::Same)
            return look;
    }
    return SlotLook::Same;
}

OxBoxKeeper::CopyStart OxBoxKeeper::DestinationChanged(OxPhysPartition* pHalf, OxDatabase* pEventsConnection)
{
    // Nothing of the start reached the chip: the half is broken, as it was.
    LogPartitionEvent(pEventsConnection, pHalf,
                      DaemonTr("The drive of the copy's destination slot changed since the box was read; the "
                               "rebuild is not started and the partition is broken, as before.\n"));
    return CopyStart::DrivesChanged;
}

OxBoxKeeper::CopyStart OxBoxKeeper::DrivesChanged(OxPhysPartition* pHalf, OxBox* pBox, OxDatabase* pEventsConnection)
{
    pHalf->SetStatus(OxPhysPartition::Broken);
    const bool bBack = WriteMapTable(pBox);
    LogPartitionEvent(pEventsConnection, pHalf,
                      (bBack ? DaemonTr("The drives of the copy's slots changed since the box was read; the rebuild "
                                        "is not started and the partition is broken again.\n")
                             : DaemonTr("The drives of the copy's slots changed since the box was read; the rebuild "
                                        "is not started, and the map table could not be written: the partition is "
                                        "marked broken at the next reading.\n")));
    return bBack ? CopyStart::DrivesChanged : CopyStart::NotTakenStillMarked;
}

OxBoxKeeper::CopyStart OxBoxKeeper::CopyNotTaken(OxPhysPartition* pHalf, OxBox* pBox, const QString& rWhy,
                                           OxDatabase* pEventsConnection)
{
    // No copy runs onto the half: the map must not go on marking it as
    // rebuilding. Should this write fail too, the record of the start is
    // one the chip never took, whose "done" nothing takes: the next reading
    // finds a rebuilding half no copy runs onto, and breaks it then.
    pHalf->SetStatus(OxPhysPartition::Broken);
    const bool bBack = WriteMapTable(pBox);
    LogPartitionEvent(pEventsConnection, pHalf,
                      (bBack ? DaemonTr("The chip did not take the copy command (%1); the rebuild is not started "
                                        "and the partition is broken again.\n")
                             : DaemonTr("The chip did not take the copy command (%1); the rebuild is not started, "
                                        "and the map table could not be written: the partition is marked broken "
                                        "at the next reading.\n"))
                          .arg(rWhy));
    return bBack ? CopyStart::NotTaken : CopyStart::NotTakenStillMarked;
}

OxBoxKeeper::TableWrite OxBoxKeeper::WriteDriveTable(HardwareInterface& rDevice, OxBox& rBox,
                                                     const OxSystem* pLastRead, int iRecordSlot,
                                                     ChipWriteReport* pReport, QByteArray* pWas)
{
    OX_ASSERT(HoldsDeviceList());
    const HardwareInterface::DriveRecords records =
        DriveRecordsOf(OxMirrorRules::DriveTable(rBox, rBox, pLastRead, iRecordSlot));
    const SlotLook look = LookAtRecordedSlots(rDevice, records);
    if (look != SlotLook::Same) {
        if (pReport)
            pReport->Skip(ChipWriteReport::DriveTable());
        return look == SlotLook::Changed ? TableWrite::SlotChanged : TableWrite::SlotUnread;
    }
    const quint64 uiBefore = rDevice.GetPiecesWritten();
    const bool bWritten = rDevice.WriteDriveInfoTable(records, nullptr, pWas);
    if (pReport)
        pReport->Add(ChipWriteReport::DriveTable(), bWritten, rDevice.GetPiecesWritten() - uiBefore);
    AdvanceLayout(bWritten ? rBox.GetSystem() : nullptr);
    if (bWritten && iRecordSlot >= 0) {
        // The reading shows what the chip records now.
        if (OxPhysDrive* pDrive = rBox.GetDrive(iRecordSlot))
            pDrive->SetExpectedSerialNumber(pDrive->GetSerialNumber());
    }
    return bWritten ? TableWrite::Written : TableWrite::NotWritten;
}

HardwareInterface::DriveRecords OxBoxKeeper::DriveRecordsOf(const QList<OxMirrorRules::TableEntry>& rTable)
{
    HardwareInterface::DriveRecords records;
    for (int slot = 0; slot < rTable.size() && slot < int(records.size()); ++slot) {
        const OxMirrorRules::TableEntry& rEntry = rTable.at(slot);
        HardwareInterface::DriveRecord& rRecord = records[size_t(slot)];
        rRecord.bKeep = rEntry.eKind == OxMirrorRules::TableEntry::Kind::Keep;
        if (rEntry.eKind == OxMirrorRules::TableEntry::Kind::Record) {
            rRecord.Serial = rEntry.Serial;
            rRecord.Model = rEntry.Model;
        }
    }
    return records;
}
