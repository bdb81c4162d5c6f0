// The policy's building blocks: volume kinds, new volumes and partial
// volumes, partition creation and hot-spare assignment.

#include "OxPolicy.h"

#include "OxAssert.h"
#include "OxBox.h"
#include "OxHotSparePartition.h"
#include "OxLayoutCheck.h"
#include "OxLogicalVolume.h"
#include "OxModelFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxUnits.h"
#include "OxXmlValue.h"

#include <QObject>

OxPolicy::~OxPolicy() = default;

bool OxPolicy::IsHotSpareAllowed(VolumeType type)
{
    return type == VolumeSafe || type == VolumeSafeAndFast || type == VolumeSafeAndBig;
}

bool OxPolicy::RequiresEqualSizes(VolumeType type)
{
    return type != VolumeJBOD && type != VolumeBig;
}

int OxPolicy::CompareDriveCapacity(const void* pA, const void* pB)
{
    if (pA == nullptr || pB == nullptr)
        return 0;
    const OxPhysDrive* pDriveA = *static_cast<OxPhysDrive* const*>(pA);
    const OxPhysDrive* pDriveB = *static_cast<OxPhysDrive* const*>(pB);
    if (pDriveA == nullptr || pDriveB == nullptr)
        return 0;
    if (pDriveA->GetCapacity() < pDriveB->GetCapacity())
        return -1;
    if (pDriveA->GetCapacity() > pDriveB->GetCapacity())
        return 1;
    return 0;
}

quint32 OxPolicy::GetMaxNumVolumes()
{
    return 14;
}

OxPolicy::VolumeType OxPolicy::GetVolumeType(OxLogicalVolume* pVolume)
{
    if (pVolume == nullptr)
        return VolumeUnknown;
    const quint32 count = pVolume->GetNumPartialVolumes();
    if (count == 0)
        return VolumeNoMode;

    OxPartialVolume* pFirst = pVolume->GetPartialVolume(0);
    if (pFirst == nullptr)
        return VolumeUnknown;
    const quint32 mode = pFirst->GetMode();

    if (count == 1)
        return mode <= 4 ? mode : VolumeUnknown;

    if (count == 2) {
        OxPartialVolume* pSecond = pVolume->GetPartialVolume(1);
        if (pSecond == nullptr)
            return VolumeUnknown;
        if (mode == 2 && pSecond->GetMode() == 2)
            return VolumeSafeAndBig;
        if (mode == 3 && pSecond->GetMode() == 3)
            return VolumeBig;
        return VolumeUnknown;
    }

    for (quint32 id = 1; id < count; ++id) {
        OxPartialVolume* pOther = pVolume->GetPartialVolume(static_cast<int>(id));
        if (pOther != nullptr && pOther->GetMode() != mode)
            return VolumeUnknown;
    }
    if (count == 5) {
        switch (mode) {
        case 3: return VolumeBig;
        case 1: return VolumeFast;
        case 4: return VolumeSafeAndFast;
        default: return VolumeUnknown;
        }
    }
    return mode == 3 ? VolumeBig : VolumeUnknown;
}

QString OxPolicy::GetVolumeTypeName(VolumeType type)
{
    switch (type) {
    case VolumeJBOD: return QObject::tr("JBOD");
    case VolumeFast: return QObject::tr("FAST");
    case VolumeSafe: return QObject::tr("SAFE");
    case VolumeBig: return QObject::tr("BIG");
    case VolumeSafeAndFast: return QObject::tr("SAFE and FAST");
    case VolumeSafeAndBig: return QObject::tr("SAFE and BIG");
    case VolumeNoMode: return QObject::tr("NO Mode");
    default: return QObject::tr("Unknown mode");
    }
}

