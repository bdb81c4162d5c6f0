/*
 * Turns two system snapshots into a list of Change records and classifies that list. Compare
 * records the box-level facts: a snapshot missing, and boxes added, reconfigured or removed. It
 * then hands the slot-by-slot and environment walk to After, which can also resume after a given
 * box and slot. Within a slot the checks run in a fixed order, and the first difference found
 * usually hides later ones. OutcomeOf, IsChange and NeedsRebuildCheck tell the caller what the
 * list means, and BrokenByWrites singles out halves that went from normal to broken.
 */
#include "OxSnapshotChanges.h"

#include <cstdlib>

#include "OxBox.h"
#include "OxMirrorRules.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"

namespace {

using Change = OxSnapshotChanges::Change;
using Kind = OxSnapshotChanges::Kind;

// Only the kind, box index and box serial are set; slot, partition and values keep the defaults of
// Change.
Change BoxChange(Kind eKind, int iBox, const OxBox* pBox)
{
    Change change;
    change.eKind = eKind;
    change.iBox = iBox;
    change.BoxSerial = pBox->GetSerialNumber();
    return change;
}

Change SlotChange(Kind eKind, int iBox, const OxBox* pBox, int iSlot)
{
    Change change = BoxChange(eKind, iBox, pBox);
    change.iSlot = iSlot;
    return change;
}

// The partitions of a drive that stayed in its slot with as many partitions:
// each partition of the previous drive against the latest drive's one at
// the same start. A changed size or a copy running onto it ends the slot.
void ComparePartitions(const OxPhysDrive& rOld, const OxPhysDrive& rNew, const Change& rSlot,
                       QList<Change>& rChanges)
{
    // Partitions are paired by start LBA, so one with no match on the latest drive is skipped
    // without a record.
    for (quint32 p = 0; p < rOld.GetNumPartitions(); ++p) {
        const OxPhysPartition* pOldPartition = rOld.GetPartitionAt(p);
        const OxPhysPartition* pNewPartition = rNew.FindPartition(pOldPartition->GetStartLBA());
        if (!pNewPartition)
            continue;
        Change change = rSlot;
        change.iPartition = int(p);
        change.uiStartLBA = pOldPartition->GetStartLBA();
        change.iOld = pOldPartition->GetStatus();
        change.iNew = pNewPartition->GetStatus();
        if (pNewPartition->GetStartLBA() != pOldPartition->GetStartLBA()
            || pNewPartition->GetSize() != pOldPartition->GetSize()) {
            // A resized partition ends this drive's comparison, so the drive's later partitions
            // are not looked at in this reading.
            change.eKind = Kind::PartitionGeometryChanged;
            rChanges.append(change);
            return;
        }
        // A rebuild in progress: the clients get its progress at every
        // full cycle.
        if (pNewPartition->GetStatus() == OxPhysPartition::Rebuilding) {
            // This also returns early: while one half copies, the drive's remaining partitions are
            // not compared.
            change.eKind = Kind::PartitionRebuilding;
            rChanges.append(change);
            return;
        }
        // A plain status change does not stop the loop, so several partitions of one drive can
        // each give a record.
        if (pNewPartition->GetStatus() != pOldPartition->GetStatus()) {
            change.eKind = Kind::PartitionStatusChanged;
            rChanges.append(change);
        }
    }
}

// Each early return hides what the later checks would find. The order is: drive missing before,
// drive missing now, readiness, serial number, then expected serial, partition count and
// partitions.
void CompareSlot(const OxBox* pOldBox, const OxBox* pBox, int iBox, int iSlot, QList<Change>& rChanges)
{
    const OxPhysDrive* pOld = pOldBox ? pOldBox->GetDrive(iSlot) : nullptr;
    const OxPhysDrive* pNew = pBox->GetDrive(iSlot);
    // A box the previous snapshot lacks has no old drives, so each of its slots gives
    // PreviousDriveMissing. OutcomeOf turns that into InformationMissing.
    if (!pOld) {
        rChanges.append(SlotChange(Kind::PreviousDriveMissing, iBox, pBox, iSlot));
        return;
    }
    if (!pNew) {
        rChanges.append(SlotChange(Kind::LatestDriveMissing, iBox, pBox, iSlot));
        return;
    }
    // bPluggedIn comes from the latest drive. A serial change in the same reading is not recorded.
    if (pOld->IsReadyForAction() != pNew->IsReadyForAction()) {
        Change change = SlotChange(Kind::DriveReadinessChanged, iBox, pBox, iSlot);
        change.iOld = pOld->IsReadyForAction() ? 1 : 0;
        change.iNew = pNew->IsReadyForAction() ? 1 : 0;
        change.bPluggedIn = pNew->IsPluggedIn();
        rChanges.append(change);
        return;
    }
    if (pOld->GetSerialNumber() != pNew->GetSerialNumber()) {
        // The drive the slot expects, back in it, is no news by itself; the
        // copies it was waited for may start.
        if (OxMirrorRules::IsUnexpectedDrive(pNew))
            rChanges.append(SlotChange(Kind::DriveReplaced, iBox, pBox, iSlot));
        else if (!OxMirrorRules::GivesNoSerial(pNew))
            rChanges.append(SlotChange(Kind::ExpectedDriveBack, iBox, pBox, iSlot));
        // A drive that gives no serial number is nobody's: nothing of it is
        // compared, but a half the host's writes broke in the same reading
        // is seen breaking now or never (no later comparison sees it, and
        // the wait for a serial number marks only halves still normal).
        else
            rChanges.append(OxSnapshotChanges::BrokenByWrites(
                *pOld, *pNew, SlotChange(Kind::PartitionStatusChanged, iBox, pBox, iSlot)));
        return;
    }
    // This does not return, so the partition count and the partitions of the same drive are still
    // compared.
    if (pOld->GetExpectedSerialNumber() != pNew->GetExpectedSerialNumber())
        rChanges.append(SlotChange(Kind::ExpectedDriveChanged, iBox, pBox, iSlot));
    if (pOld->GetNumPartitions() != pNew->GetNumPartitions()) {
        Change change = SlotChange(Kind::PartitionCountChanged, iBox, pBox, iSlot);
        change.iOld = int(pOld->GetNumPartitions());
        change.iNew = int(pNew->GetNumPartitions());
        rChanges.append(change);
        return;
    }
    ComparePartitions(*pOld, *pNew, SlotChange(Kind::PartitionStatusChanged, iBox, pBox, iSlot), rChanges);
}

// Exactly one change at most beside the heat: the temperature, else the
// system fan, else the power supply's fan.
void CompareEnvironment(const OxBox* pBox, int iBox, const OxSnapshotChanges::ReportedEnvironment& rReported,
                        QList<Change>& rChanges)
{
    // before is what rReported gives for the box ID. With no callback or no value, it falls back
    // to the current reading, and then only TooHigh can be recorded.
    const OxSnapshotChanges::Environment now{pBox->GetTemperature(), pBox->IsSystemFanSpeedOK(),
                                             pBox->IsPowerSupplyFanSpeedOK()};
    std::optional<OxSnapshotChanges::Environment> reported;
    if (rReported)
        reported = rReported(pBox->GetID());
    const OxSnapshotChanges::Environment before = reported.value_or(now);

    // This is recorded at every comparison while the box stays above kMaxTemperature, whether or
    // not the temperature moved.
    if (now.iTemperature > OxSnapshotChanges::kMaxTemperature) {
        Change change = BoxChange(Kind::TemperatureTooHigh, iBox, pBox);
        change.iOld = before.iTemperature;
        change.iNew = now.iTemperature;
        rChanges.append(change);
    }
    // One degree either way is the sensor's jitter, not a change.
    if (std::llabs(static_cast<long long>(now.iTemperature) - before.iTemperature) > 1) {
        Change change = BoxChange(Kind::TemperatureChanged, iBox, pBox);
        change.iOld = before.iTemperature;
        change.iNew = now.iTemperature;
        rChanges.append(change);
    } else if (now.bSystemFanOK != before.bSystemFanOK) {
        Change change = BoxChange(Kind::SystemFanChanged, iBox, pBox);
        change.iOld = before.bSystemFanOK ? 1 : 0;
        change.iNew = now.bSystemFanOK ? 1 : 0;
        rChanges.append(change);
    } else if (now.bSupplyFanOK != before.bSupplyFanOK) {
        Change change = BoxChange(Kind::SupplyFanChanged, iBox, pBox);
        change.iOld = before.bSupplyFanOK ? 1 : 0;
        change.iNew = now.bSupplyFanOK ? 1 : 0;
        rChanges.append(change);
    }
}

} // namespace

