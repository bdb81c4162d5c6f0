// The monitor's rebuild decisions: which broken mirror halves are queued,
// where a copy goes (in place, the volume's hot-spare drive, another drive
// of the box) and how it is started. They work on snapshot copies; the
// queue itself lives in each box's device, under the device's own lock.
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

// Whether the chip runs a copy now; asked under the device list like every
// exchange with a chip.
bool IsChipCopying(HardwareInterface& rDevice)
{
    OxDaemon::DeviceListLocker guard(*pDaemon, !pDaemon->HoldsDeviceList());
    CopyStatus status;
    return status.Read(&rDevice) && status.GetStatus() == RebuildCopying;
}

} // namespace

void OxMonitor::MarkPartitionsAsBusted(OxPhysDrive* pDrive)
{
    OxBox* pBox = pDrive ? pDrive->GetBox() : nullptr;
    if (!pBox)
        return;
    // Decided and written on the layout the chip holds; an outdated
    // reading is left to the next.
    OxDaemon::DeviceListLocker guard(*pDaemon, !pDaemon->HoldsDeviceList());
    if (!pDaemon->IsLayoutCurrent(pBox->GetSystem())) {
        NoteDroppedDecision();
        return;
    }
    bool bMarked = false;
    for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
        OxPhysPartition* pPartition = pDrive->GetPartitionAt(i);
        OxPhysPartition* pPartner = pPartition->GetMirrorPartner();
        // A partner that is broken too keeps this side as it is: both halves
        // of a pair are never broken by this.
        if (!pPartner || pPartner->GetStatus() == 2)
            continue;
        pPartition->SetStatus(2);
        Verbose("  OxMonitor::MarkPartitionsAsBusted() -- calling AddPartitionToRebuildQueue()...\n");
        AddPartitionToRebuildQueue(pPartition);
        bMarked = true;
    }
    if (bMarked)
        pDaemon->WriteMapTable(pDrive);
}

void OxMonitor::ConstructInitialRebuildQueue(OxSystem* pSnapshot)
{
    if (!pSnapshot)
        return;
    // A copy the chip no longer runs is restarted under every policy: it was
    // decided before this start.
    bool bQueued = RequeueStalledRebuilds(pSnapshot);
    const int policy = pDaemon->GetRebuildPolicy();
    if (policy != 0) {
        for (quint32 b = 0; b < pSnapshot->GetNumBoxes(); ++b) {
            OxBox* pBox = pSnapshot->GetBoxAt(b);
            for (int slot = 0; slot < kSlots; ++slot) {
                OxPhysDrive* pDrive = pBox->GetDrive(slot);
                if (!pDrive)
                    continue;
                if (!pDrive->IsPluggedIn() && policy == 1)
                    MarkPartitionsAsBusted(pDrive);
                if (IsUnexpectedDrive(pDrive) && policy == 1) {
                    pDaemon->MountNewDrive(pDrive);
                    bQueued = true;
                    SendEventEmail(8, pBox, pDrive, nullptr);
                }
                if (QueueBrokenHalves(pDrive))
                    bQueued = true;
            }
        }
    }
    if (bQueued)
        PossiblyStartRebuild(pSnapshot);
}

bool OxMonitor::QueueBrokenHalves(OxPhysDrive* pDrive)
{
    bool bQueued = false;
    for (quint32 p = 0; p < pDrive->GetNumPartitions(); ++p) {
        OxPhysPartition* pPartition = pDrive->GetPartitionAt(p);
        const OxPhysPartition* pPartner = pPartition->GetMirrorPartner();
        const bool bHalfRebuilt = pPartition->GetStatus() == 1 && pPartner && pPartner->GetStatus() == 0;
        if (bHalfRebuilt || pPartition->GetStatus() == 2) {
            Verbose("  OxMonitor::ConstructInitialRebuildQueue() -- calling "
                    "AddPartitionToRebuildQueue()...\n");
            AddPartitionToRebuildQueue(pPartition);
            bQueued = true;
        }
    }
    return bQueued;
}

void OxMonitor::RequeueAfterInstall(OxSystem* pSnapshot, const QStringList& rSerials)
{
    if (!pSnapshot || rSerials.isEmpty() || pDaemon->GetRebuildPolicy() == 0)
        return;
    bool bQueued = false;
    for (quint32 b = 0; b < pSnapshot->GetNumBoxes(); ++b) {
        OxBox* pBox = pSnapshot->GetBoxAt(b);
        if (!rSerials.contains(pBox->GetSerialNumber()))
            continue;
        for (int slot = 0; slot < kSlots; ++slot)
            if (OxPhysDrive* pDrive = pBox->GetDrive(slot); pDrive && QueueBrokenHalves(pDrive))
                bQueued = true;
    }
    if (bQueued)
        PossiblyStartRebuild(pSnapshot);
}

