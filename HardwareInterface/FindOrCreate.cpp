/*
 * Looks up model objects by id or by link, and creates them through the model factory only when
 * none is found. New objects are attached to their owner at once, so a repeat call finds them.
 */
#include "FindOrCreate.h"

#include "OxAssert.h"
#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxModelFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"

OxLogicalVolume* FindOrCreateLogicalVolume(OxBox* pBox, int id)
{
    if (OxLogicalVolume* pVolume = pBox->GetVolume(id))
        return pVolume;
    OxLogicalVolume* pVolume = OxModelFactory::GetFactory()->CreateLogicalVolume();
    pVolume->SetID(id);
    const bool bResult = pBox->AddVolume(pVolume);
    // The box had no volume with this id, so adding one is expected to succeed.
    OX_ASSERT(bResult == true);
    return pVolume;
}

OxPhysPartition* FindOrCreatePartition(OxPartialVolume* pPartialVolume, quint32 driveId, int position)
{
    OxLogicalVolume* pVolume = pPartialVolume ? pPartialVolume->GetLogicalVolume() : nullptr;
    OxBox* pBox = pVolume ? pVolume->GetBox() : nullptr;
    OxPhysDrive* pDrive = pBox ? pBox->GetDrive(int(driveId)) : nullptr;
    if (!pDrive)
        return nullptr;
    for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
        OxPhysPartition* pPartition = pDrive->GetPartitionAt(i);
        // The match is by partial volume, not by position, so a drive gets at most one partition
        // per partial volume through this path.
        if (pPartition->GetPartialVolume() == pPartialVolume)
            return pPartition;
    }
    OxPhysPartition* pPartition = OxModelFactory::GetFactory()->CreatePhysPartition();
    // The new partition is linked both ways, to its drive and to the partial volume at the
    // position.
    pDrive->AddPartition(pPartition);
    pPartialVolume->SetPartition(pPartition, position);
    return pPartition;
}
