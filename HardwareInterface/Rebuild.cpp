// Rebuild copies run by the chip, and the box's rebuild queue.
#include "HardwareInterface.h"

#include <QElapsedTimer>
#include <QMutexLocker>

#include <cstring>
#include <iomanip>
#include <iostream>

#include "CopyStatus.h"
#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "ProcessSettings.h"
#include "SleepMilliseconds.h"

namespace {

// Lowercase hex without a prefix; the callers print the "0x" themselves.
std::string Hex(quint64 value)
{
    return QString::number(value, 16).toStdString();
}

// The first partition of a volume of the partition's box (walked as the
// chip's map lists them) that lies where the partition lies; null when
// there is none.
const OxPhysPartition* InLayout(const OxBox& rBox, const OxPhysPartition& rPartition)
{
    // Volumes are searched in order, and a match needs both the drive id and the start LBA to be
    // equal.
    for (quint32 v = 0; v < rBox.GetNumVolumes(); ++v)
        for (const OxPhysPartition* pMember : rBox.GetVolumeAt(v)->Partitions())
            if (pMember->GetDriveID() == rPartition.GetDriveID() && pMember->GetStartLBA() == rPartition.GetStartLBA())
                return pMember;
    return nullptr;
}

// A partition as a failure names it: its slot and first sector.
QString Where(const OxPhysPartition* pPartition)
{
    return QStringLiteral("slot %1, sector %2").arg(pPartition->GetDriveID()).arg(pPartition->GetStartLBA());
}

} // namespace

void HardwareInterface::SetCopyOutcomeGate(CopyOutcomeGate gate)
{
    // An empty gate means every copy outcome is taken.
    QMutexLocker lock(&CopySeenMutex);
    OutcomeGate = std::move(gate);
}

bool HardwareInterface::TakesCopyOutcome(const OxPhysPartition& rPartition, quint8 uiCopyID, quint64 uiRequested,
                                         bool bDone)
{
    CopyOutcomeGate gate;
    {
        QMutexLocker lock(&CopySeenMutex);
        gate = OutcomeGate;
    }
    // The gate is copied under the lock and run after the lock is released, so CopySeenMutex is
    // not held while it runs.
    return !gate || gate(rPartition, uiCopyID, uiRequested, bDone);
}

int HardwareInterface::CopyIdOf(const OxBox& rBox, const OxPhysPartition& rDestination)
{
    const OxPhysPartition* pInLayout = InLayout(rBox, rDestination);
    // Worked example: drive 2 with partial volume 5 gives 2*32+5 = 69, and drive 8 with partial
    // volume 3 gives 259 % 256 = 3. The result is -1 when the destination lies in no volume.
    return pInLayout ? (rDestination.GetDriveID() * 32 + pInLayout->GetPartialVolume()->GetID()) % 256 : -1;
}

HardwareInterface::CopySeen HardwareInterface::GetCopySeen()
{
    QMutexLocker lock(&CopySeenMutex);
    return LastCopySeen;
}

bool HardwareInterface::ReadCopyStatusRecord(unsigned char* pRecord)
{
    // The caller's buffer must hold CopyStatus::kSize bytes, and it is left untouched on any
    // failure.
    if (GetState() != DeviceOpen)
        return Fail(QStringLiteral("copy status: the device is not open"));
    // The lock covers the request, the pause and the reply as one exchange. HandleGuard holds the
    // shared handle for that time.
    CommandLock lock(*this);
    CmdSector& s = *pCmdSector;
    s.Begin(MemoryEeprom0, CmdCopyStatus, 0, CopyStatus::kSize);
    HandleGuard handle(*this);
    if (!handle.IsOpen() || !WriteCmdSector(s))
        return Fail(QStringLiteral("copy status request"), true);
    // This gives the chip its 1 ms pause to prepare the reply before it is read back.
    SleepMilliseconds(1);
    if (!ReadCmdSector(s))
        return Fail(QStringLiteral("copy status reply"), true);
    std::memcpy(pRecord, s.Data(), CopyStatus::kSize);
    return true;
}

bool HardwareInterface::SendCopyControl(const CmdSector& rSector)
{
    // The copy-control command is one whole exchange like any other, so a
    // memory transfer of the other thread can never be mixed into it.
    CommandLock lock(*this);
    *pCmdSector = rSector;
    // Only the request is written; no reply is read for a copy command.
    HandleGuard handle(*this);
    if (!handle.IsOpen() || !WriteCmdSector(*pCmdSector))
        return Fail(QStringLiteral("copy command"), true);
    return true;
}

