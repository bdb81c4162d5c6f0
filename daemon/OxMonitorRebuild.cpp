// The monitor's rebuild decisions: which broken mirror halves are queued,
// where a copy goes (in place, the volume's hot-spare drive, another drive
// of the box) and how it is started. A comparison of snapshot copies says
// that a box is to be looked at; whatever is written is decided on a reading
// of the box made under the device list the writes are made under. The
// queue lives in each box's device, and is used under the device list too.
//
// What each rebuild policy does:
//   0 manual:         nothing by itself; the rebuild and mount commands work.
//   1 immediate:      the mirrored partitions of a drive that went are broken
//                     and queued; another drive in a slot is mounted at once;
//                     partitions found broken are queued.
//   2 only if needed: partitions found broken are queued.
// Under every policy the queued copies are tried after a comparison that saw
// a drive or partition change.

#include "OxMonitor.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <cstdio>
#include <memory>
#include <vector>

#include "CopyStatus.h"
#include "HardwareInterface.h"
#include "Logging.h"
#include "OxAssert.h"
#include "OxBox.h"
#include "OxDaemon.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxMirrorRules.h"
#include "OxSystem.h"
#include "ProcessSettings.h"

namespace {

QString Tr(const char* pText)
{
    return QCoreApplication::translate("OxMonitor", pText);
}

void Verbose(const char* pText)
{
    if (!GetVerboseFlag())
        return;
    std::fputs(pText, stdout);
    std::fflush(stdout);
}

constexpr int kSlots = 5;

// Whether the partition lies wholly on its drive: a smaller drive put in
// the slot of a mirror half cannot take that half back.
bool FitsOnDrive(const OxPhysPartition* pPartition, quint64 uiSize)
{
    const OxPhysDrive* pDrive = pPartition->GetDrive();
    return pDrive && pPartition->GetStartLBA() + uiSize <= pDrive->GetActualCapacity();
}

// Whether any partition of the volume sits on the drive.
bool HoldsPartOf(const OxLogicalVolume* pVolume, const OxPhysDrive* pDrive)
{
    if (!pVolume)
        return false;
    for (quint32 i = 0; i < pVolume->GetNumPartialVolumes(); ++i) {
        const OxPartialVolume* pPartialVolume = pVolume->GetPartialVolumeAt(i);
        if (!pPartialVolume)
            continue;
        for (quint32 p = 0; p < OxPartialVolume::NumPositions; ++p) {
            const OxPhysPartition* pPartition = pPartialVolume->GetPartition(p);
            if (pPartition && pPartition->GetDrive() == pDrive)
                return true;
        }
    }
    return false;
}

// The box of the monitor's snapshot replaced, in its place and with its
// marks of change, by the reading a rebuild start was written from: the
// next comparison starts from what the chip holds, as when the start
// changed the snapshot itself, and sees the copy's end.
void TakeWrittenBox(OxBox* pOld, const OxBox& rWritten)
{
    OxSystem* pSystem = pOld->GetSystem();
    if (!pSystem)
        return;
    std::unique_ptr<OxBox> pNew(rWritten.Clone());
    if (pOld->IsStatusChanged())
        pNew->SetStatusChanged();
    if (pOld->IsConfigChanged())
        pNew->SetConfigChanged();
    for (quint32 slot = 0; slot < quint32(kSlots); ++slot) {
        if (pOld->IsDriveUnplugged(slot))
            pNew->SetDriveUnplugged(slot);
        if (pOld->IsDriveInserted(slot))
            pNew->SetDriveInserted(slot);
    }
    std::vector<OxBox*> boxes;
    while (pSystem->GetNumBoxes() > 0)
        boxes.push_back(pSystem->RemoveBox(pSystem->GetBoxAt(0)));
    for (OxBox* pBox : boxes)
        pSystem->AddBox(pBox == pOld ? pNew.get() : pBox);
    pNew.release();
    delete pOld;
}

// Whether the chip runs a copy now; the caller holds the device list, as
// for every exchange with a chip.
bool IsChipCopying(HardwareInterface& rDevice)
{
    CopyStatus status;
    return status.Read(&rDevice) && status.GetStatus() == RebuildCopying;
}

} // namespace