bool OxSnapshotChanges::Change::operator==(const Change& rOther) const
{
    return eKind == rOther.eKind && iBox == rOther.iBox && BoxSerial == rOther.BoxSerial && iSlot == rOther.iSlot
           && iPartition == rOther.iPartition && uiStartLBA == rOther.uiStartLBA && iOld == rOther.iOld
           && iNew == rOther.iNew && bPluggedIn == rOther.bPluggedIn;
}

QList<OxSnapshotChanges::Change> OxSnapshotChanges::Compare(const OxSystem* pPrevious, const OxSystem* pLatest,
                                                            const ReportedEnvironment& rReported)
{
    QList<Change> changes;
    // With a snapshot missing, exactly one record is returned: NoBoxes when both are missing,
    // otherwise the side that is missing.
    if (!pPrevious || !pLatest) {
        Change change;
        change.eKind = !pPrevious && !pLatest ? Kind::NoBoxes
                       : !pPrevious           ? Kind::PreviousUnreadable
                                              : Kind::LatestUnreadable;
        changes.append(change);
        return changes;
    }

    // Box indices here are positions in the latest snapshot. A new box can give both BoxAdded and
    // BoxConfigChanged.
    for (quint32 b = 0; b < pLatest->GetNumBoxes(); ++b) {
        const OxBox* pBox = pLatest->GetBoxAt(b);
        if (!pPrevious->FindBox(pBox->GetSerialNumber()))
            changes.append(BoxChange(Kind::BoxAdded, int(b), pBox));
        if (pBox->IsConfigChanged())
            changes.append(BoxChange(Kind::BoxConfigChanged, int(b), pBox));
    }
    // Only the first box that went is told of; the next comparison no
    // longer knows the others.
    for (quint32 b = 0; b < pPrevious->GetNumBoxes(); ++b) {
        const OxBox* pBox = pPrevious->GetBoxAt(b);
        if (!pLatest->FindBox(pBox->GetSerialNumber())) {
            // This index is the box's position in the previous snapshot, not in the latest.
            changes.append(BoxChange(Kind::BoxRemoved, int(b), pBox));
            break;
        }
    }
    // Box 0 with slot -1 makes After walk every slot of every latest box.
    changes.append(After(*pPrevious, *pLatest, rReported, 0, -1));
    return changes;
}