void HardwareInterface::GetRebuildProgress(OxBox* pBox)
{
    const bool verbose = GetVerboseFlag();
    if (verbose)
        std::cout << "\nHardwareInterface::GetRebuildProgress() called...\n";
    // Without a box, or with no partition that the box marks as rebuilding, the copy report is not
    // read.
    OxPhysPartition* pPartition = pBox ? pBox->GetRebuildingPartition() : nullptr;
    const auto seen = [this](const CopySeen& rSeen) {
        QMutexLocker lock(&CopySeenMutex);
        LastCopySeen = rSeen;
    };
    if (!pPartition) {
        // The chip's map table marks nothing as rebuilding: nothing to store.
        bRebuildOutcomePending.store(false);
        seen(CopySeen());
        return;
    }
    CopyStatus status;
    if (!status.Read(this)) {
        // On a failed reading the recorded report is emptied while eRebuildStatus and the pending
        // flag keep their values.
        seen(CopySeen());
        return;
    }
    const RebuildStatus code = status.GetStatus();
    // The raw report is recorded before any gate judges it, so GetCopySeen also shows copies that
    // are refused.
    seen({true, code, status.GetCommandID(), status.GetAmountRequested()});
    if (verbose) {
        std::cout << "    Rebuild Status: 0x" << Hex(status.GetStatusCode()) << "\n"
                  << "    uiAmountRequested: " << status.GetAmountRequested() << "\n"
                  << "    uiAmountRemaining: " << status.GetAmountRemaining() << std::endl;
    }
    // A copy that has ended changes the partition in the box read; the
    // chip's map table learns it only through StoreRebuildOutcome, since a
    // reading never writes. The report of a copy that is not the one onto
    // this partition changes nothing: whoever started the copy judges it.
    if (code != RebuildNone && code != RebuildCopying
        && !TakesCopyOutcome(*pPartition, status.GetCommandID(), status.GetAmountRequested(),
                             code == RebuildComplete)) {
        // When the gate refuses, the partition is left as it is and nothing waits to be stored.
        eRebuildStatus.store(RebuildNone);
        bRebuildOutcomePending.store(false);
        return;
    }
    switch (code) {
    case RebuildNone:
        eRebuildStatus.store(RebuildNone);
        bRebuildOutcomePending.store(false);
        break;
    case RebuildCopying:
        eRebuildStatus.store(RebuildCopying);
        bRebuildOutcomePending.store(false);
        // While copying, only the progress changes; the partition keeps its status.
        pPartition->SetRebuildProgress(status.GetPercentage());
        if (verbose)
            std::cout << "    dPercentage: " << std::fixed << std::setprecision(6) << status.GetPercentage()
                      << std::defaultfloat << std::endl;
        break;
    case RebuildStopped:
    case RebuildCancelled:
    case RebuildEepromError:
        // Stopped, cancelled and EEPROM error all mark the partition broken and leave the outcome
        // pending for the map table.
        eRebuildStatus.store(code);
        pPartition->SetStatus(OxPhysPartition::Broken);
        bRebuildOutcomePending.store(true);
        break;
    case RebuildComplete:
        eRebuildStatus.store(RebuildComplete);
        pPartition->SetStatus(OxPhysPartition::Normal);
        bRebuildOutcomePending.store(true);
        break;
    case RebuildErrorPluggedIn:
    case RebuildErrorPluggedOut: {
        OxPhysDrive* pDrive = pPartition->GetDrive();
        // The stored code follows the drive's plug state, not the chip's code. A drive that is
        // present but unplugged gives PluggedOut, and otherwise, including when there is no drive,
        // PluggedIn.
        eRebuildStatus.store(pDrive && !pDrive->IsPluggedIn() ? RebuildErrorPluggedOut : RebuildErrorPluggedIn);
        pPartition->SetStatus(OxPhysPartition::Broken);
        pPartition->SetRebuildProgress(status.GetPercentage());
        bRebuildOutcomePending.store(true);
        break;
    }
    }
}

bool HardwareInterface::StoreRebuildOutcome(OxBox* pBox)
{
    // With nothing pending, success is returned at once and the map table is not written.
    if (!bRebuildOutcomePending.load())
        return true;
    if (!WriteMapTable(pBox))
        return Fail(QStringLiteral("map table with the copy's outcome"), true);
    // The flag is cleared only after the write succeeds, so a failed store is tried again on the
    // next call.
    bRebuildOutcomePending.store(false);
    return true;
}