void OxMonitor::MarkPartitionsAsBusted(OxPhysDrive* pDrive)
{
    OxBox* pBox = pDrive ? pDrive->GetBox() : nullptr;
    // The monitor's copy says whether there is anything to look at; what is
    // marked is decided on the box as it reads now.
    if (!pBox || OxMirrorRules::PullSeen(*pBox).Queue.isEmpty())
        return;
    OxMirrorRules::Plan plan;
    {
        OxDaemon::DeviceListLocker guard(*pDaemon, !pDaemon->HoldsDeviceList());
        const std::shared_ptr<HardwareInterface> pDevice = pDaemon->FindDevice(quint32(pBox->GetID()));
        const std::unique_ptr<OxSystem> pReading = pDevice ? pDaemon->ReadBoxNow(pDevice) : nullptr;
        if (!pReading) {
            NoteDroppedDecision();
            return;
        }
        plan = OxMirrorRules::PullSeen(*pReading->GetBoxAt(0));
        if (!plan.Queue.isEmpty())
            Verbose("  OxMonitor::MarkPartitionsAsBusted() -- calling AddPartitionToRebuildQueue()...\n");
        if (!pDaemon->CarryOut(*pReading, plan)) {
            LogBoxEvent(EventsDBHere(), pBox,
                        Tr("The map table could not be written; the halves of the drives that went are not "
                           "marked.\n"));
            NoteDroppedDecision();
            return;
        }
    }
    // The copy compared next shows what the chip now holds.
    OxMirrorRules::Apply(*pBox, plan.Marks);
}

void OxMonitor::ConstructInitialRebuildQueue(OxSystem* pSnapshot)
{
    if (!pSnapshot)
        return;
    // A copy the chip no longer runs is restarted under every policy: it was
    // decided before this start.
    bool bQueued = RequeueStalledRebuilds(pSnapshot);
    const int policy = pDaemon->GetRebuildPolicy();
    if (policy == 1) {
        for (quint32 b = 0; b < pSnapshot->GetNumBoxes(); ++b) {
            OxBox* pBox = pSnapshot->GetBoxAt(b);
            if (pBox->GetNumDrives() > 0)
                MarkPartitionsAsBusted(pBox->GetDriveAt(0));
            for (int slot = 0; slot < kSlots; ++slot) {
                OxPhysDrive* pDrive = pBox->GetDrive(slot);
                if (!pDrive || !OxMirrorRules::IsUnexpectedDrive(pDrive))
                    continue;
                bQueued = true;
                if (pDaemon->MountNewDrive(pDrive))
                    SendEventEmail(8, pBox, pDrive, nullptr);
            }
        }
    }
    if (policy != 0 && QueueBrokenHalves(pSnapshot))
        bQueued = true;
    if (bQueued)
        PossiblyStartRebuild(pSnapshot);
}

bool OxMonitor::QueueBrokenHalves(OxSystem* pSnapshot)
{
    bool bQueued = false;
    for (quint32 b = 0; b < pSnapshot->GetNumBoxes(); ++b) {
        OxBox* pBox = pSnapshot->GetBoxAt(b);
        for (const OxMirrorRules::Place& rPlace : OxMirrorRules::Requeue(*pBox).Queue) {
            Verbose("  OxMonitor::ConstructInitialRebuildQueue() -- calling AddPartitionToRebuildQueue()...\n");
            if (AddPartitionToRebuildQueue(OxMirrorRules::Find(*pBox, rPlace)))
                bQueued = true;
        }
    }
    return bQueued;
}

void OxMonitor::RequeueAfterListEmptied(OxSystem* pSnapshot)
{
    if (pSnapshot && pDaemon->GetRebuildPolicy() != 0 && QueueBrokenHalves(pSnapshot))
        PossiblyStartRebuild(pSnapshot);
}

