#include "OxMirrorRules.h"

#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"

namespace {

void AddVolume(QList<int>& rVolumes, const OxPhysPartition* pPartition)
{
    const OxLogicalVolume* pVolume = pPartition->GetLogicalVolume();
    const int id = pVolume ? pVolume->GetID() : -1;
    if (!rVolumes.contains(id))
        rVolumes.append(id);
}

// The chip's volume partition that lies where the layout's partition lies
// and has its size, in whichever volume; null when there is none.
const OxPhysPartition* HeldByChip(const OxPhysPartition* pPartition, const OxBox& rReading)
{
    const OxPhysDrive* pDrive = rReading.GetDrive(pPartition->GetDriveID());
    const OxPhysPartition* pHeld = pDrive ? pDrive->FindPartition(pPartition->GetStartLBA()) : nullptr;
    if (!pHeld || !pHeld->GetPartialVolume() || pHeld->GetSize() != pPartition->GetSize())
        return nullptr;
    return pHeld;
}

// Whether the partition is the first of its mirror pair (positions 0 and 2).
bool IsFirstOfPair(const OxPhysPartition* pPartition)
{
    const OxPartialVolume* pPartialVolume = pPartition->GetPartialVolume();
    for (quint32 p = 0; pPartialVolume && p < quint32(OxPartialVolume::NumPositions); ++p)
        if (pPartialVolume->GetPartition(p) == pPartition)
            return p % 2 == 0;
    return false;
}

// The status the chip's half keeps under an install that pairs it as the
// chip does: a copy onto it stops, and on a new drive it holds nothing.
int KeptStatus(const OxPhysPartition* pHeld, const OxBox& rReading)
{
    const OxPhysDrive* pDrive = rReading.GetDrive(pHeld->GetDriveID());
    if (OxMirrorRules::IsUnexpectedDrive(pDrive) && OxMirrorRules::MovedFrom(rReading, pDrive->GetID()) < 0)
        return OxPhysPartition::Broken;
    return pHeld->GetStatus() == OxPhysPartition::Rebuilding ? OxPhysPartition::Broken : pHeld->GetStatus();
}

} // namespace

bool OxMirrorRules::IsGoodHalf(const OxPhysPartition* pPartition)
{
    const OxPhysDrive* pDrive = pPartition ? pPartition->GetDrive() : nullptr;
    return pDrive && pPartition->GetStatus() == OxPhysPartition::Normal && pDrive->IsPluggedIn() && pDrive->IsReadyForAction()
           && !IsUnexpectedDrive(pDrive);
}

bool OxMirrorRules::IsUnexpectedDrive(const OxPhysDrive* pDrive)
{
    return pDrive && pDrive->IsPluggedIn() && !pDrive->GetSerialNumber().isEmpty()
           && pDrive->GetSerialNumber() != pDrive->GetExpectedSerialNumber();
}

int OxMirrorRules::SlotExpecting(const OxBox& rBox, const QString& rSerial)
{
    if (rSerial.isEmpty())
        return -1;
    for (quint32 d = 0; d < rBox.GetNumDrives(); ++d)
        if (rBox.GetDriveAt(d)->GetExpectedSerialNumber() == rSerial)
            return rBox.GetDriveAt(d)->GetID();
    return -1;
}

int OxMirrorRules::MovedFrom(const OxBox& rReading, int iDriveID)
{
    const OxPhysDrive* pDrive = rReading.GetDrive(iDriveID);
    if (!IsUnexpectedDrive(pDrive))
        return -1;
    return SlotExpecting(rReading, pDrive->GetSerialNumber());
}

OxMirrorRules::Slot OxMirrorRules::BelongsIn(const OxBox& rReading, int iDriveID, const OxSystem* pLastRead)
{
    Slot slot;
    const OxPhysDrive* pDrive = rReading.GetDrive(iDriveID);
    if (!pDrive || !pDrive->IsPluggedIn() || pDrive->GetSerialNumber().isEmpty())
        return slot;
    const QString serial = pDrive->GetSerialNumber();
    slot.iSlot = MovedFrom(rReading, iDriveID);
    if (slot.iSlot >= 0)
        return slot;
    // Another box's expectation counts even when this slot reads as
    // expecting the drive: a slot that records no drive reads so for
    // whatever drive it holds.
    for (quint32 b = 0; pLastRead && b < pLastRead->GetNumBoxes(); ++b) {
        const OxBox* pOther = pLastRead->GetBoxAt(b);
        if (!pOther || pOther->GetSerialNumber() == rReading.GetSerialNumber())
            continue;
        slot.iSlot = SlotExpecting(*pOther, serial);
        if (slot.iSlot >= 0) {
            slot.BoxSerial = pOther->GetSerialNumber();
            return slot;
        }
    }
    return slot;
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
            if (!HasGoodPartner(pHalf) || pHalf->GetStatus() == OxPhysPartition::Rebuilding)
                continue;
            if (pHalf->GetStatus() != OxPhysPartition::Broken)
                plan.Marks.append({PlaceOf(pHalf), OxPhysPartition::Broken});
            plan.Queue.append(PlaceOf(pHalf));
        }
    }
    return plan;
}

