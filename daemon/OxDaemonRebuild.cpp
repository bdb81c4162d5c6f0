// The daemon's rebuild operations behind the rebuild and mount commands, and
// the mounting of a new drive. The commands run in the main thread while the
// monitor replaces the snapshot and may empty the device list, so they
// decide on a copy of the snapshot whose layout the chips still hold, with
// the device list held from the look-up to the last write.
#include "OxDaemon.h"

#include <cstdio>

#include "DaemonTranslation.h"
#include "HardwareInterface.h"
#include "Logging.h"
#include "OxAssert.h"
#include "OxBox.h"
#include "OxLogicalVolume.h"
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

std::unique_ptr<OxSystem> OxDaemon::CurrentSnapshot()
{
    OX_ASSERT(HoldsDeviceList());
    std::unique_ptr<OxSystem> pSnapshot = GetSystemSnapshot(true);
    if (pSnapshot && IsLayoutCurrent(pSnapshot.get()))
        return pSnapshot;
    // A write since the last reading: the chips are read again.
    return UpdateSystemSnapshot(pEventsDB.get(), false);
}

bool OxDaemon::RebuildDrive(const QString& rBoxSerialNumber, quint32 uiDriveId)
{
    std::unique_ptr<OxSystem> pSnapshot;
    {
        DeviceListLocker guard(*this);
        pSnapshot = CurrentSnapshot();
        OxPhysDrive* pDrive = FindDriveIn(pSnapshot.get(), rBoxSerialNumber, uiDriveId);
        if (!pDrive || !IsLayoutCurrent(pSnapshot.get()))
            return false;
        OX_ASSERT(pMonitor != nullptr);
        for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
            OxPhysPartition* pPartition = pDrive->GetPartitionAt(i);
            if (pPartition->GetStatus() != 2 && pPartition->GetStatus() != 1)
                continue;
            // Only a good half is copied from; a partition whose partner is
            // not one holds what is left of the volume's data.
            if (!pMonitor->IsGoodMirrorHalf(pPartition->GetMirrorPartner()))
                continue;
            AddToRebuildQueue(pPartition);
        }
    }
    // The queue names partitions by drive and start; the start decides on
    // the same copy, and acts only while the chips still hold its layout.
    pMonitor->PossiblyStartRebuild(pSnapshot.get());
    return true;
}

bool OxDaemon::MountNewDrive(OxPhysDrive* pDrive, QStringList* pLeftAlone)
{
    OxBox* pBox = pDrive ? pDrive->GetBox() : nullptr;
    if (!pBox)
        return false;
    OX_ASSERT(pMonitor != nullptr);
    // The decision and its writes under one hold of the device list, on the
    // layout the chip holds.
    DeviceListLocker guard(*this, !HoldsDeviceList());
    if (!IsLayoutCurrent(pBox->GetSystem())) {
        LogBoxEvent(pMonitor->EventsDBHere(), pBox,
                    DaemonTr("The mount of drive %1 was decided on a layout the box no longer holds; "
                             "it is left to the next reading.\n")
                        .arg(pDrive->GetID()));
        pMonitor->NoteDroppedDecision();
        return false;
    }
    const std::shared_ptr<HardwareInterface> pDevice = FindDevice(quint32(pBox->GetID()));
    if (!pDevice)
        return false;
    bool bMirrored = false;
    bool bQueued = false;
    for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
        OxPhysPartition* pPartition = pDrive->GetPartitionAt(i);
        OxPhysPartition* pPartner = pPartition->GetMirrorPartner();
        if (!pPartner)
            continue;
        bMirrored = true;
        // Breaking a half whose partner is not good would leave the volume
        // without a good copy, and the copy would then run from the
        // partner, over the only good data.
        if (!pMonitor->IsGoodMirrorHalf(pPartner)) {
            if (pLeftAlone) {
                const OxLogicalVolume* pVolume = pPartition->GetLogicalVolume();
                pLeftAlone->append(QString::number(pVolume ? pVolume->GetID() : -1));
            }
            continue;
        }
        pPartition->SetStatus(2);
        AddToRebuildQueue(pPartition);
        bQueued = true;
    }
    if (bMirrored && !bQueued)
        return false;
    if (bQueued)
        WriteMapTable(pDrive);
    pDevice->WriteDriveInfoTable(pBox, pDrive, true, nullptr);
    AdvanceLayout(pBox->GetSystem());
    return true;
}

OxDaemon::MountOutcome OxDaemon::MountDrive(const QString& rBoxSerialNumber, quint32 uiDriveId)
{
    MountOutcome outcome;
    DeviceListLocker guard(*this);
    std::unique_ptr<OxSystem> pSnapshot = CurrentSnapshot();
    OxPhysDrive* pDrive = FindDriveIn(pSnapshot.get(), rBoxSerialNumber, uiDriveId);
    if (!pDrive)
        return outcome;
    outcome.bFound = true;
    outcome.bMounted = MountNewDrive(pDrive, &outcome.LeftAlone);
    return outcome;
}
