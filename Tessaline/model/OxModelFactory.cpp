/*
 * Implements the create and copy operations of the model factory. A create allocates a default
 * object; given a parent, it first numbers the object with the parent's current count of such
 * children and then hands it over. A partition is handed to its drive with no number, and the
 * blob, event and event-log creates take no parent at all. Every copy defers to CopyOf, and
 * GetFactory goes through Installed, so the first call made through this layer yields a plain
 * model factory unless a subclass was installed before it.
 */
#include "OxModelFactory.h"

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

OxModelFactory* OxModelFactory::pFactoryInstance = nullptr;

OxModelFactory* OxModelFactory::GetFactory()
{
    // Asks for exactly this class, so an installed subclass is returned as it stands and only an
    // unrelated or missing instance is replaced.
    return Installed<OxModelFactory>();
}

OxModelFactory::~OxModelFactory() = default;

OxConfiguration* OxModelFactory::CreateConfiguration()
{
    return new OxConfiguration;
}

OxConfiguration* OxModelFactory::CopyConfiguration(const OxConfiguration* pSource)
{
    return CopyOf(pSource);
}

OxSystem* OxModelFactory::CreateSystem(OxConfiguration* pConfiguration)
{
    OxSystem* pSystem = new OxSystem;
    // Unlike the other creates, a system gets no number here; the configuration's AddSystem
    // receives -1 as its second argument.
    if (pConfiguration)
        pConfiguration->AddSystem(pSystem, -1);
    return pSystem;
}

OxSystem* OxModelFactory::CopySystem(const OxSystem* pSource)
{
    return CopyOf(pSource);
}

OxBox* OxModelFactory::CreateBox(OxSystem* pSystem)
{
    OxBox* pBox = new OxBox;
    if (pSystem) {
        // The number is the box count before adding: with two boxes present the new box gets 2.
        // The id is set while the box is in no system, so nothing can refuse it at this step.
        pBox->SetID(static_cast<int>(pSystem->GetNumBoxes()));
        pSystem->AddBox(pBox);
    }
    return pBox;
}

OxBox* OxModelFactory::CopyBox(const OxBox* pSource)
{
    return CopyOf(pSource);
}

OxPhysDrive* OxModelFactory::CreatePhysDrive(OxBox* pBox)
{
    OxPhysDrive* pDrive = new OxPhysDrive;
    if (pBox) {
        pDrive->SetID(static_cast<int>(pBox->GetNumDrives()));
        pBox->AddDrive(pDrive);
    }
    return pDrive;
}

OxPhysDrive* OxModelFactory::CopyPhysDrive(const OxPhysDrive* pSource)
{
    return CopyOf(pSource);
}

OxLogicalVolume* OxModelFactory::CreateLogicalVolume(OxBox* pBox)
{
    OxLogicalVolume* pVolume = new OxLogicalVolume;
    if (pBox) {
        // The volume is not yet in a box, so SetID stores the count as it is; with three volumes
        // present the new one gets 3 and then meets the box's rules in AddVolume.
        pVolume->SetID(static_cast<int>(pBox->GetNumVolumes()));
        pBox->AddVolume(pVolume);
    }
    return pVolume;
}

OxLogicalVolume* OxModelFactory::CopyLogicalVolume(const OxLogicalVolume* pSource)
{
    return CopyOf(pSource);
}

OxPartialVolume* OxModelFactory::CreatePartialVolume(OxLogicalVolume* pVolume)
{
    OxPartialVolume* pPartialVolume = new OxPartialVolume;
    if (pVolume) {
        // Without a logical volume SetID stores the id directly, so the new partial volume takes
        // the count (for example 2 after ids 0 and 1) before AddPartialVolume sees it.
        pPartialVolume->SetID(static_cast<int>(pVolume->GetNumPartialVolumes()));
        pVolume->AddPartialVolume(pPartialVolume);
    }
    return pPartialVolume;
}

OxPartialVolume* OxModelFactory::CopyPartialVolume(const OxPartialVolume* pSource)
{
    return CopyOf(pSource);
}

OxPhysPartition* OxModelFactory::CreatePhysPartition(OxPhysDrive* pDrive)
{
    OxPhysPartition* pPartition = new OxPhysPartition;
    // A partition has no number; the drive inserts it by start sector. AddPartition refuses it
    // once the drive holds its maximum of ordinary partitions, and the caller then owns the
    // object.
    if (pDrive)
        pDrive->AddPartition(pPartition);
    return pPartition;
}

OxPhysPartition* OxModelFactory::CopyPhysPartition(const OxPhysPartition* pSource)
{
    return CopyOf(pSource);
}

OxHotSparePartition* OxModelFactory::CreateHotSparePartition(OxPhysDrive* pDrive)
{
    OxHotSparePartition* pPartition = new OxHotSparePartition;
    // The drive refuses a second hot-spare area, so with one already present the new area comes
    // back attached to no drive.
    if (pDrive)
        pDrive->AddPartition(pPartition);
    return pPartition;
}

OxHotSparePartition* OxModelFactory::CopyHotSparePartition(const OxHotSparePartition* pSource)
{
    return CopyOf(pSource);
}

// Blobs, events and event logs are made without a parent; whoever asks places them.
OxBlob* OxModelFactory::CreateBlob()
{
    return new OxBlob;
}

OxBlob* OxModelFactory::CopyBlob(const OxBlob* pSource)
{
    return CopyOf(pSource);
}

OxEvent* OxModelFactory::CreateEvent()
{
    return new OxEvent;
}

OxEvent* OxModelFactory::CopyEvent(const OxEvent* pSource)
{
    return CopyOf(pSource);
}

OxEventLog* OxModelFactory::CreateEventLog()
{
    return new OxEventLog;
}

OxEventLog* OxModelFactory::CopyEventLog(const OxEventLog* pSource)
{
    return CopyOf(pSource);
}