bool OxMonitor::RequeueStalledRebuilds(OxSystem* pSnapshot)
{
    if (!pSnapshot)
        return false;
    bool bQueued = false;
    for (quint32 b = 0; b < pSnapshot->GetNumBoxes(); ++b) {
        OxBox* pBox = pSnapshot->GetBoxAt(b);
        if (!pBox->GetRebuildingPartition())
            continue;
        const std::shared_ptr<HardwareInterface> pDevice = pDaemon->FindDevice(quint32(pBox->GetID()));
        // The reading of a box with a rebuilding partition asks the chip
        // about its copy. The start decides again on a reading of its own,
        // where the half is marked broken in the chip too.
        if (!pDevice)
            continue;
        const OxMirrorRules::Plan plan =
            OxMirrorRules::Stalled(*pBox, pDevice->GetRebuildStatus() != RebuildNone);
        OxMirrorRules::Apply(*pBox, plan.Marks);
        for (const OxMirrorRules::Place& rPlace : plan.Queue)
            if (AddPartitionToRebuildQueue(OxMirrorRules::Find(*pBox, rPlace)))
                bQueued = true;
    }
    return bQueued;
}

bool OxMonitor::AddPartitionToRebuildQueue(OxPhysPartition* pPartition)
{
    Verbose("  OxMonitor::AddPartitionToRebuildQueue() called...\n");
    OxBox* pBox = pPartition ? pPartition->GetBox() : nullptr;
    if (!pBox)
        return false;
    // The queue is used under the device list, like the device itself.
    OxDaemon::DeviceListLocker guard(*pDaemon, !pDaemon->HoldsDeviceList());
    const std::shared_ptr<HardwareInterface> pDevice = pDaemon->FindDevice(quint32(pBox->GetID()));
    if (!pDevice)
        return false;
    const bool bResult = pDevice->AddToRebuildQueue(pPartition);
    if (GetVerboseFlag()) {
        std::printf("    After, #items in Rebuild queue = %u\n", pDevice->GetRebuildQueueCount());
        std::fflush(stdout);
    }
    return bResult;
}

bool OxMonitor::RemovePartitionFromRebuildQueue(OxPhysPartition* pPartition)
{
    OxBox* pBox = pPartition ? pPartition->GetBox() : nullptr;
    if (!pBox)
        return false;
    OxDaemon::DeviceListLocker guard(*pDaemon, !pDaemon->HoldsDeviceList());
    const std::shared_ptr<HardwareInterface> pDevice = pDaemon->FindDevice(quint32(pBox->GetID()));
    return pDevice && pDevice->RemoveFromRebuildQueue(pPartition);
}

void OxMonitor::PossiblyStartRebuild(OxSystem* pSnapshot)
{
    Verbose("  PossiblyStartRebuild\n");
    if (!pSnapshot)
        return;
    for (quint32 b = 0; b < pSnapshot->GetNumBoxes(); ++b) {
        OxBox* pBox = pSnapshot->GetBoxAt(b);
        // One rebuild at a time per box: a box the snapshot shows copying
        // is looked at again when the copy ends.
        if (pBox->GetRebuildingPartition())
            continue;
        StartQueuedRebuild(pBox);
    }
}

OxMonitor::StartResult OxMonitor::StartQueuedRebuild(OxBox* pSnapshotBox)
{
    const quint32 uiBoxId = quint32(pSnapshotBox->GetID());
    QMutexLocker lock(&RebuildMutex);
    {
        OxDaemon::DeviceListLocker guard(*pDaemon);
        const std::shared_ptr<HardwareInterface> pDevice = pDaemon->FindDevice(uiBoxId);
        if (!pDevice || pDevice->GetRebuildQueueCount() == 0)
            return StartResult::Nothing;
    }
    HoldDecidedRebuild();
    OxDaemon::DeviceListLocker guard(*pDaemon);
    const std::shared_ptr<HardwareInterface> pDevice = pDaemon->FindDevice(uiBoxId);
    const std::unique_ptr<OxSystem> pReading = pDevice ? pDaemon->ReadBoxNow(pDevice) : nullptr;
    if (!pReading) {
        // The list was emptied meanwhile (its queue with it), or the box
        // could not be read: the next reading decides again.
        NoteDroppedDecision();
        return StartResult::Nothing;
    }
    const StartResult result = StartFirstQueued(*pReading);
    if (result == StartResult::Started)
        TakeWrittenBox(pSnapshotBox, *pReading->GetBoxAt(0));
    return result;
}

