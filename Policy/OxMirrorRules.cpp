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
// chip does: a copy onto it stops; with another drive in its slot than the
// one the slot records (a new one, or one that gives no serial number) it
// is broken while its partner is good, since the slot goes on expecting the
// drive away; as the last good copy it waits for that drive as it is.
OxPhysPartition::State KeptStatus(const OxPhysPartition* pHeld, const OxBox& rReading)
{
    const OxPhysDrive* pDrive = rReading.GetDrive(pHeld->GetDriveID());
    const bool bOtherDrive = (OxMirrorRules::IsUnexpectedDrive(pDrive) || OxMirrorRules::GivesNoSerial(pDrive))
                             && OxMirrorRules::MovedFrom(rReading, pDrive->GetID()) < 0;
    if (bOtherDrive && OxMirrorRules::HasGoodPartner(pHeld))
        return OxPhysPartition::Broken;
    const OxPhysPartition::State eHeld = OxPhysPartition::State(pHeld->GetStatus());
    return eHeld == OxPhysPartition::Rebuilding ? OxPhysPartition::Broken : eHeld;
}

// Whether the layout holds on the slot a partition the chip holds (a half
// of a volume kept by the write): its data lies on the slot's recorded
// drive.
bool KeepsHalfOn(const OxBox& rLayout, const OxBox& rReading, int iSlot)
{
    const OxPhysDrive* pDrive = rLayout.GetDrive(iSlot);
    for (quint32 i = 0; pDrive && i < pDrive->GetNumPartitions(); ++i) {
        const OxPhysPartition* pPartition = pDrive->GetPartitionAt(i);
        if (pPartition->GetPartialVolume() && HeldByChip(pPartition, rReading))
            return true;
    }
    return false;
}

// Whether the layout lays a volume's partition on the slot that the chip
// holds nothing of: new space.
bool GivesNewSpace(const OxBox& rLayout, const OxBox& rReading, int iSlot)
{
    const OxPhysDrive* pDrive = rLayout.GetDrive(iSlot);
    for (quint32 i = 0; pDrive && i < pDrive->GetNumPartitions(); ++i) {
        const OxPhysPartition* pPartition = pDrive->GetPartitionAt(i);
        if (pPartition->GetPartialVolume() && !HeldByChip(pPartition, rReading))
            return true;
    }
    return false;
}

// Whether the slot of the box holds a part of a volume other than the one
// at the place (none: any part).
bool HoldsVolumePartOtherThan(const OxBox& rBox, int iSlot, const OxMirrorRules::Place* pExcept)
{
    const OxPhysDrive* pDrive = rBox.GetDrive(iSlot);
    for (quint32 i = 0; pDrive && i < pDrive->GetNumPartitions(); ++i) {
        const OxPhysPartition* pPartition = pDrive->GetPartitionAt(i);
        if (pPartition->GetPartialVolume() && !(pExcept && OxMirrorRules::PlaceOf(pPartition) == *pExcept))
            return true;
    }
    return false;
}

OxMirrorRules::TableEntry Recorded(const OxPhysDrive* pDrive)
{
    OxMirrorRules::TableEntry entry;
    entry.eKind = OxMirrorRules::TableEntry::Kind::Record;
    entry.Serial = pDrive->GetSerialNumber();
    entry.Model = pDrive->GetModelName();
    return entry;
}

} // namespace

bool OxMirrorRules::IsGoodHalf(const OxPhysPartition* pPartition)
{
    const OxPhysDrive* pDrive = pPartition ? pPartition->GetDrive() : nullptr;
    return pDrive && pPartition->GetStatus() == OxPhysPartition::Normal && pDrive->IsReadyForAction()
           && IsSlotsOwnDrive(pDrive);
}

bool OxMirrorRules::IsSlotsOwnDrive(const OxPhysDrive* pDrive)
{
    if (!pDrive || !pDrive->IsPluggedIn() || pDrive->GetSerialNumber().isEmpty()
        || pDrive->GetSerialNumber() != pDrive->GetExpectedSerialNumber())
        return false;
    const OxBox* pBox = pDrive->GetBox();
    return !pBox || MovedFrom(*pBox, pDrive->GetID()) < 0;
}

bool OxMirrorRules::IsUnexpectedDrive(const OxPhysDrive* pDrive)
{
    return pDrive && pDrive->IsPluggedIn() && !pDrive->GetSerialNumber().isEmpty()
           && pDrive->GetSerialNumber() != pDrive->GetExpectedSerialNumber();
}