OxPhysPartition* OxPolicy::CreatePartition(OxPhysDrive* pDrive, quint64 size,
                                           bool bUseActualCapacity)
{
    if (pDrive == nullptr || !pDrive->IsPluggedIn())
        return nullptr;
    // A partition spans at least one unit of the layout (its EndLBA is the
    // first sector of its last unit). A smaller size, 0 above all, would
    // wrap EndLBA below the start and could be placed inside another
    // partition; the chip could not hold it either.
    if (size < OX_LAYOUT_UNIT)
        return nullptr;
    if (pDrive->GetFreeCapacity(bUseActualCapacity) < size)
        return nullptr;

    quint64 start = 0;
    if (pDrive->GetNumPartitions() != 0
        && !pDrive->FindFreeSpace(size, start, false, bUseActualCapacity))
        return nullptr;

    OxPhysPartition* pPartition = OxModelFactory::GetFactory()->CreatePhysPartition(pDrive);
    pPartition->SetStartLBA(start);
    pPartition->SetSize(size);
    pPartition->SetModified(true);
    return pPartition;
}

bool OxPolicy::AssignHotSpare(OxPhysDrive* pDrive, OxLogicalVolume* pVolume)
{
    if (pDrive == nullptr || pVolume == nullptr)
        return false;
    // The area is made before the size check; an area made for a refused
    // assignment goes again, so a refusal leaves the drive as it was (an
    // empty area would protect nothing and still be sent with the layout).
    const bool bHadArea = pDrive->GetHotSparePartition(false) != nullptr;
    OxHotSparePartition* pHotSpare = pDrive->GetHotSparePartition(true);
    OX_ASSERT(pHotSpare != 0);
    if (pHotSpare->GetRequiredSize(pVolume) <= OxLayoutCheck::RoomAfterLastPartition(*pDrive, pDrive->GetCapacity())
        && pDrive->AddVolumeToHotSpare(pVolume))
        return true;
    if (!bHadArea) {
        pDrive->RemovePartition(pHotSpare);
        delete pHotSpare;
    }
    return false;
}

OxLogicalVolume* OxPolicy::NewVolume(OxBox& rBox, int volumeId)
{
    OxLogicalVolume* pVolume = OxModelFactory::GetFactory()->CreateLogicalVolume(nullptr);
    pVolume->SetID(volumeId);
    InsertLogicalVolume(&rBox, pVolume);
    // InsertLogicalVolume frees the id it needs, so the box never refuses
    // the volume; a volume outside its box must never be handed on.
    OX_ASSERT(pVolume->GetBox() == &rBox);
    return pVolume;
}

OxPartialVolume* OxPolicy::NewPartialVolume(OxLogicalVolume* pVolume, quint32 mode)
{
    OxPartialVolume* pPartialVolume =
        OxModelFactory::GetFactory()->CreatePartialVolume(pVolume);
    pPartialVolume->SetMode(mode);
    return pPartialVolume;
}

QString OxPolicy::GigabyteText(quint64 sectors)
{
    return OxXmlValue::GBText(SectorsToGB(sectors));
}

void OxPolicy::DestroyPartition(OxPhysPartition* pPartition)
{
    if (pPartition == nullptr)
        return;
    if (OxPhysDrive* pDrive = pPartition->GetDrive())
        pDrive->RemovePartition(pPartition);
    delete pPartition;
}

bool OxPolicy::FillRotatedStripes(OxLogicalVolume* pVolume, OxPhysDrive* const apDrives[5],
                                  quint64 partSize)
{
    // Five stripes of four partitions each. The partition of round r on
    // drive d goes to stripe (d - r) mod 5, so stripe j runs over drives j,
    // j+1, j+2, j+3 (mod 5) and each drive carries four partitions one after
    // the other.
    OxPartialVolume* apStripes[5];
    for (OxPartialVolume*& rpStripe : apStripes)
        rpStripe = NewPartialVolume(pVolume, OxPartialVolume::ModeRAID0);
    for (int round = 0; round < 4; ++round) {
        for (int drive = 0; drive < 5; ++drive) {
            OxPhysPartition* pPartition = CreatePartition(apDrives[drive], partSize, false);
            if (pPartition == nullptr)
                return false;
            apStripes[(drive - round + 5) % 5]->SetPartition(pPartition, -1);
        }
    }
    return true;
}
