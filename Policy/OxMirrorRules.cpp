#include "OxMirrorRules.h"

#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"

namespace {

constexpr int kNormal = 0;
constexpr int kRebuilding = 1;
constexpr int kBroken = 2;

void AddVolume(QList<int>& rVolumes, const OxPhysPartition* pPartition)
{
    const OxLogicalVolume* pVolume = pPartition->GetLogicalVolume();
    const int id = pVolume ? pVolume->GetID() : -1;
    if (!rVolumes.contains(id))
        rVolumes.append(id);
}

// Every partition of the volume, in the order of its partial volumes and
// their positions.
QList<OxPhysPartition*> PartitionsOf(const OxLogicalVolume* pVolume)
{
    QList<OxPhysPartition*> partitions;
    for (quint32 i = 0; pVolume && i < pVolume->GetNumPartialVolumes(); ++i) {
        const OxPartialVolume* pPartialVolume = pVolume->GetPartialVolumeAt(i);
        if (!pPartialVolume)
            continue;
        for (quint32 p = 0; p < quint32(OxPartialVolume::NumPositions); ++p)
            if (OxPhysPartition* pPartition = pPartialVolume->GetPartition(p); pPartition && pPartition->GetDrive())
                partitions.append(pPartition);
    }
    return partitions;
}

// The partition of the chip's volume with the same id that lies where the
// layout's partition lies and has its size; null when there is none.
const OxPhysPartition* HeldByChip(const OxPhysPartition* pPartition, const OxLogicalVolume* pChipVolume)
{
    for (const OxPhysPartition* pHeld : PartitionsOf(pChipVolume))
        if (pHeld->GetDriveID() == pPartition->GetDriveID() && pHeld->GetStartLBA() == pPartition->GetStartLBA()
            && pHeld->GetSize() == pPartition->GetSize())
            return pHeld;
    return nullptr;
}

} // namespace

bool OxMirrorRules::IsGoodHalf(const OxPhysPartition* pPartition)
{
    const OxPhysDrive* pDrive = pPartition ? pPartition->GetDrive() : nullptr;
    return pDrive && pPartition->GetStatus() == kNormal && pDrive->IsPluggedIn() && pDrive->IsReadyForAction();
}

bool OxMirrorRules::IsUnexpectedDrive(const OxPhysDrive* pDrive)
{
    return pDrive && pDrive->IsPluggedIn() && !pDrive->GetSerialNumber().isEmpty()
           && pDrive->GetSerialNumber() != pDrive->GetExpectedSerialNumber();
}

bool OxMirrorRules::HasGoodPartner(const OxPhysPartition* pPartition)
{
    return pPartition && IsGoodHalf(pPartition->GetMirrorPartner());
}

OxMirrorRules::Plan OxMirrorRules::PullSeen(const OxBox& rReading)
{
    Plan plan;
    for (quint32 d = 0; d < rReading.GetNumDrives(); ++d) {
        const OxPhysDrive* pDrive = rReading.GetDriveAt(d);
        if (pDrive->IsPluggedIn())
            continue;
        for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
            const OxPhysPartition* pHalf = pDrive->GetPartitionAt(i);
            if (!HasGoodPartner(pHalf) || pHalf->GetStatus() == kRebuilding)
                continue;
            if (pHalf->GetStatus() != kBroken)
                plan.Marks.append({PlaceOf(pHalf), kBroken});
            plan.Queue.append(PlaceOf(pHalf));
        }
    }
    return plan;
}

OxMirrorRules::Plan OxMirrorRules::Mount(const OxBox& rReading, int iDriveID)
{
    Plan plan;
    const OxPhysDrive* pDrive = rReading.GetDrive(iDriveID);
    if (!pDrive || !pDrive->IsPluggedIn())
        return plan;
    bool bMirrored = false;
    bool bAllLeftAlone = true;
    for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
        const OxPhysPartition* pHalf = pDrive->GetPartitionAt(i);
        if (!pHalf->GetMirrorPartner())
            continue;
        bMirrored = true;
        if (HasGoodPartner(pHalf)) {
            bAllLeftAlone = false;
            // A half the chip copies onto ends as the copy ends.
            if (pHalf->GetStatus() == kRebuilding)
                continue;
            if (pHalf->GetStatus() != kBroken)
                plan.Marks.append({PlaceOf(pHalf), kBroken});
            plan.Queue.append(PlaceOf(pHalf));
        } else if (pHalf->GetStatus() == kNormal) {
            // Breaking it would leave the volume without a good copy, and
            // the copy would then run onto the only good data.
            AddVolume(plan.LeftAlone, pHalf);
        } else {
            bAllLeftAlone = false;
        }
    }
    plan.bMount = !bMirrored || !bAllLeftAlone;
    if (!plan.bMount) {
        plan.Marks.clear();
        plan.Queue.clear();
    }
    return plan;
}