OxMonitor::StartResult OxMonitor::StartFirstQueued(OxSystem& rReading)
{
    OX_ASSERT(pDaemon->HoldsDeviceList());
    OxBox* pBox = rReading.GetBoxAt(0);
    const std::shared_ptr<HardwareInterface> pDevice = pBox ? pDaemon->FindDevice(quint32(pBox->GetID())) : nullptr;
    if (!pDevice)
        return StartResult::Nothing;
    // The reading asked the chip about the copy of a rebuilding half.
    const OxMirrorRules::Plan stalled = OxMirrorRules::Stalled(*pBox, pDevice->GetRebuildStatus() != RebuildNone);
    for (const OxMirrorRules::Mark& rMark : stalled.Marks)
        LogPartitionEvent(EventsDBHere(), OxMirrorRules::Find(*pBox, rMark.Where),
                          Tr("The rebuild of this partition is not running; it is queued again.\n"));
    if (!pDaemon->CarryOut(rReading, stalled))
        return StartResult::NotWritten;
    // One rebuild at a time per box; the map may be older than the chip's
    // copy (a copy started and not yet marked).
    if (pBox->GetRebuildingPartition() || IsChipCopying(*pDevice))
        return StartResult::Busy;
    const quint32 uiCount = pDevice->GetRebuildQueueCount();
    if (GetVerboseFlag()) {
        std::printf("  PossiblyStartRebuild() -- Count in RebuildQueue: %u\n", uiCount);
        std::fflush(stdout);
    }
    for (quint32 i = 0; i < uiCount; ++i) {
        OxPhysPartition* pSource = pDevice->GetRebuildQueueEntry(pBox, i);
        if (!pSource)
            continue;
        OxPhysPartition* pBroken = pSource->GetMirrorPartner();
        if (!pBroken)
            continue;
        if (GetVerboseFlag()) {
            std::printf("    Good drive: %d\n    Bad drive: %d\n", pSource->GetDriveID(), pBroken->GetDriveID());
            std::fflush(stdout);
        }
        OxPhysDrive* pTarget = nullptr;
        quint64 uiStart = 0;
        if (pBroken->GetStatus() != 1 && FindRebuildTarget(pSource, pBroken, pTarget, uiStart, pBox))
            return StartRebuild(pSource, pBroken, pTarget, uiStart, pBox) ? StartResult::Started
                                                                          : StartResult::NotWritten;
    }
    return StartResult::Nothing;
}

bool OxMonitor::IsDriveUsable(OxPhysDrive* pDrive)
{
    return pDrive && pDrive->IsPluggedIn() && pDrive->IsReadyForAction();
}

bool OxMonitor::IsDriveEligibleTarget(OxPhysDrive* pDrive)
{
    if (!IsDriveUsable(pDrive))
        return false;
    const quint32 uiCount = pDrive->GetNumPartitions();
    if (uiCount >= 3)
        return false;
    return uiCount < 2 || pDrive->GetHotSparePartition(false) != nullptr;
}

bool OxMonitor::FindRebuildTarget(OxPhysPartition* pSource, OxPhysPartition* pBroken, OxPhysDrive*& rTarget,
                                  quint64& rTargetStart, OxBox* pBox)
{
    if (!pSource || !pBroken || !pBox || !OxMirrorRules::IsGoodHalf(pSource) || pBroken->GetStatus() != 2)
        return false;
    const quint64 uiSize = pSource->GetSize();
    OxPhysDrive* pBrokenDrive = pBroken->GetDrive();
    if (IsDriveEligibleTarget(pBrokenDrive) && pBroken->GetSize() == uiSize && FitsOnDrive(pBroken, uiSize)) {
        rTarget = pBrokenDrive;
        rTargetStart = pBroken->GetStartLBA();
        return true;
    }

    Verbose("    Can't use bad drive to rebuild!\n");
    // Off its drive, its space counts as free and its drive no longer holds
    // the volume.
    if (pBrokenDrive)
        pBrokenDrive->RemovePartition(pBroken);

    OxLogicalVolume* pVolume = pSource->GetLogicalVolume();
    OxPhysDrive* pSpare = pVolume ? pVolume->GetHotSpareDrive() : nullptr;
    if (pSpare && IsDriveEligibleTarget(pSpare)) {
        Verbose("    Rebuild to the spare drive\n");
        quint64 uiStart = 0;
        if (pSpare->FindFreeSpace(uiSize, uiStart, true, false)) {
            rTarget = pSpare;
            rTargetStart = uiStart;
            pVolume->SetHotSpareDrive(nullptr);
            return true;
        }
    }

    Verbose("    Searching for a free slot...\n");
    for (quint32 k = 0; k < pBox->GetNumDrives(); ++k) {
        OxPhysDrive* pDrive = pBox->GetDrive(int(k));
        if (!pDrive || HoldsPartOf(pVolume, pDrive))
            continue;
        quint64 uiStart = 0;
        if (IsDriveEligibleTarget(pDrive) && pDrive->FindFreeSpace(uiSize, uiStart, false, false)) {
            rTarget = pDrive;
            rTargetStart = uiStart;
            return true;
        }
    }

    if (pBrokenDrive)
        pBrokenDrive->AddPartition(pBroken);
    return false;
}