bool HardwareInterface::CopyPartition(OxPhysPartition* pSource, OxPhysPartition* pDestination0, bool startNew,
                                      OxPhysPartition* pDestination1, OxPhysPartition* pDestination2,
                                      OxPhysPartition* pDestination3)
{
    const bool verbose = GetVerboseFlag();
    if (verbose)
        std::cout << "\nHardwareInterface::CopyPartition() called...\n";
    // The extra destinations keep their slot positions; a null one is skipped, not moved up.
    OxPhysPartition* pExtra[3] = {pDestination1, pDestination2, pDestination3};
    if (!pSource || !pDestination0)
        return Fail(QStringLiteral("copy: no source or no destination given"));
    if (!pSource->IsUsable())
        return Fail(QStringLiteral("copy: the source (%1) is broken or its drive is not plugged in").arg(Where(pSource)));
    if (!pDestination0->IsUsable())
        return Fail(QStringLiteral("copy: the destination (%1) is broken or its drive is not plugged in")
                        .arg(Where(pDestination0)));
    for (OxPhysPartition* pDestination : pExtra)
        if (pDestination && !pDestination->IsUsable())
            return Fail(QStringLiteral("copy: the destination (%1) is broken or its drive is not plugged in")
                            .arg(Where(pDestination)));
    quint64 copySize = pSource->GetSize();
    OxBox* pBox = pSource->GetBox();
    if (!pBox)
        return Fail(QStringLiteral("copy: the source (%1) belongs to no box").arg(Where(pSource)));

    // Where destination 0 stands in the layout gives the copy id.
    const int copyId = CopyIdOf(*pBox, *pDestination0);
    if (copyId < 0)
        return Fail(QStringLiteral("copy: the destination (%1) belongs to no volume of the box").arg(Where(pDestination0)));
    const OxPhysPartition* pInLayout = InLayout(*pBox, *pDestination0);
    // The rebuilding status comes from the partition in the box's layout, not from the object
    // passed in.
    const bool destinationRebuilding = pInLayout->GetStatus() == OxPhysPartition::Rebuilding;
    if (verbose)
        std::cout << "    pPartition->GetStatus(): " << pInLayout->GetStatus() << std::endl;
    const quint8 commandId = quint8(copyId);
    pBox->SetCommandID(commandId);

    CopyStatus status;
    // The chip's current report decides between resuming and starting over, and a failed reading
    // stops the copy before any command is sent.
    if (!status.Read(this))
        return false;   // the reading said why
    if (verbose) {
        std::cout << "    FW Rebuild Status: 0x" << Hex(status.GetStatusCode()) << "\n"
                  << "    FW Rebuild cCommandID: 0x" << Hex(status.GetCommandID()) << "\n"
                  << "    Rebuild cRebuildCommandID: 0x" << Hex(commandId) << std::endl;
    }
    // By default a fresh copy starts at sector 0 with every sector still to copy.
    quint64 remaining = copySize;
    quint64 offset = 0;
    // A reply claiming more sectors left than requested cannot be resumed.
    if (status.GetStatus() == RebuildStopped && status.GetCommandID() == commandId && destinationRebuilding
        && !startNew && status.GetAmountRequested() == copySize
        && status.GetAmountRemaining() <= status.GetAmountRequested()) {
        if (verbose)
            std::cout << "  Resume rebuilding\n";
        copySize = status.GetAmountRequested();
        remaining = status.GetAmountRemaining();
        // Worked example: with 1000 sectors requested and 400 remaining, offset is 600. LBA 1
        // becomes 400 and every start LBA moves forward by 600.
        offset = copySize - remaining;
    } else if (verbose) {
        std::cout << "  Start new rebuilding\n";
    }
    if (verbose) {
        std::cout << "    PartitionSize: " << pSource->GetSize() << "\n"
                  << "    uiSourceCapacity: " << copySize << "\n"
                  << "    uiRemaining: " << remaining << std::endl;
    }
    // A resume needs the requested amount to equal the source size, so every destination is
    // checked against the source size in both cases.
    for (OxPhysPartition* pDestination : {pDestination0, pExtra[0], pExtra[1], pExtra[2]})
        if (pDestination && pDestination->GetSize() < copySize)
            return Fail(QStringLiteral("copy: the destination (%1) holds %2 sectors, fewer than the %3 to copy")
                            .arg(Where(pDestination))
                            .arg(pDestination->GetSize())
                            .arg(copySize));
    if (verbose) {
        std::cout << "  Source drive = " << pSource->GetDriveID() << ": partition start=" << Hex(pSource->GetStartLBA())
                  << ", capacity =" << Hex(pSource->GetSize()) << ", status = " << pSource->GetStatus() << "\n"
                  << "  Dest#0 drive = " << pDestination0->GetDriveID() << ": partition start="
                  << Hex(pDestination0->GetStartLBA()) << ", capacity =" << Hex(pDestination0->GetSize())
                  << ", status = " << pDestination0->GetStatus() << std::endl;
    }

    CmdSector s;
    s.Begin(MemoryEeprom0, CmdCopyControl, 0, CmdSector::kSize);
    // LBA slot 0 holds the total and slot 1 the remaining count. Slot 2 holds the source start,
    // slot 3 the start of destination 0, and slots 4 to 6 the starts of the extra destinations by
    // position.
    s.SetLBA(0, copySize);
    s.SetLBA(1, remaining);
    s.SetSourceDrive(pSource->GetDriveID());
    s.SetLBA(2, pSource->GetStartLBA() + offset);
    s.SetDestinationDrive(0, pDestination0->GetDriveID());
    s.SetLBA(3, pDestination0->GetStartLBA() + offset);
    for (int i = 0; i < 3; ++i) {
        if (!pExtra[i])
            continue;
        s.SetDestinationDrive(i + 1, pExtra[i]->GetDriveID());
        s.SetLBA(4 + i, pExtra[i]->GetStartLBA() + offset);
    }
    // The command id set here is what a later copy report carries, and what the resume test and
    // the outcome gate compare against.
    s.SetCopyControl(0, commandId);
    return SendCopyControl(s);
}

