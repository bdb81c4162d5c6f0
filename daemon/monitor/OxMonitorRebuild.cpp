// The monitor's part in rebuilds: which broken mirror halves are queued and
// when a box's queued copies are tried; the keeper chooses where a copy
// goes (in place, the volume's hot-spare drive, another drive of the box)
// and writes the start (OxBoxKeeper::StartQueuedCopy). A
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

#include <QMutexLocker>

#include <cstdio>
#include <memory>
#include <vector>

#include "DaemonEnvironment.h"
#include "OxBox.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxMirrorRules.h"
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
    if (pDrive)
        rKeeper.BreakPulledHalves(pDrive->GetBox());
}

void OxMonitor::ConstructInitialRebuildQueue(OxSystem* pSnapshot)
{
    if (!pSnapshot)
        return;
    // A half no recorded copy runs onto is copied again under every policy:
    // the copy was decided before this start.
    bool bQueued = rKeeper.CheckCopies(pSnapshot);
    const int policy = RebuildPolicy();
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
                if (rKeeper.MountNewDrive(pDrive))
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
    if (pSnapshot && RebuildPolicy() != OxCommand::ManualRebuild && QueueBrokenHalves(pSnapshot))
        PossiblyStartRebuild(pSnapshot);
}

bool OxMonitor::AddPartitionToRebuildQueue(OxPhysPartition* pPartition)
{
    Verbose("  OxMonitor::AddPartitionToRebuildQueue() called...\n");
    return rKeeper.AddToRebuildQueue(pPartition);
}

bool OxMonitor::RemovePartitionFromRebuildQueue(OxPhysPartition* pPartition)
{
    return rKeeper.UnqueueRebuild(pPartition);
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
    if (rKeeper.RebuildQueueCount(uiBoxId) == 0)
        return StartResult::Nothing;
    HoldDecidedRebuild();
    std::unique_ptr<OxBox> pWritten;
    const StartResult result = rKeeper.StartQueuedCopy(uiBoxId, pWritten);
    if (pWritten) {
        HandleHalvesBrokenMeanwhile(*pSnapshotBox, *pWritten);
        TakeWrittenBox(pSnapshotBox, *pWritten);
    }
    return result;
}

void OxMonitor::HandleHalvesBrokenMeanwhile(OxBox& rDecidedOn, OxBox& rWritten)
{
    // Only a slot that kept its drive: a drive that came or went meanwhile
    // is the next comparison's (the written reading shows where it is).
    for (int slot = 0; slot < int(MAX_NUM_DRIVES); ++slot) {
        OxPhysDrive* pBefore = rDecidedOn.GetDrive(slot);
        OxPhysDrive* pNow = rWritten.GetDrive(slot);
        if (!pBefore || !pNow || pBefore->GetSerialNumber().isEmpty()
            || pBefore->GetSerialNumber() != pNow->GetSerialNumber())
            continue;
        for (const OxSnapshotChanges::Change& rBroken : OxSnapshotChanges::BrokenByWrites(*pBefore, *pNow, {}))
            HandleStatusChange(pBefore->GetPartitionAt(quint32(rBroken.iPartition)),
                               pNow->FindPartition(rBroken.uiStartLBA), nullptr);
    }
}

void OxMonitor::HoldCopyCommand()
{
    DaemonWaitForHoldFile(DaemonCopyHoldFile(), "A copy command", [this]() { return SleepUnlessStopped(20); });
}