OxMirrorRules::Plan OxMirrorRules::Rebuild(const OxBox& rReading, int iDriveID)
{
    Plan plan;
    const OxPhysDrive* pDrive = rReading.GetDrive(iDriveID);
    if (!pDrive)
        return plan;
    for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
        const OxPhysPartition* pHalf = pDrive->GetPartitionAt(i);
        if (pHalf->GetStatus() != kBroken && pHalf->GetStatus() != kRebuilding)
            continue;
        if (HasGoodPartner(pHalf))
            plan.Queue.append(PlaceOf(pHalf));
        else if (pHalf->GetMirrorPartner() && pHalf->GetStatus() == kBroken)
            AddVolume(plan.LeftAlone, pHalf);
    }
    return plan;
}

OxMirrorRules::Plan OxMirrorRules::Requeue(const OxBox& rReading)
{
    Plan plan;
    for (quint32 d = 0; d < rReading.GetNumDrives(); ++d) {
        const OxPhysDrive* pDrive = rReading.GetDriveAt(d);
        for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
            const OxPhysPartition* pHalf = pDrive->GetPartitionAt(i);
            if (!pHalf->GetMirrorPartner())
                continue;
            // A broken half waits in the queue for its partner to be good
            // (a drive back in its slot, say); the copy starts only then.
            if (pHalf->GetStatus() == kBroken || (pHalf->GetStatus() == kRebuilding && HasGoodPartner(pHalf)))
                plan.Queue.append(PlaceOf(pHalf));
        }
    }
    return plan;
}

QList<OxMirrorRules::Mark> OxMirrorRules::Install(const OxBox& rLayout, const OxBox& rReading)
{
    QList<Mark> marks;
    for (quint32 v = 0; v < rLayout.GetNumVolumes(); ++v) {
        const OxLogicalVolume* pVolume = rLayout.GetVolumeAt(v);
        const OxLogicalVolume* pChipVolume = rReading.GetVolume(pVolume->GetID());
        for (const OxPhysPartition* pHalf : PartitionsOf(pVolume)) {
            const OxPhysPartition* pPartner = pHalf->GetMirrorPartner();
            // A partition of no mirror has nothing to be in step with.
            if (!pPartner)
                continue;
            const OxPhysPartition* pHeld = HeldByChip(pHalf, pChipVolume);
            // A pair the chip holds neither half of is new space: its data
            // starts with it.
            if (!pHeld && !HeldByChip(pPartner, pChipVolume))
                continue;
            int status = kBroken;
            if (pHeld && !IsUnexpectedDrive(rReading.GetDrive(pHalf->GetDriveID())))
                status = pHeld->GetStatus() == kRebuilding ? kBroken : pHeld->GetStatus();
            if (status != pHalf->GetStatus())
                marks.append({PlaceOf(pHalf), status});
        }
    }
    return marks;
}

OxMirrorRules::Place OxMirrorRules::PlaceOf(const OxPhysPartition* pPartition)
{
    return {pPartition->GetDriveID(), pPartition->GetStartLBA()};
}

OxPhysPartition* OxMirrorRules::Find(const OxBox& rBox, const Place& rPlace)
{
    const OxPhysDrive* pDrive = rPlace.iDriveID >= 0 ? rBox.GetDrive(rPlace.iDriveID) : nullptr;
    return pDrive ? pDrive->FindPartition(rPlace.uiStartLBA) : nullptr;
}

void OxMirrorRules::Apply(OxBox& rBox, const QList<Mark>& rMarks)
{
    for (const Mark& rMark : rMarks)
        if (OxPhysPartition* pPartition = Find(rBox, rMark.Where))
            pPartition->SetStatus(rMark.iStatus);
}