bool OxMonitor::StartRebuild(OxPhysPartition* pSource, OxPhysPartition* pBroken, OxPhysDrive* pTarget,
                             quint64 uiTargetStart, OxBox* pBox)
{
    OX_ASSERT(pDaemon != nullptr);
    // Decided on a reading made under the device list the caller holds.
    OX_ASSERT(pDaemon->HoldsDeviceList());
    const std::shared_ptr<HardwareInterface> pDevice = pDaemon->FindDevice(quint32(pBox->GetID()));
    if (!pDevice)
        return false;

    OxLogicalVolume* pVolume = pSource->GetLogicalVolume();
    if (pBroken->GetDrive() == pTarget && pBroken->GetStartLBA() == uiTargetStart) {
        pBroken->SetStatus(1);
        if (!pDaemon->WriteMapTable(pTarget)) {
            LogBoxEvent(EventsDBHere(), pBox, Tr("The map table could not be written; the rebuild is not started.\n"));
            return false;
        }
        Verbose("    Rebuild with the bad partition\n");
        // May resume a copy that was stopped part-way.
        pDevice->CopyPartition(pSource, pBroken, false);
        SendEventEmail(10, pBox, pTarget, pVolume);
        return true;
    }

    OxPhysPartition* pNew = OxObjectFactory::GetFactory()->CreatePhysPartition(nullptr);
    pNew->SetStartLBA(uiTargetStart);
    pNew->SetSize(pSource->GetSize());
    pNew->SetStatus(2);
    pTarget->AddPartition(pNew);
    OxPartialVolume* pPV = pSource->GetPartialVolume();
    OX_ASSERT(pPV != nullptr);
    pPV->ReplacePartition(pBroken, pNew);
    if (OxPhysDrive* pOldDrive = pBroken->GetDrive())
        pOldDrive->RemovePartition(pBroken);
    delete pBroken;
    const bool bWritten = pDevice->WriteConfiguration(pBox, true);
    pDaemon->AdvanceLayout(bWritten ? pBox->GetSystem() : nullptr);
    if (!bWritten) {
        // The chip may hold part of the new layout: the next reading shows
        // what it holds and decides again.
        LogBoxEvent(EventsDBHere(), pBox,
                    Tr("The configuration could not be written; the rebuild is not started.\n"));
        return false;
    }
    pDaemon->SetConfigChangedBoxSerial(pBox->GetSerialNumber());
    pNew->SetStatus(1);
    if (!pDaemon->WriteMapTable(pTarget)) {
        LogBoxEvent(EventsDBHere(), pBox, Tr("The map table could not be written; the rebuild is not started.\n"));
        return false;
    }
    const auto hex = [](quint64 uiValue) { return QString::number(uiValue, 16); };
    LogText(EventsDBHere(), Tr("Copy partition:  Source drive = ") + QString::number(pSource->GetDriveID())
                                + Tr(": partition start=") + hex(pSource->GetStartLBA()) + Tr(", capacity =")
                                + hex(pSource->GetSize()) + Tr("\tDestination drive = ")
                                + QString::number(pNew->GetDriveID()) + Tr(": partition start=")
                                + hex(pNew->GetStartLBA()) + Tr(", capacity =") + hex(pNew->GetSize())
                                + QStringLiteral("\n"));
    Verbose("    Rebuild with the new partition\n");
    pDevice->CopyPartition(pSource, pNew, true);
    SendEventEmail(10, pBox, pTarget, pVolume);
    return true;
}
