/*
 * Builds every model and command object through one replaceable process-wide factory, so a
 * subclass that overrides a Create or Copy method changes what the whole program gets, including
 * Clone calls such as the one in OxPhysPartition. Creates for the storage tree number the new
 * object by its parent's current child count before adding it. Copies all go through one template
 * that handles a null source and calls the copy constructor.
 */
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
#include "OxTestCmd.h"
#include "OxConfigCmd.h"
#include "OxMicrocodeCmd.h"
#include "OxPeekPokeCmd.h"
#include "OxNotifyPolicyCmd.h"
#include "OxPasswordInfoCmd.h"
#include "OxRebuildDriveCmd.h"
#include "OxMountDriveCmd.h"
#include "OxScanDevicesCmd.h"
#include "OxEventLogCmd.h"
#include "OxExitDaemonCmd.h"
#include "OxNotifyEvent.h"
#include "OxEmailNotifyCmd.h"
#include "OxTestEmailCmd.h"
#include "OxEmailStatusCmd.h"

// Starts empty; GetFactory makes the default factory only when no subclass has filled this first.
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
// Shared by every Copy method: a null source gives null, otherwise a heap copy made by T's copy
// constructor, which the caller then owns.
template <typename T>
T* CopyOf(const T* pSource)
{
    return pSource ? new T(*pSource) : nullptr;
}
} // namespace

// A configuration has no parent, so nothing is numbered or attached here.
OxConfiguration* OxObjectFactory::CreateConfiguration()
{
    return new OxConfiguration;
}

// What a copy carries over is up to each class's copy constructor; OxPhysPartition's, for one,
// leaves its drive and volume links behind.
OxConfiguration* OxObjectFactory::CopyConfiguration(const OxConfiguration* pSource)
{
    return CopyOf(pSource);
}

OxSystem* OxObjectFactory::CreateSystem(OxConfiguration* pConfiguration)
{
    // A system is added with position -1 and is given no ID here, unlike boxes, drives and
    // volumes.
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
        // The ID is the box count before the add: a system holding boxes 0 to 2 gives the new box
        // ID 3, set before AddBox so the box already carries it when the system receives it.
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
        // Drives are numbered the same way within their box, by the drive count before the add.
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
        // Volumes keep their own count in the box, separate from drives, so the first volume and
        // the first drive of a box both get ID 0.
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
        // Partial volumes are numbered within their logical volume by its current count.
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
    // Partitions get no ID; they are only handed to the drive's AddPartition.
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
    // A hot-spare partition goes through the same AddPartition call as an ordinary partition.
    OxHotSparePartition* pPartition = new OxHotSparePartition;
    if (pDrive)
        pDrive->AddPartition(pPartition);
    return pPartition;
}

OxHotSparePartition* OxObjectFactory::CopyHotSparePartition(const OxHotSparePartition* pSource)
{
    return CopyOf(pSource);
}

// Blobs, events, event logs and every command have no parent to join, so their creates only
// allocate a default object.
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

OxTestCmd* OxObjectFactory::CreateTestCmd()
{
    return new OxTestCmd;
}

OxTestCmd* OxObjectFactory::CopyTestCmd(const OxTestCmd* pSource)
{
    return CopyOf(pSource);
}

OxConfigCmd* OxObjectFactory::CreateConfigCmd()
{
    return new OxConfigCmd;
}

OxConfigCmd* OxObjectFactory::CopyConfigCmd(const OxConfigCmd* pSource)
{
    return CopyOf(pSource);
}

OxMicrocodeCmd* OxObjectFactory::CreateMicrocodeCmd()
{
    return new OxMicrocodeCmd;
}

OxMicrocodeCmd* OxObjectFactory::CopyMicrocodeCmd(const OxMicrocodeCmd* pSource)
{
    return CopyOf(pSource);
}

OxPeekPokeCmd* OxObjectFactory::CreatePeekPokeCmd()
{
    return new OxPeekPokeCmd;
}

OxPeekPokeCmd* OxObjectFactory::CopyPeekPokeCmd(const OxPeekPokeCmd* pSource)
{
    return CopyOf(pSource);
}

OxNotifyPolicyCmd* OxObjectFactory::CreateNotifyPolicyCmd()
{
    return new OxNotifyPolicyCmd;
}

OxNotifyPolicyCmd* OxObjectFactory::CopyNotifyPolicyCmd(const OxNotifyPolicyCmd* pSource)
{
    return CopyOf(pSource);
}

OxPasswordInfoCmd* OxObjectFactory::CreatePasswordInfoCmd()
{
    return new OxPasswordInfoCmd;
}

OxPasswordInfoCmd* OxObjectFactory::CopyPasswordInfoCmd(const OxPasswordInfoCmd* pSource)
{
    return CopyOf(pSource);
}

OxRebuildDriveCmd* OxObjectFactory::CreateRebuildDriveCmd()
{
    return new OxRebuildDriveCmd;
}

OxRebuildDriveCmd* OxObjectFactory::CopyRebuildDriveCmd(const OxRebuildDriveCmd* pSource)
{
    return CopyOf(pSource);
}

OxMountDriveCmd* OxObjectFactory::CreateMountDriveCmd()
{
    return new OxMountDriveCmd;
}

OxMountDriveCmd* OxObjectFactory::CopyMountDriveCmd(const OxMountDriveCmd* pSource)
{
    return CopyOf(pSource);
}

OxScanDevicesCmd* OxObjectFactory::CreateScanDevicesCmd()
{
    return new OxScanDevicesCmd;
}

OxScanDevicesCmd* OxObjectFactory::CopyScanDevicesCmd(const OxScanDevicesCmd* pSource)
{
    return CopyOf(pSource);
}

OxEventLogCmd* OxObjectFactory::CreateEventLogCmd()
{
    return new OxEventLogCmd;
}

OxEventLogCmd* OxObjectFactory::CopyEventLogCmd(const OxEventLogCmd* pSource)
{
    return CopyOf(pSource);
}

OxExitDaemonCmd* OxObjectFactory::CreateExitDaemonCmd()
{
    return new OxExitDaemonCmd;
}

OxExitDaemonCmd* OxObjectFactory::CopyExitDaemonCmd(const OxExitDaemonCmd* pSource)
{
    return CopyOf(pSource);
}

OxNotifyEvent* OxObjectFactory::CreateNotifyEvent()
{
    return new OxNotifyEvent;
}

OxNotifyEvent* OxObjectFactory::CopyNotifyEvent(const OxNotifyEvent* pSource)
{
    return CopyOf(pSource);
}

OxEmailNotifyCmd* OxObjectFactory::CreateEmailNotifyCmd()
{
    return new OxEmailNotifyCmd;
}

OxEmailNotifyCmd* OxObjectFactory::CopyEmailNotifyCmd(const OxEmailNotifyCmd* pSource)
{
    return CopyOf(pSource);
}

OxTestEmailCmd* OxObjectFactory::CreateTestEmailCmd()
{
    return new OxTestEmailCmd;
}

OxTestEmailCmd* OxObjectFactory::CopyTestEmailCmd(const OxTestEmailCmd* pSource)
{
    return CopyOf(pSource);
}

OxEmailStatusCmd* OxObjectFactory::CreateEmailStatusCmd()
{
    return new OxEmailStatusCmd;
}

OxEmailStatusCmd* OxObjectFactory::CopyEmailStatusCmd(const OxEmailStatusCmd* pSource)
{
    return CopyOf(pSource);
}
