/*
 * Records a partition's drive id and start sector, and finds the partition again in a box by drive
 * and then by start sector.
 */
#include "PartitionRef.h"

#include "OxBox.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"

PartitionRef::PartitionRef(OxPhysPartition* pPartition)
{
    if (pPartition) {
        // A partition without a drive gets -1, so Resolve returns null for it.
        iDriveID = pPartition->GetDrive() ? pPartition->GetDriveID() : -1;
        uiStartLBA = pPartition->GetStartLBA();
    }
}

PartitionRef::~PartitionRef() = default;

OxPhysPartition* PartitionRef::Resolve(OxBox* pBox) const
{
    if (!pBox || iDriveID < 0)
        return nullptr;
    OxPhysDrive* pDrive = pBox->GetDrive(iDriveID);
    if (!pDrive)
        return nullptr;
    return pDrive->FindPartition(uiStartLBA);
}

bool PartitionRef::Matches(OxPhysPartition* pPartition) const
{
    return pPartition && pPartition->GetDrive() && pPartition->GetDriveID() == iDriveID
        && pPartition->GetStartLBA() == uiStartLBA;
}
