#include "OxRebuildTarget.h"

#include <memory>

#include "OxBox.h"
#include "OxCopyIdentity.h"
#include "OxLogicalVolume.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"

namespace {

// Whether the partition lies wholly on its drive: a smaller drive put in
// the slot of a mirror half cannot take that half back.
bool FitsOnDrive(const OxPhysPartition* pPartition, quint64 uiSize)
{
    const OxPhysDrive* pDrive = pPartition->GetDrive();
    return pDrive && pPartition->GetStartLBA() + uiSize <= pDrive->GetActualCapacity();
}

// Whether any partition of the volume sits on the drive.
bool HoldsPartOf(const OxLogicalVolume* pVolume, const OxPhysDrive* pDrive)
{
    if (!pVolume)
        return false;
    for (const OxPhysPartition* pPartition : pVolume->Partitions())
        if (pPartition->GetDrive() == pDrive)
            return true;
    return false;
}

// A gap of the size on the drive; whether the hot-spare area was given up
// for it (the drive is a planning copy).
bool Gap(OxPhysDrive* pDrive, quint64 uiSize, bool bMayTakeHotSpare, OxRebuildTarget::Target& rTarget)
{
    const bool bHadArea = pDrive->GetHotSparePartition(false) != nullptr;
    quint64 uiStart = 0;
    if (!pDrive->FindFreeSpace(uiSize, uiStart, bMayTakeHotSpare, false))
        return false;
    rTarget.iDriveID = pDrive->GetID();
    rTarget.uiStartLBA = uiStart;
    rTarget.bTakesHotSpareArea = bHadArea && !pDrive->GetHotSparePartition(false);
    return true;
}

} // namespace

bool OxRebuildTarget::IsDriveUsable(const OxPhysDrive* pDrive)
{
    return pDrive && pDrive->IsPluggedIn() && pDrive->IsReadyForAction();
}

bool OxRebuildTarget::IsEligibleTarget(const OxPhysDrive* pDrive)
{
    if (!IsDriveUsable(pDrive))
        return false;
    const quint32 uiCount = pDrive->GetNumPartitions();
    if (uiCount >= 3)
        return false;
    return uiCount < 2 || const_cast<OxPhysDrive*>(pDrive)->GetHotSparePartition(false) != nullptr;
}

OxRebuildTarget::Target OxRebuildTarget::Choose(const OxBox& rReading, const OxMirrorRules::Place& rSource,
                                                const OxSystem* pLastRead)
{
    Target target;
    const OxPhysPartition* pSource = OxMirrorRules::Find(rReading, rSource);
    const OxPhysPartition* pBroken = pSource ? pSource->GetMirrorPartner() : nullptr;
    if (!pBroken || !OxCopyIdentity::IsCopySource(pSource) || pBroken->GetStatus() != OxPhysPartition::Broken)
        return target;
    const quint64 uiSize = pSource->GetSize();
    // The copy records its destination drive as its slot's: never a drive
    // another slot expects, one that gives no serial number, or one whose
    // slot records a drive that holds a half of a volume (its data would be
    // given up). Looked up on the reading, where every drive keeps its
    // slot; the broken half's data is given up by the copy anyway.
    const OxMirrorRules::Place brokenPlace = OxMirrorRules::PlaceOf(pBroken);
    const auto mayRecord = [&rReading, pLastRead, &brokenPlace](const OxPhysDrive* pDrive) {
        return pDrive && OxMirrorRules::MayRecordForCopy(rReading, pDrive->GetID(), pLastRead, &brokenPlace);
    };
    if (IsEligibleTarget(pBroken->GetDrive()) && mayRecord(pBroken->GetDrive()) && pBroken->GetSize() == uiSize
        && FitsOnDrive(pBroken, uiSize)) {
        target.eKind = Kind::InPlace;
        target.iDriveID = pBroken->GetDriveID();
        target.uiStartLBA = pBroken->GetStartLBA();
        return target;
    }

    // The rest is planned on a copy of the box, with the broken half off
    // its drive.
    const std::unique_ptr<OxBox> pPlan(rReading.Clone());
    OxPhysPartition* pPlanSource = OxMirrorRules::Find(*pPlan, rSource);
    OxPhysPartition* pPlanBroken = pPlanSource ? pPlanSource->GetMirrorPartner() : nullptr;
    OxPhysDrive* pBrokenDrive = pPlanBroken ? pPlanBroken->GetDrive() : nullptr;
    if (!pPlanBroken)
        return target;
    if (pBrokenDrive)
        pBrokenDrive->RemovePartition(pPlanBroken);

    const OxLogicalVolume* pVolume = pPlanSource->GetLogicalVolume();
    // Like any other drive, the hot spare takes the copy only when no half
    // of the volume lies on it: a mirror with both halves on one drive
    // holds one copy of the data.
    OxPhysDrive* pSpare = pVolume ? pVolume->GetHotSpareDrive() : nullptr;
    if (pSpare && !HoldsPartOf(pVolume, pSpare) && IsEligibleTarget(pSpare) && mayRecord(pSpare)
        && Gap(pSpare, uiSize, true, target))
        target.eKind = Kind::HotSpare;
    for (quint32 k = 0; target.eKind == Kind::None && k < pPlan->GetNumDrives(); ++k) {
        OxPhysDrive* pDrive = pPlan->GetDrive(int(k));
        if (pDrive && !HoldsPartOf(pVolume, pDrive) && IsEligibleTarget(pDrive) && mayRecord(pDrive)
            && Gap(pDrive, uiSize, false, target))
            target.eKind = Kind::OtherDrive;
    }
    // Back on its drive, so that the copy goes as it came.
    if (pBrokenDrive)
        pBrokenDrive->AddPartition(pPlanBroken);
    return target;
}
