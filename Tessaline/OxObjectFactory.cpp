#include "OxObjectFactory.h"

#include "OxBlob.h"
#include "OxBox.h"
#include "OxConfiguration.h"
#include "OxEvent.h"
#include "OxEventLog.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"

OxObjectFactory* OxObjectFactory::pFactoryInstance = nullptr;

OxObjectFactory* OxObjectFactory::GetFactory()
{
    // Made in the main thread before a second thread exists, so the lazy
    // creation needs no lock.
    if (!pFactoryInstance)
        pFactoryInstance = new OxObjectFactory;
    return pFactoryInstance;
}

OxObjectFactory::~OxObjectFactory() = default;

namespace {
template <typename T>
T* CopyOf(const T* pSource)
{
    return pSource ? new T(*pSource) : nullptr;
}
} // namespace

OxConfiguration* OxObjectFactory::CreateConfiguration()
{
    return new OxConfiguration;
}

OxConfiguration* OxObjectFactory::CopyConfiguration(const OxConfiguration* pSource)
{
    return CopyOf(pSource);
}

OxSystem* OxObjectFactory::CreateSystem(OxConfiguration* pConfiguration)
{
    OxSystem* pSystem = new OxSystem;
    if (pConfiguration)
        pConfiguration->AddSystem(pSystem, -1);
    return pSystem;
}

OxSystem* OxObjectFactory::CopySystem(const OxSystem* pSource)
{
    return CopyOf(pSource);
}

OxBox* OxObjectFactory::CreateBox(OxSystem* pSystem)
{
    OxBox* pBox = new OxBox;
    if (pSystem) {
        pBox->SetID(static_cast<int>(pSystem->GetNumBoxes()));
        pSystem->AddBox(pBox);
    }
    return pBox;
}

OxBox* OxObjectFactory::CopyBox(const OxBox* pSource)
{
    return CopyOf(pSource);
}

OxPhysDrive* OxObjectFactory::CreatePhysDrive(OxBox* pBox)
{
    OxPhysDrive* pDrive = new OxPhysDrive;
    if (pBox) {
        pDrive->SetID(static_cast<int>(pBox->GetNumDrives()));
        pBox->AddDrive(pDrive);
    }
    return pDrive;
}

OxPhysDrive* OxObjectFactory::CopyPhysDrive(const OxPhysDrive* pSource)
{
    return CopyOf(pSource);
}

OxLogicalVolume* OxObjectFactory::CreateLogicalVolume(OxBox* pBox)
{
    OxLogicalVolume* pVolume = new OxLogicalVolume;
    if (pBox) {
        pVolume->SetID(static_cast<int>(pBox->GetNumVolumes()));
        pBox->AddVolume(pVolume);
    }
    return pVolume;
}

OxLogicalVolume* OxObjectFactory::CopyLogicalVolume(const OxLogicalVolume* pSource)
{
    return CopyOf(pSource);
}

OxPartialVolume* OxObjectFactory::CreatePartialVolume(OxLogicalVolume* pVolume)
{
    OxPartialVolume* pPartialVolume = new OxPartialVolume;
    if (pVolume) {
        pPartialVolume->SetID(static_cast<int>(pVolume->GetNumPartialVolumes()));
        pVolume->AddPartialVolume(pPartialVolume);
    }
    return pPartialVolume;
}

OxPartialVolume* OxObjectFactory::CopyPartialVolume(const OxPartialVolume* pSource)
{
    return CopyOf(pSource);
}

OxPhysPartition* OxObjectFactory::CreatePhysPartition(OxPhysDrive* pDrive)
{
    OxPhysPartition* pPartition = new OxPhysPartition;
    if (pDrive)
        pDrive->AddPartition(pPartition);
    return pPartition;
}

OxPhysPartition* OxObjectFactory::CopyPhysPartition(const OxPhysPartition* pSource)
{
    return CopyOf(pSource);
}

OxHotSparePartition* OxObjectFactory::CreateHotSparePartition(OxPhysDrive* pDrive)
{
    OxHotSparePartition* pPartition = new OxHotSparePartition;
    if (pDrive)
        pDrive->AddPartition(pPartition);
    return pPartition;
}

OxHotSparePartition* OxObjectFactory::CopyHotSparePartition(const OxHotSparePartition* pSource)
{
    return CopyOf(pSource);
}

OxBlob* OxObjectFactory::CreateBlob()
{
    return new OxBlob;
}

OxBlob* OxObjectFactory::CopyBlob(const OxBlob* pSource)
{
    return CopyOf(pSource);
}

OxEvent* OxObjectFactory::CreateEvent()
{
    return new OxEvent;
}

OxEvent* OxObjectFactory::CopyEvent(const OxEvent* pSource)
{
    return CopyOf(pSource);
}

OxEventLog* OxObjectFactory::CreateEventLog()
{
    return new OxEventLog;
}

OxEventLog* OxObjectFactory::CopyEventLog(const OxEventLog* pSource)
{
    return CopyOf(pSource);
}
