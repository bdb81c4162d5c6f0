// The monitor's rebuild decisions: which broken mirror halves are queued,
// where a copy goes (in place, the volume's hot-spare drive, another drive
// of the box) and when it is started; the daemon writes the start. A
// comparison of snapshot copies says that a box is to be looked at;
// whatever is written is decided on a reading of the box made under the
// device list the writes are made under. The queue lives in each box's
// device, and is used under the device list too.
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
#include <QFileInfo>
#include <QMutexLocker>

#include <cstdio>
#include <memory>
#include <vector>

#include "DaemonEnvironment.h"
#include "HardwareInterface.h"
#include "Logging.h"
#include "OxAssert.h"
#include "OxBox.h"
#include "OxDaemon.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxMirrorRules.h"
#include "OxRebuildTarget.h"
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
    for (quint32 slot = 0; slot < MAX_NUM_DRIVES; ++slot) {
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
        OxBoxKeeper::DeviceListLocker guard(pDaemon->Boxes(), !pDaemon->Boxes().HoldsDeviceList());
        const std::shared_ptr<HardwareInterface> pDevice = pDaemon->FindDevice(quint32(pBox->GetID()));
        const std::unique_ptr<OxSystem> pReading = pDevice ? pDaemon->Boxes().ReadBoxNow(pDevice) : nullptr;
        if (!pReading) {
            NoteDroppedDecision();
            return;
        }
        plan = OxMirrorRules::PullSeen(*pReading->GetBoxAt(0));
        if (!plan.Queue.isEmpty())
            Verbose("  OxMonitor::MarkPartitionsAsBusted() -- calling AddPartitionToRebuildQueue()...\n");
        if (!pDaemon->Boxes().CarryOut(*pReading, plan)) {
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
    // A half no recorded copy runs onto is copied again under every policy:
    // the copy was decided before this start.
    bool bQueued = pDaemon->CheckCopies(pSnapshot);
    const int policy = pDaemon->GetRebuildPolicy();
    if (policy == OxCommand::ImmediateRebuild) {
        for (quint32 b = 0; b < pSnapshot->GetNumBoxes(); ++b) {
            OxBox* pBox = pSnapshot->GetBoxAt(b);
            if (pBox->GetNumDrives() > 0)
                MarkPartitionsAsBusted(pBox->GetDriveAt(0));
            for (int slot = 0; slot < int(MAX_NUM_DRIVES); ++slot) {
                OxPhysDrive* pDrive = pBox->GetDrive(slot);
                if (!pDrive || !OxMirrorRules::IsUnexpectedDrive(pDrive))
                    continue;
                bQueued = true;
                if (pDaemon->MountNewDrive(pDrive))
                    SendEventEmail(EventNewDriveMounted, pBox, pDrive, nullptr);
                else if (OxMirrorRules::IsUnexpectedDrive(pDrive))
                    MountsWaiting.append({pBox->GetSerialNumber(), slot, pDrive->GetSerialNumber()});
            }
        }
    }
    if (policy != OxCommand::ManualRebuild && QueueBrokenHalves(pSnapshot))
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
    if (pSnapshot && pDaemon->GetRebuildPolicy() != OxCommand::ManualRebuild && QueueBrokenHalves(pSnapshot))
        PossiblyStartRebuild(pSnapshot);
}

bool OxMonitor::AddPartitionToRebuildQueue(OxPhysPartition* pPartition)
{
    Verbose("  OxMonitor::AddPartitionToRebuildQueue() called...\n");
    return pDaemon->Boxes().QueueRebuild(pPartition);
}

bool OxMonitor::RemovePartitionFromRebuildQueue(OxPhysPartition* pPartition)
{
    return pDaemon->Boxes().UnqueueRebuild(pPartition);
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
    if (pDaemon->Boxes().RebuildQueueCount(uiBoxId) == 0)
        return StartResult::Nothing;
    HoldDecidedRebuild();
    OxBoxKeeper::DeviceListLocker guard(pDaemon->Boxes());
    const std::shared_ptr<HardwareInterface> pDevice = pDaemon->FindDevice(uiBoxId);
    const std::unique_ptr<OxSystem> pReading = pDevice ? pDaemon->Boxes().ReadBoxNow(pDevice) : nullptr;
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
    OX_ASSERT(pDaemon->Boxes().HoldsDeviceList());
    OxBox* pBox = rReading.GetBoxAt(0);
    const std::shared_ptr<HardwareInterface> pDevice = pBox ? pDaemon->FindDevice(quint32(pBox->GetID())) : nullptr;
    if (!pDevice)
        return StartResult::Nothing;
    // The reading asked the chip about the copy of a rebuilding half.
    bool bWritten = true;
    pDaemon->Boxes().CheckCopiesOf(rReading, *pDevice, bWritten);
    if (!bWritten)
        return StartResult::NotWritten;
    // One rebuild at a time per box; the map may be older than the chip's
    // copy (a copy started and not yet marked).
    if (pBox->GetRebuildingPartition() || pDaemon->Boxes().IsChipCopying(*pDevice))
        return StartResult::Busy;
    const quint32 uiCount = pDaemon->Boxes().RebuildQueueCount(quint32(pBox->GetID()));
    if (GetVerboseFlag()) {
        std::printf("  PossiblyStartRebuild() -- Count in RebuildQueue: %u\n", uiCount);
        std::fflush(stdout);
    }
    // The other boxes as last read: a drive one of them expects is no
    // target here (a fresh reading of another box would take its device
    // while this one is held).
    const std::unique_ptr<OxSystem> pLastRead = uiCount > 0 ? pDaemon->GetSystemSnapshot() : nullptr;
    for (quint32 i = 0; i < uiCount; ++i) {
        OxPhysPartition* pSource = pDaemon->Boxes().RebuildQueueEntry(pBox, i);
        if (!pSource)
            continue;
        OxPhysPartition* pBroken = pSource->GetMirrorPartner();
        if (!pBroken)
            continue;
        if (GetVerboseFlag()) {
            std::printf("    Good drive: %d\n    Bad drive: %d\n", pSource->GetDriveID(), pBroken->GetDriveID());
            std::fflush(stdout);
        }
        const OxRebuildTarget::Target target = OxRebuildTarget::Choose(*pBox, OxMirrorRules::PlaceOf(pSource), pLastRead.get());
        if (target.eKind == OxRebuildTarget::Kind::None)
            continue;
        if (target.eKind != OxRebuildTarget::Kind::InPlace) {
            Verbose("    Can't use bad drive to rebuild!\n");
            Verbose(target.eKind == OxRebuildTarget::Kind::HotSpare ? "    Rebuild to the spare drive\n"
                                                                    : "    Searching for a free slot...\n");
        }
        // The plan carried out on the reading: a copy elsewhere takes the
        // target drive's hot-spare area where the plan gives it up, and a
        // copy to the volume's hot-spare drive uses the spare up.
        OxPhysDrive* pTarget = pBox->GetDrive(target.iDriveID);
        if (target.bTakesHotSpareArea)
            delete pTarget->RemovePartition(pTarget->GetHotSparePartition(false));
        if (target.eKind == OxRebuildTarget::Kind::HotSpare)
            pSource->GetLogicalVolume()->SetHotSpareDrive(nullptr);
        return StartRebuild(pSource, pBroken, pTarget, target.uiStartLBA, pBox);
    }
    return StartResult::Nothing;
}

OxMonitor::StartResult OxMonitor::StartRebuild(OxPhysPartition* pSource, OxPhysPartition* pBroken,
                                               OxPhysDrive* pTarget, quint64 uiTargetStart, OxBox* pBox)
{
    OX_ASSERT(pDaemon != nullptr);
    OxLogicalVolume* pVolume = pSource->GetLogicalVolume();
    const StartResult result = pDaemon->Boxes().StartCopy(pSource, pBroken, pTarget, uiTargetStart, pBox,
                                                           EventsDBHere(), [this] { HoldCopyCommand(); });
    if (result != StartResult::Started)
        return result;
    SendEventEmail(EventPartitionRebuildStart, pBox, pTarget, pVolume);
    return StartResult::Started;
}

void OxMonitor::HoldCopyCommand()
{
    const QString holdFile = DaemonCopyHoldFile();
    if (holdFile.isEmpty())
        return;
    std::fprintf(stderr, "A copy command waits for %s\n", qPrintable(holdFile));
    std::fflush(stderr);
    while (!QFileInfo::exists(holdFile) && SleepUnlessStopped(20)) {
    }
}
