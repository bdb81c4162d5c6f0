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

// A drive read while it was being plugged or pulled: present, without the
// serial number every present drive reports.
bool IsHalfRead(const OxPhysPartition* pHalf)
{
    const OxPhysDrive* pDrive = pHalf ? pHalf->GetDrive() : nullptr;
    return pDrive && pDrive->IsPluggedIn() && pDrive->GetSerialNumber().isEmpty();
}

} // namespace

bool OxCopyIdentity::Record::operator==(const Record& rOther) const
{
    return uiCopyID == rOther.uiCopyID && iSourceDrive == rOther.iSourceDrive && SourceSerial == rOther.SourceSerial
           && uiSourceStart == rOther.uiSourceStart && iDestinationDrive == rOther.iDestinationDrive
           && DestinationSerial == rOther.DestinationSerial && uiDestinationStart == rOther.uiDestinationStart
           && uiAmount == rOther.uiAmount;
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
                                    quint64 uiChipRequested)
{
    return pRecord && IsCopyOnto(*pRecord, rHalf) && uiChipCopyID == pRecord->uiCopyID
           && uiChipRequested == pRecord->uiAmount;
}

bool OxCopyIdentity::MayResume(const Record* pRecord, const OxPhysPartition& rSource,
                               const OxPhysPartition& rDestination)
{
    return pRecord && rDestination.GetMirrorPartner() == &rSource && IsCopyOnto(*pRecord, rDestination)
           && rSource.GetSize() == pRecord->uiAmount;
}

bool OxCopyIdentity::IsCopySource(const OxPhysPartition* pHalf)
{
    return OxMirrorRules::IsGoodHalf(pHalf) && !OxMirrorRules::IsUnexpectedDrive(pHalf->GetDrive());
}

OxCopyIdentity::Plan OxCopyIdentity::Check(const OxBox& rReading, const Record* pRecord, const ChipState& rChip)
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
            if (pHalf->GetStatus() != OxPhysPartition::Rebuilding || IsHalfRead(pHalf)
                || IsHalfRead(pHalf->GetMirrorPartner()))
                continue;
            const bool bRecorded = pRecord && IsCopyOnto(*pRecord, *pHalf) && rChip.uiCopyID == pRecord->uiCopyID
                                   && rChip.uiRequested == pRecord->uiAmount;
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