bool HardwareInterface::CancelCopy()
{
    std::cout << "\nHardwareInterface::CancelCopy() called...\n" << std::flush;
    CopyStatus status;
    if (!status.Read(this))
        return false;   // the reading said why
    // If the chip is not copying there is nothing to cancel, and the call reports success without
    // sending a command.
    if (status.GetStatus() != RebuildCopying)
        return true;
    CmdSector s;
    s.Begin(MemoryEeprom0, CmdCopyControl, 0, CmdSector::kSize);
    s.SetCopyControl(12, 12);
    if (!SendCopyControl(s))
        return false;   // the command said why
    // A chip that never leaves the copying state must not hold the caller
    // for ever: after the wait limit the cancel is reported as failed.
    QElapsedTimer waited;
    waited.start();
    // The status is polled with no pause of its own until the chip leaves the copying state, a
    // reading fails, or iCancelWaitMs runs out.
    for (;;) {
        if (!status.Read(this))
            return false;
        if (status.GetStatus() != RebuildCopying)
            return true;
        if (waited.elapsed() >= iCancelWaitMs.load())
            return Fail(QStringLiteral("cancel: the chip still copies %1 ms after it was told to stop")
                            .arg(iCancelWaitMs.load()));
    }
}

quint32 HardwareInterface::GetRebuildQueueCount()
{
    QMutexLocker lock(&QueueMutex);
    return quint32(RebuildQueue.size());
}

bool HardwareInterface::AddToRebuildQueue(OxPhysPartition* pPartition)
{
    if (!pPartition)
        return false;
    // The mirror partner, which is the copy source, is queued rather than the partition given. A
    // partner that is already queued counts as success without a second entry.
    OxPhysPartition* pSource = pPartition->GetMirrorPartner();
    if (!pSource)
        return false;
    QMutexLocker lock(&QueueMutex);
    for (const auto& pEntry : RebuildQueue)
        if (pEntry->Matches(pSource))
            return true;
    RebuildQueue.push_back(std::make_unique<PartitionRef>(pSource));
    return true;
}

bool HardwareInterface::RemoveFromRebuildQueue(OxPhysPartition* pPartition)
{
    QMutexLocker lock(&QueueMutex);
    // False is returned only for a null partition or an empty queue. Not finding the partition
    // still returns true, and only the first match is removed.
    if (!pPartition || RebuildQueue.empty())
        return false;
    for (auto it = RebuildQueue.begin(); it != RebuildQueue.end(); ++it) {
        if ((*it)->Matches(pPartition)) {
            RebuildQueue.erase(it);
            break;
        }
    }
    return true;
}

bool HardwareInterface::IsInRebuildQueue(OxPhysPartition* pPartition)
{
    QMutexLocker lock(&QueueMutex);
    if (!pPartition || RebuildQueue.empty())
        return false;
    for (const auto& pEntry : RebuildQueue)
        if (pEntry->Matches(pPartition))
            return true;
    return false;
}

OxPhysPartition* HardwareInterface::GetRebuildQueueEntry(OxBox* pBox, quint32 index)
{
    QMutexLocker lock(&QueueMutex);
    if (index >= RebuildQueue.size())
        return nullptr;
    // The entry is resolved against the given box each time; an index past the end gives null.
    return RebuildQueue[index]->Resolve(pBox);
}

// A copy is returned so that the caller can walk the entries without holding QueueMutex.
std::vector<PartitionRef> HardwareInterface::CopyRebuildQueue()
{
    QMutexLocker lock(&QueueMutex);
    std::vector<PartitionRef> entries;
    entries.reserve(RebuildQueue.size());
    for (const auto& pEntry : RebuildQueue)
        entries.push_back(*pEntry);
    return entries;
}

void HardwareInterface::ClearRebuildQueue()
{
    QMutexLocker lock(&QueueMutex);
    RebuildQueue.clear();
}