bool OxMirrorRules::GivesNoSerial(const OxPhysDrive* pDrive)
{
    return pDrive && pDrive->IsPluggedIn() && pDrive->GetSerialNumber().isEmpty();
}

int OxMirrorRules::SlotExpecting(const OxBox& rBox, const QString& rSerial, int iExceptSlot)
{
    return SlotsExpecting(rBox, rSerial, iExceptSlot).value(0, -1);
}

QList<int> OxMirrorRules::SlotsExpecting(const OxBox& rBox, const QString& rSerial, int iExceptSlot)
{
    QList<int> expecting;
    if (rSerial.isEmpty())
        return expecting;
    for (quint32 d = 0; d < rBox.GetNumDrives(); ++d) {
        const OxPhysDrive* pDrive = rBox.GetDriveAt(d);
        if (pDrive->GetID() != iExceptSlot && pDrive->GetExpectedSerialNumber() == rSerial)
            expecting.append(pDrive->GetID());
    }
    return expecting;
}

int OxMirrorRules::MovedFrom(const OxBox& rReading, int iDriveID)
{
    const OxPhysDrive* pDrive = rReading.GetDrive(iDriveID);
    if (!pDrive || !pDrive->IsPluggedIn())
        return -1;
    // Wherever it lies, a free slot included: a slot that records no drive
    // reads as expecting the one it holds.
    return SlotExpecting(rReading, pDrive->GetSerialNumber(), iDriveID);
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

bool OxMirrorRules::IsLastGoodHalf(const OxPhysPartition* pHalf)
{
    return pHalf && pHalf->GetMirrorPartner() && pHalf->GetStatus() == OxPhysPartition::Normal
           && !HasGoodPartner(pHalf);
}

bool OxMirrorRules::MayRecordForCopy(const OxBox& rReading, int iSlot, const OxSystem* pLastRead,
                                     const Place* pDestination)
{
    const OxPhysDrive* pDrive = rReading.GetDrive(iSlot);
    if (!pDrive || !pDrive->IsPluggedIn() || GivesNoSerial(pDrive) || BelongsIn(rReading, iSlot, pLastRead).iSlot >= 0)
        return false;
    return IsSlotsOwnDrive(pDrive) || !HoldsVolumePartOtherThan(rReading, iSlot, pDestination);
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
    // The drive the slot records, wherever it is, holds the last good copy
    // of a volume: given to the new drive, the slot would never take that
    // drive back.
    for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i)
        if (IsLastGoodHalf(pDrive->GetPartitionAt(i)))
            AddVolume(plan.LeftAlone, pDrive->GetPartitionAt(i));
    if (!plan.LeftAlone.isEmpty()) {
        plan.eRefused = Plan::Refusal::LastGoodCopy;
        plan.WaitsFor = pDrive->GetExpectedSerialNumber();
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

OxMirrorRules::Plan OxMirrorRules::NoSerial(const OxBox& rReading)
{
    Plan plan;
    for (quint32 d = 0; d < rReading.GetNumDrives(); ++d) {
        const OxPhysDrive* pDrive = rReading.GetDriveAt(d);
        if (!GivesNoSerial(pDrive))
            continue;
        for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
            const OxPhysPartition* pHalf = pDrive->GetPartitionAt(i);
            if (!HasGoodPartner(pHalf))
                continue;
            if (pHalf->GetStatus() != OxPhysPartition::Broken)
                plan.Marks.append({PlaceOf(pHalf), OxPhysPartition::Broken});
            plan.Queue.append(PlaceOf(pHalf));
        }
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
            OxPhysPartition::State status = OxPhysPartition::State(pHalf->GetStatus());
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

QList<OxMirrorRules::TableEntry> OxMirrorRules::DriveTable(const OxBox& rLayout, const OxBox& rReading,
                                                         const OxSystem* pLastRead, int iRecordSlot)
{
    QList<TableEntry> table;
    for (int slot = 0; slot < int(MAX_NUM_DRIVES); ++slot) {
        const OxPhysDrive* pPresent = rReading.GetDrive(slot);
        const bool bPresent = pPresent && pPresent->IsPluggedIn() && !GivesNoSerial(pPresent);
        TableEntry entry;
        if (slot == iRecordSlot && bPresent)
            entry = Recorded(pPresent);
        else if (!KeepsHalfOn(rLayout, rReading, slot) && GivesNewSpace(rLayout, rReading, slot) && bPresent
                 && BelongsIn(rReading, slot, pLastRead).iSlot < 0)
            entry = Recorded(pPresent);
        table.append(entry);
    }
    return table;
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
            pPartition->SetStatus(rMark.eStatus);
}