OxMirrorRules::Plan OxMirrorRules::Mount(const OxBox& rReading, int iDriveID, const OxSystem* pLastRead)
{
    Plan plan;
    const OxPhysDrive* pDrive = rReading.GetDrive(iDriveID);
    if (!pDrive || !pDrive->IsPluggedIn() || pDrive->GetSerialNumber().isEmpty()) {
        plan.eRefused = Plan::Refusal::NoDrive;
        return plan;
    }
    const Slot belongsIn = BelongsIn(rReading, iDriveID, pLastRead);
    if (belongsIn.iSlot >= 0) {
        plan.iBelongsIn = belongsIn.iSlot;
        plan.BelongsInBox = belongsIn.BoxSerial;
        plan.eRefused = Plan::Refusal::Moved;
        return plan;
    }
    // The slot's own drive may hold a volume's only good copy: breaking its
    // halves would copy onto it from whatever its partners hold.
    if (!IsUnexpectedDrive(pDrive)) {
        plan.eRefused = Plan::Refusal::SlotsOwnDrive;
        return plan;
    }
    // A drive no slot expects holds nothing of any volume.
    for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
        const OxPhysPartition* pHalf = pDrive->GetPartitionAt(i);
        if (!pHalf->GetMirrorPartner())
            continue;
        // A half the chip copies onto ends as the copy ends.
        if (pHalf->GetStatus() == OxPhysPartition::Rebuilding && HasGoodPartner(pHalf))
            continue;
        if (pHalf->GetStatus() != OxPhysPartition::Broken)
            plan.Marks.append({PlaceOf(pHalf), OxPhysPartition::Broken});
        // Its copy starts once its partner is good.
        plan.Queue.append(PlaceOf(pHalf));
    }
    plan.bMount = true;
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
        if (pHalf->GetStatus() != OxPhysPartition::Broken && pHalf->GetStatus() != OxPhysPartition::Rebuilding)
            continue;
        if (HasGoodPartner(pHalf))
            plan.Queue.append(PlaceOf(pHalf));
        else if (pHalf->GetMirrorPartner() && pHalf->GetStatus() == OxPhysPartition::Broken)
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
            if (pHalf->GetStatus() == OxPhysPartition::Broken || (pHalf->GetStatus() == OxPhysPartition::Rebuilding && HasGoodPartner(pHalf)))
                plan.Queue.append(PlaceOf(pHalf));
        }
    }
    return plan;
}

OxMirrorRules::InstallPlan OxMirrorRules::Install(const OxBox& rLayout, const OxBox& rReading)
{
    InstallPlan plan;
    for (quint32 v = 0; v < rLayout.GetNumVolumes(); ++v) {
        const OxLogicalVolume* pVolume = rLayout.GetVolumeAt(v);
        for (const OxPhysPartition* pHalf : pVolume ? pVolume->Partitions() : QList<OxPhysPartition*>()) {
            const OxPhysPartition* pPartner = pHalf->GetMirrorPartner();
            // A partition of no mirror has nothing to be in step with.
            if (!pPartner)
                continue;
            const OxPhysPartition* pHeld = HeldByChip(pHalf, rReading);
            const OxPhysPartition* pHeldPartner = HeldByChip(pPartner, rReading);
            int status = pHalf->GetStatus();
            if (pHeld && pHeld->GetMirrorPartner()) {
                // Paired with data the chip holds for another pair, the two
                // would mirror different data; a partner where the chip
                // holds nothing is new space, copied from this half.
                if (pHeldPartner && pHeld->GetMirrorPartner() != pHeldPartner) {
                    plan.Repaired.append({PlaceOf(pHalf), PlaceOf(pHeld->GetMirrorPartner())});
                    continue;
                }
                status = KeptStatus(pHeld, rReading);
            } else if (pHeldPartner && pHeldPartner->GetMirrorPartner()) {
                // Held itself, the partner's other chip pair is refused with
                // the partner; lying elsewhere, it holds nothing yet.
                if (pHeld)
                    continue;
                status = OxPhysPartition::Broken;
            } else if (pHeld && (!pHeldPartner || IsFirstOfPair(pHalf))) {
                // Held data of no mirror: the pair's data starts from it.
                status = KeptStatus(pHeld, rReading);
            } else if (pHeld || pHeldPartner) {
                status = OxPhysPartition::Broken;
            }
            // A pair the chip holds neither half of is new space: its data
            // starts with it.
            if (status != pHalf->GetStatus())
                plan.Marks.append({PlaceOf(pHalf), status});
        }
    }
    return plan;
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
