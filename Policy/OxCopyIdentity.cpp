#include "OxCopyIdentity.h"

#include "OxBox.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"

namespace {

QString SerialOf(const OxPhysPartition& rHalf)
{
    const OxPhysDrive* pDrive = rHalf.GetDrive();
    return pDrive ? pDrive->GetSerialNumber() : QString();
}

// A drive read while it was being plugged or pulled (or one that gives no
// serial number at all, which the daemon breaks once it has waited for it).
bool IsHalfRead(const OxPhysPartition* pHalf)
{
    return pHalf && OxMirrorRules::GivesNoSerial(pHalf->GetDrive());
}

} // namespace

bool OxCopyIdentity::Record::operator==(const Record& rOther) const
{
    return uiCopyID == rOther.uiCopyID && iSourceDrive == rOther.iSourceDrive && SourceSerial == rOther.SourceSerial
           && uiSourceStart == rOther.uiSourceStart && iDestinationDrive == rOther.iDestinationDrive
           && DestinationSerial == rOther.DestinationSerial && uiDestinationStart == rOther.uiDestinationStart
           && uiAmount == rOther.uiAmount && bTaken == rOther.bTaken;
}

OxCopyIdentity::Record OxCopyIdentity::RecordOf(const OxPhysPartition& rSource, const OxPhysPartition& rDestination,
                                                quint8 uiCopyID)
{
    Record record;
    record.uiCopyID = uiCopyID;
    record.iSourceDrive = rSource.GetDriveID();
    record.SourceSerial = SerialOf(rSource);
    record.uiSourceStart = rSource.GetStartLBA();
    record.iDestinationDrive = rDestination.GetDriveID();
    record.DestinationSerial = SerialOf(rDestination);
    record.uiDestinationStart = rDestination.GetStartLBA();
    record.uiAmount = rSource.GetSize();
    return record;
}

bool OxCopyIdentity::IsCopyOnto(const Record& rRecord, const OxPhysPartition& rHalf)
{
    const OxPhysPartition* pSource = rHalf.GetMirrorPartner();
    if (!rRecord.IsValid() || !pSource || !rHalf.GetDrive() || !pSource->GetDrive())
        return false;
    // A drive that gave no serial number cannot be told from another one.
    const QString destination = SerialOf(rHalf);
    const QString source = SerialOf(*pSource);
    return !destination.isEmpty() && !source.isEmpty() && rHalf.GetDriveID() == rRecord.iDestinationDrive
           && rHalf.GetStartLBA() == rRecord.uiDestinationStart && destination == rRecord.DestinationSerial
           && pSource->GetDriveID() == rRecord.iSourceDrive && pSource->GetStartLBA() == rRecord.uiSourceStart
           && source == rRecord.SourceSerial;
}

bool OxCopyIdentity::MayTakeOutcome(const Record* pRecord, const OxPhysPartition& rHalf, quint8 uiChipCopyID,
                                    quint64 uiChipRequested, bool bDone)
{
    return pRecord && IsCopyOnto(*pRecord, rHalf) && uiChipCopyID == pRecord->uiCopyID
           && uiChipRequested == pRecord->uiAmount && (pRecord->bTaken || !bDone);
}

bool OxCopyIdentity::ShowsTaken(const Record* pRecord, const OxBox& rReading, const ChipState& rChip)
{
    if (!pRecord || (rChip.eCopy != ChipCopy::Copying && rChip.eCopy != ChipCopy::Stopped))
        return false;
    const OxPhysPartition* pHalf =
        OxMirrorRules::Find(rReading, {pRecord->iDestinationDrive, pRecord->uiDestinationStart});
    // A copy running or stopped is the recorded one as its report would be.
    return pHalf && MayTakeOutcome(pRecord, *pHalf, rChip.uiCopyID, rChip.uiRequested, false);
}

bool OxCopyIdentity::DestinationInSlot(const Record& rRecord, const OxBox& rReading)
{
    const OxPhysDrive* pDrive = rReading.GetDrive(rRecord.iDestinationDrive);
    return pDrive && pDrive->IsPluggedIn() && !rRecord.DestinationSerial.isEmpty()
           && pDrive->GetSerialNumber() == rRecord.DestinationSerial;
}

bool OxCopyIdentity::MayResume(const Record* pRecord, const OxPhysPartition& rSource,
                               const OxPhysPartition& rDestination, bool bWatched)
{
    return pRecord && pRecord->bTaken && bWatched && rDestination.GetMirrorPartner() == &rSource
           && IsCopyOnto(*pRecord, rDestination) && rSource.GetSize() == pRecord->uiAmount;
}

bool OxCopyIdentity::IsCopySource(const OxPhysPartition* pHalf)
{
    return OxMirrorRules::IsGoodHalf(pHalf);
}

OxCopyIdentity::Plan OxCopyIdentity::Check(const OxBox& rReading, const Record* pRecord, const ChipState& rChip,
                                            bool bSerialsWaitedFor)
{
    Plan plan;
    // Without the chip's word nothing can be told of any copy.
    if (rChip.eCopy == ChipCopy::Unknown)
        return plan;
    for (quint32 d = 0; d < rReading.GetNumDrives(); ++d) {
        const OxPhysDrive* pDrive = rReading.GetDriveAt(d);
        for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
            const OxPhysPartition* pHalf = pDrive->GetPartitionAt(i);
            // A drive caught half plugged or half pulled cannot be told from
            // another one: the next reading decides.
            if (pHalf->GetStatus() != OxPhysPartition::Rebuilding)
                continue;
            if (IsHalfRead(pHalf) || IsHalfRead(pHalf->GetMirrorPartner())) {
                plan.bWaiting = true;
                // A drive that goes on giving none is no drive a record
                // names, and no copy source: the half is judged now, or a
                // copy from such a drive, or its outcome, would keep the
                // box from every other copy for ever.
                if (!bSerialsWaitedFor)
                    continue;
            }
            // The chip runs a copy onto the half only as it took the start
            // recorded: that copy goes on.
            const bool bRecorded = MayTakeOutcome(pRecord, *pHalf, rChip.uiCopyID, rChip.uiRequested, false);
            if (rChip.eCopy == ChipCopy::Copying && bRecorded)
                continue;
            // A copy the chip runs onto a half it is not recorded for (an
            // earlier copy, or one whose drives were swapped) writes onto
            // or reads from a drive that holds nothing of the volume.
            if (rChip.eCopy == ChipCopy::Copying)
                plan.bCancel = true;
            plan.Marks.append({OxMirrorRules::PlaceOf(pHalf), OxPhysPartition::Broken});
            if (IsCopySource(pHalf->GetMirrorPartner()))
                plan.Queue.append(OxMirrorRules::PlaceOf(pHalf));
        }
    }
    return plan;
}
