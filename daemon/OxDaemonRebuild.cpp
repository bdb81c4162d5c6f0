// The daemon's rebuild operations behind the rebuild and mount commands, and
// the mounting of a new drive. The commands run in the main thread while the
// monitor replaces the snapshot and may empty the device list, so they work
// on a copy of the snapshot and reach each device through a look-up that
// holds the device list.
#include "OxDaemon.h"

#include <cstdio>

#include "HardwareInterface.h"
#include "OxAssert.h"
#include "OxBox.h"
#include "OxMonitor.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"
#include "ProcessSettings.h"

namespace {

OxPhysDrive* FindDriveIn(OxSystem* pSystem, const QString& rBoxSerialNumber, quint32 uiDriveId)
{
    OxBox* pBox = pSystem ? pSystem->FindBox(rBoxSerialNumber) : nullptr;
    return pBox && uiDriveId <= quint32(INT_MAX) ? pBox->GetDrive(int(uiDriveId)) : nullptr;
}

} // namespace

bool OxDaemon::AddToRebuildQueue(OxPhysPartition* pPartition)
{
    if (!pPartition)
        return false;
    if (GetVerboseFlag()) {
        std::printf("  OxDaemon::AddToRebuildQueue() -- calling AddPartitionToRebuildQueue()...\n");
        std::printf("     Bad partition status: %d\n", pPartition->GetStatus());
        std::fflush(stdout);
    }
    OX_ASSERT(pMonitor != nullptr);
    return pMonitor->AddPartitionToRebuildQueue(pPartition);
}

bool OxDaemon::RebuildDrive(const QString& rBoxSerialNumber, quint32 uiDriveId)
{
    std::unique_ptr<OxSystem> pSnapshot = GetSystemSnapshot(true);
    OxPhysDrive* pDrive = FindDriveIn(pSnapshot.get(), rBoxSerialNumber, uiDriveId);
    if (!pDrive)
        return false;
    for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
        OxPhysPartition* pPartition = pDrive->GetPartitionAt(i);
        if (pPartition->GetStatus() == 2 || pPartition->GetStatus() == 1)
            AddToRebuildQueue(pPartition);
    }
    // The queue names partitions by drive and start, so a fresh copy of the
    // snapshot serves the start as well as the one the look-up used.
    std::unique_ptr<OxSystem> pCopy = GetSystemSnapshot(true);
    if (pCopy) {
        OX_ASSERT(pMonitor != nullptr);
        pMonitor->PossiblyStartRebuild(pCopy.get());
    }
    return true;
}

bool OxDaemon::MountNewDrive(OxPhysDrive* pDrive)
{
    OxBox* pBox = pDrive ? pDrive->GetBox() : nullptr;
    if (!pBox)
        return false;
    const std::shared_ptr<HardwareInterface> pDevice = FindDevice(quint32(pBox->GetID()));
    if (!pDevice)
        return false;
    bool bQueued = false;
    for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
        OxPhysPartition* pPartition = pDrive->GetPartitionAt(i);
        if (!pPartition->GetMirrorPartner())
            continue;
        pPartition->SetStatus(2);
        AddToRebuildQueue(pPartition);
        bQueued = true;
    }
    if (bQueued)
        WriteMapTable(pDrive);
    DeviceListLocker guard(*this, !HoldsDeviceList());
    pDevice->WriteDriveInfoTable(pBox, pDrive, true, nullptr);
    return true;
}

bool OxDaemon::MountDrive(const QString& rBoxSerialNumber, quint32 uiDriveId)
{
    std::unique_ptr<OxSystem> pSnapshot = GetSystemSnapshot(true);
    OxPhysDrive* pDrive = FindDriveIn(pSnapshot.get(), rBoxSerialNumber, uiDriveId);
    return pDrive && MountNewDrive(pDrive);
}