// Starts at box iBox, and within that box just after slot iSlot; a negative iBox starts at box 0,
// slot 0. Example: iBox 1 and iSlot 3 skip box 0, compare box 1 from slot 4, and compare every
// later box in full. Each box walked also gets its environment compared. Boxes found only in the
// previous snapshot are not walked.
QList<OxSnapshotChanges::Change> OxSnapshotChanges::After(const OxSystem& rPrevious, const OxSystem& rLatest,
                                                          const ReportedEnvironment& rReported, int iBox, int iSlot)
{
    QList<Change> changes;
    for (quint32 b = quint32(qMax(iBox, 0)); b < rLatest.GetNumBoxes(); ++b) {
        const OxBox* pBox = rLatest.GetBoxAt(b);
        const OxBox* pOldBox = rPrevious.FindBox(pBox->GetSerialNumber());
        const int firstSlot = int(b) == iBox ? iSlot + 1 : 0;
        for (int slot = firstSlot; slot < int(MAX_NUM_DRIVES); ++slot)
            CompareSlot(pOldBox, pBox, int(b), slot, changes);
        CompareEnvironment(pBox, int(b), rReported, changes);
    }
    return changes;
}

// Only a move from Normal to Broken counts. Partitions are paired by start LBA, and the box and
// slot fields come from rSlot, which may be an empty Change.
QList<Change> OxSnapshotChanges::BrokenByWrites(const OxPhysDrive& rOld, const OxPhysDrive& rNew,
                                                const Change& rSlot)
{
    QList<Change> broken;
    for (quint32 p = 0; p < rOld.GetNumPartitions(); ++p) {
        const OxPhysPartition* pOldPartition = rOld.GetPartitionAt(p);
        const OxPhysPartition* pNewPartition = rNew.FindPartition(pOldPartition->GetStartLBA());
        if (!pNewPartition || pOldPartition->GetStatus() != OxPhysPartition::Normal
            || pNewPartition->GetStatus() != OxPhysPartition::Broken)
            continue;
        Change change = rSlot;
        change.eKind = Kind::PartitionStatusChanged;
        change.iPartition = int(p);
        change.uiStartLBA = pOldPartition->GetStartLBA();
        change.iOld = pOldPartition->GetStatus();
        change.iNew = pNewPartition->GetStatus();
        broken.append(change);
    }
    return broken;
}

// Any record of an unreadable previous snapshot or a missing drive makes the outcome
// InformationMissing, whatever else the list holds. LatestUnreadable gives Changed through
// IsChange, while NoBoxes alone gives Unchanged.
OxSnapshotChanges::Outcome OxSnapshotChanges::OutcomeOf(const QList<Change>& rChanges)
{
    bool bChanged = false;
    for (const Change& rChange : rChanges) {
        switch (rChange.eKind) {
        case Kind::PreviousUnreadable:
        case Kind::PreviousDriveMissing:
        case Kind::LatestDriveMissing:
            return Outcome::InformationMissing;
        default:
            if (IsChange(rChange.eKind))
                bChanged = true;
            break;
        }
    }
    return bChanged ? Outcome::Changed : Outcome::Unchanged;
}

// Every kind not listed here counts as a change, LatestUnreadable and PartitionRebuilding
// included.
bool OxSnapshotChanges::IsChange(Kind eKind)
{
    switch (eKind) {
    case Kind::NoBoxes:
    case Kind::PreviousUnreadable:
    case Kind::PreviousDriveMissing:
    case Kind::LatestDriveMissing:
    // Another drive is told of without counting as a change.
    case Kind::DriveReplaced:
    case Kind::ExpectedDriveBack:
    case Kind::TemperatureTooHigh:
        return false;
    default:
        return true;
    }
}

// PartitionRebuilding, geometry and count changes, and the box and environment kinds, do not call
// for a rebuild check.
bool OxSnapshotChanges::NeedsRebuildCheck(Kind eKind)
{
    switch (eKind) {
    case Kind::DriveReadinessChanged:
    case Kind::DriveReplaced:
    case Kind::ExpectedDriveBack:
    case Kind::ExpectedDriveChanged:
    case Kind::PartitionStatusChanged:
        return true;
    default:
        return false;
    }
}