bool OxMonitor::RequeueStalledRebuilds(OxSystem* pSnapshot)
{
    if (!pSnapshot)
        return false;
    bool bQueued = false;
    for (quint32 b = 0; b < pSnapshot->GetNumBoxes(); ++b) {
        OxBox* pBox = pSnapshot->GetBoxAt(b);
        OxPhysPartition* pRebuilding = pBox->GetRebuildingPartition();
        if (!pRebuilding)
            continue;
        const OxPhysPartition* pPartner = pRebuilding->GetMirrorPartner();
        if (!pPartner || pPartner->GetStatus() != 0)
            continue;
        const std::shared_ptr<HardwareInterface> pDevice = pDaemon->FindDevice(quint32(pBox->GetID()));
        // The reading of a box with a rebuilding partition asks the chip
        // about its copy; "none" means nothing is copying into it.
        if (!pDevice || pDevice->GetRebuildStatus() != RebuildNone)
            continue;
        LogPartitionEvent(EventsDBHere(), pRebuilding,
                          Tr("The rebuild of this partition is not running; it is queued again.\n"));
        pRebuilding->SetStatus(2);
        if (AddPartitionToRebuildQueue(pRebuilding))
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
    const std::shared_ptr<HardwareInterface> pDevice = pDaemon->FindDevice(quint32(pBox->GetID()));
    return pDevice && pDevice->RemoveFromRebuildQueue(pPartition);
}

void OxMonitor::PossiblyStartRebuild(OxSystem* pSnapshot)
{
    Verbose("  PossiblyStartRebuild\n");
    if (!pSnapshot)
        return;
    // The monitor and the rebuild command decide one after the other, never
    // both at once on two copies of one box.
    QMutexLocker lock(&RebuildMutex);
    for (quint32 b = 0; b < pSnapshot->GetNumBoxes(); ++b) {
        OxBox* pBox = pSnapshot->GetBoxAt(b);
        // One rebuild at a time per box.
        if (pBox->GetRebuildingPartition())
            continue;
        const std::shared_ptr<HardwareInterface> pDevice = pDaemon->FindDevice(quint32(pBox->GetID()));
        if (!pDevice)
            continue;
        const quint32 uiCount = pDevice->GetRebuildQueueCount();
        if (uiCount == 0)
            continue;
        // The snapshot may be older than the chip: a copy the other thread
        // started since keeps the box busy.
        if (IsChipCopying(*pDevice))
            continue;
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
            if (pBroken->GetStatus() != 1 && FindRebuildTarget(pSource, pBroken, pTarget, uiStart, pBox)) {
                StartRebuild(pSource, pBroken, pTarget, uiStart, pBox);
                break;
            }
        }
    }
}

bool OxMonitor::IsDriveUsable(OxPhysDrive* pDrive)
{
    return pDrive && pDrive->IsPluggedIn() && pDrive->IsReadyForAction();
}

bool OxMonitor::IsGoodMirrorHalf(OxPhysPartition* pPartition)
{
    return pPartition && pPartition->GetStatus() == 0 && IsDriveUsable(pPartition->GetDrive());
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
    if (!pSource || !pBroken || !pBox || !IsGoodMirrorHalf(pSource) || pBroken->GetStatus() != 2)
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

void OxMonitor::StartRebuild(OxPhysPartition* pSource, OxPhysPartition* pBroken, OxPhysDrive* pTarget,
                             quint64 uiTargetStart, OxBox* pBox)
{
    OX_ASSERT(pDaemon != nullptr);
    HoldDecidedRebuild();
    OxDaemon::DeviceListLocker guard(*pDaemon);
    // The device and the layout as they are now that the list is held: an
    // install or a rescan since the decision leaves it to the next reading,
    // instead of writing the decision's layout back over theirs.
    if (!pDaemon->IsLayoutCurrent(pBox->GetSystem())) {
        LogBoxEvent(EventsDBHere(), pBox,
                    Tr("A rebuild was decided on a layout the box no longer holds; it is left to the "
                       "next reading.\n"));
        NoteDroppedDecision();
        return;
    }
    const std::shared_ptr<HardwareInterface> pDevice = pDaemon->FindDevice(quint32(pBox->GetID()));
    if (!pDevice)
        return;

    OxLogicalVolume* pVolume = pSource->GetLogicalVolume();
    if (pBroken->GetDrive() == pTarget && pBroken->GetStartLBA() == uiTargetStart) {
        pBroken->SetStatus(1);
        if (!pDaemon->WriteMapTable(pTarget)) {
            LogBoxEvent(EventsDBHere(), pBox, Tr("The map table could not be written; the rebuild is not started.\n"));
            return;
        }
        Verbose("    Rebuild with the bad partition\n");
        // May resume a copy that was stopped part-way.
        pDevice->CopyPartition(pSource, pBroken, false);
        SendEventEmail(10, pBox, pTarget, pVolume);
        return;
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
        return;
    }
    pDaemon->SetConfigChangedBoxSerial(pBox->GetSerialNumber());
    pNew->SetStatus(1);
    if (!pDaemon->WriteMapTable(pTarget)) {
        LogBoxEvent(EventsDBHere(), pBox, Tr("The map table could not be written; the rebuild is not started.\n"));
        return;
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
}
