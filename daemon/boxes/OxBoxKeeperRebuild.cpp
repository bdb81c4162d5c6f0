// The daemon's rebuild operations behind the rebuild and mount commands, and
// the mounting of a new drive. The commands run in the main thread while the
// monitor reads the boxes and may empty the device list, so each decides on
// a reading of its box made under the hold of the device list that its
// writes are made under, by the rules of OxMirrorRules.
#include "OxBoxKeeper.h"

#include <climits>
#include <cstdio>

#include "ChipWriteReport.h"
#include "DaemonEnvironment.h"
#include "DaemonTranslation.h"
#include "HardwareInterface.h"
#include "Logging.h"
#include "OxAssert.h"
#include "OxBox.h"
#include "OxObjectFactory.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSignalBridge.h"
#include "OxSystem.h"
#include "ProcessSettings.h"

namespace {

QString VolumeList(const QList<int>& rIds)
{
    QStringList ids;
    for (int id : rIds)
        ids << QString::number(id);
    return ids.join(QStringLiteral(", "));
}

// Why the drive in the slot is no new drive to mount.
QString MountRefusalText(const OxMirrorRules::Plan& rPlan, int iDriveId, const QString& rDriveSerial,
                         const QString& rBoxSerial, bool bInVolume)
{
    if (rPlan.eRefused == OxMirrorRules::Plan::Refusal::Moved)
        return DaemonTr("Drive %1 was not mounted: %2")
            .arg(QString::number(iDriveId),
                 OxBoxKeeper::MovedDriveText(rDriveSerial, iDriveId, rBoxSerial,
                                          OxMirrorRules::Slot{rPlan.BelongsInBox, rPlan.iBelongsIn}));
    if (rPlan.eRefused == OxMirrorRules::Plan::Refusal::SlotsOwnDrive && !bInVolume)
        return DaemonTr("Drive %1 was not mounted: it is the drive slot %1 of box %2 expects already and holds no "
                        "volume, so there is nothing to mount. To use it, give it a volume with Configure Box.")
            .arg(QString::number(iDriveId), rBoxSerial);
    if (rPlan.eRefused == OxMirrorRules::Plan::Refusal::SlotsOwnDrive)
        return DaemonTr("Drive %1 was not mounted: it is the drive slot %1 of box %2 expects already, and may hold "
                        "the only good copy of its volumes. To copy its volumes onto it again, rebuild it instead.")
            .arg(QString::number(iDriveId), rBoxSerial);
    if (rPlan.eRefused == OxMirrorRules::Plan::Refusal::LastGoodCopy)
        return DaemonTr("Drive %1 was not mounted: volume %2 waits for drive '%3', which holds its last good copy, "
                        "in slot %1 of box %4; if that drive is lost, the volume must be deleted, since its other "
                        "half is out of step.")
            .arg(QString::number(iDriveId), VolumeList(rPlan.LeftAlone), rPlan.WaitsFor, rBoxSerial);
    return DaemonTr("Drive %1 was not mounted: the drive in slot %1 of box %2 gave no serial number.")
        .arg(QString::number(iDriveId), rBoxSerial);
}

// A drive id a box can hold; -1 for any other.
int SlotOf(quint32 uiDriveId)
{
    return uiDriveId <= quint32(INT_MAX) ? int(uiDriveId) : -1;
}

} // namespace

bool OxBoxKeeper::AddToRebuildQueue(OxPhysPartition* pPartition)
{
    // The monitor runs the queues; without it nobody would start a copy.
    if (!pPartition || !HasMonitor())
        return false;
    if (GetVerboseFlag()) {
        std::printf("  OxBoxKeeper::AddToRebuildQueue() -- bad partition status: %d\n", pPartition->GetStatus());
        std::fflush(stdout);
    }
    // The queue is used under the device list, like the device itself.
    DeviceListLocker guard(*this, !HoldsDeviceList());
    const std::shared_ptr<HardwareInterface> pDevice = FindDeviceForPartition(pPartition);
    if (!pDevice)
        return false;
    const bool bResult = pDevice->AddToRebuildQueue(pPartition);
    if (GetVerboseFlag()) {
        std::printf("    After, #items in Rebuild queue = %u\n", pDevice->GetRebuildQueueCount());
        std::fflush(stdout);
    }
    return bResult;
}

bool OxBoxKeeper::UnqueueRebuild(OxPhysPartition* pPartition)
{
    DeviceListLocker guard(*this, !HoldsDeviceList());
    const std::shared_ptr<HardwareInterface> pDevice = FindDeviceForPartition(pPartition);
    return pDevice && pDevice->RemoveFromRebuildQueue(pPartition);
}

quint32 OxBoxKeeper::RebuildQueueCount(quint32 uiBoxId)
{
    DeviceListLocker guard(*this, !HoldsDeviceList());
    const std::shared_ptr<HardwareInterface> pDevice = FindDevice(uiBoxId);
    return pDevice ? pDevice->GetRebuildQueueCount() : 0;
}

std::unique_ptr<OxSystem> OxBoxKeeper::ReadBoxNow(const std::shared_ptr<HardwareInterface>& pDevice)
{
    OX_ASSERT(HoldsDeviceList());
    if (!pDevice)
        return nullptr;
    std::unique_ptr<OxBox> pBox(pDevice->GetBoxInfo());
    if (!pBox)
        return nullptr;
    std::unique_ptr<OxSystem> pReading(OxObjectFactory::GetFactory()->CreateSystem(nullptr));
    pReading->SetLayoutGeneration(uiLayoutGeneration.load());
    OxBox* pRead = pBox.release();
    pReading->AddBox(pRead);
    NoteCopySeen(*pRead, *pDevice);
    // Whoever reads the box finishes a copy the chip reports ended, as the
    // monitor does after its own readings: else the map would go on marking
    // the half as rebuilding.
    if (pDevice->IsRebuildOutcomePending()) {
        const bool bStored = pDevice->StoreRebuildOutcome(pRead);
        AdvanceLayout(bStored ? pReading.get() : nullptr);
    }
    return pReading;
}

std::unique_ptr<OxSystem> OxBoxKeeper::ReadBoxNow(quint32 uiBoxId)
{
    OX_ASSERT(HoldsDeviceList());
    const std::shared_ptr<HardwareInterface> pDevice = FindDevice(uiBoxId);
    return pDevice ? ReadBoxNow(pDevice) : nullptr;
}

void OxBoxKeeper::DropDecision()
{
    if (HasMonitor() && ServiceCalls.DecisionDropped)
        ServiceCalls.DecisionDropped();
}

bool OxBoxKeeper::CarryOut(OxSystem& rReading, const OxMirrorRules::Plan& rPlan, ChipWriteReport* pReport)
{
    OX_ASSERT(HoldsDeviceList());
    OxBox* pBox = rReading.GetBoxAt(0);
    if (!pBox)
        return false;
    if (!rPlan.Marks.isEmpty()) {
        OxMirrorRules::Apply(*pBox, rPlan.Marks);
        const std::shared_ptr<HardwareInterface> pDevice = FindDevice(quint32(pBox->GetID()));
        const quint64 uiBefore = pDevice ? pDevice->GetPiecesWritten() : 0;
        const bool bWritten = WriteMapTable(pBox);
        if (pReport)
            pReport->Add(ChipWriteReport::MapTable(), bWritten, pDevice ? pDevice->GetPiecesWritten() - uiBefore : 0);
        if (!bWritten)
            return false;
    }
    for (const OxMirrorRules::Place& rPlace : rPlan.Queue)
        AddToRebuildQueue(OxMirrorRules::Find(*pBox, rPlace));
    return true;
}

OxBoxKeeper::MountPlan OxBoxKeeper::MountInSlot(const std::shared_ptr<HardwareInterface>& pDevice, int iDriveId,
                                          const QString& rOnlySerial)
{
    OX_ASSERT(HoldsDeviceList());
    MountPlan outcome;
    const std::unique_ptr<OxSystem> pReading = ReadBoxNow(pDevice);
    OxBox* pBox = pReading ? pReading->GetBoxAt(0) : nullptr;
    const QString serial = pBox ? pBox->GetSerialNumber() : pDevice->GetSerialNumber();
    // Whatever the mount did not do as asked is logged as it is answered.
    OxDatabase* pDB = EventsDBHere();
    const auto log = [&]() {
        if (pBox)
            LogBoxEvent(pDB, pBox, outcome.Text + QLatin1Char('\n'));
        else
            LogText(pDB, outcome.Text + QLatin1Char('\n'));
    };
    if (!pBox) {
        outcome.Text = DaemonTr("Drive %1 was not mounted: box %2 could not be read.").arg(QString::number(iDriveId), serial);
        log();
        return outcome;
    }
    OxPhysDrive* pDrive = iDriveId >= 0 ? pBox->GetDrive(iDriveId) : nullptr;
    if (!pDrive || !pDrive->IsPluggedIn()) {
        outcome.eResult = MountResult::NoDrive;
        outcome.Text =
            DaemonTr("Drive %1 was not mounted: slot %1 of box %2 holds no drive.").arg(QString::number(iDriveId), serial);
        log();
        return outcome;
    }
    if (!rOnlySerial.isEmpty() && pDrive->GetSerialNumber() != rOnlySerial) {
        outcome.eResult = MountResult::Changed;
        return outcome;
    }
    // A drive another box expects is judged on the other boxes as last
    // published: reading their chips now, while this box's device is held,
    // could deadlock on the order in which two devices are held.
    const std::unique_ptr<OxSystem> pLastRead = GetSystemSnapshot();
    const OxMirrorRules::Plan plan = OxMirrorRules::Mount(*pBox, iDriveId, pLastRead.get());
    if (!plan.bMount) {
        outcome.eResult = MountResult::NotNew;
        outcome.Text = MountRefusalText(plan, iDriveId, pDrive->GetSerialNumber(), serial,
                                        pDrive->GetNumPartitions() > 0);
        log();
        return outcome;
    }
    HoldMount(DaemonMountHoldFile());
    // The halves first, so that the chip never holds the drive as the
    // slot's while its halves still count as in step with their partners.
    // The drive table records the drive mounted; every other slot keeps
    // what it records while that drive holds a half. The slot is looked at
    // again just before the table is written and just before the mount
    // command (which records whatever drive the slot holds then): a drive
    // pulled, swapped or replaced since the reading is neither recorded nor
    // mounted, and a table written already goes back as it was. What the
    // moments between the last look and the command leave is the chip's to
    // show at the next reading. The halves are queued for their copies only
    // once the table records the drive: a copy onto a drive that left, or
    // that nobody mounted, would record it.
    ChipWriteReport report;
    OxMirrorRules::Plan marks = plan;
    marks.Queue.clear();
    bool bDone = CarryOut(*pReading, marks, &report);
    TableWrite tableWrite = TableWrite::NotWritten;
    SlotLook lastLook = SlotLook::Same;
    bool bTableBack = true;
    if (bDone) {
        outcome.Marks = plan.Marks;
        QByteArray was;
        tableWrite = WriteDriveTable(*pDevice, *pBox, pLastRead.get(), iDriveId, &report, &was);
        bDone = tableWrite == TableWrite::Written;
        if (bDone) {
            HoldMount(DaemonMountCommandHoldFile());
            lastLook = LookAtSlot(*pDevice, iDriveId, pDrive->GetSerialNumber());
            bDone = lastLook == SlotLook::Same;
        }
        if (bDone) {
            bDone = pDevice->MountDrive(quint32(iDriveId));
            report.Add(ChipWriteReport::Mount(), bDone, bDone ? 1 : 0);
        } else {
            report.Skip(ChipWriteReport::Mount());
        }
        if (tableWrite == TableWrite::Written && lastLook != SlotLook::Same) {
            bTableBack = pDevice->WriteDriveInfoTable(was);
            AdvanceLayout();
        } else if (tableWrite == TableWrite::Written) {
            for (const OxMirrorRules::Place& rPlace : plan.Queue)
                AddToRebuildQueue(OxMirrorRules::Find(*pBox, rPlace));
        }
    } else {
        report.Skip(ChipWriteReport::DriveTable());
        report.Skip(ChipWriteReport::Mount());
    }
    if (tableWrite == TableWrite::SlotChanged || lastLook == SlotLook::Changed) {
        outcome.eResult = MountResult::Changed;
        outcome.Text = DaemonTr("Drive %1 was not mounted: the drive in slot %1 of box %2 changed while it was being "
                                "mounted; the box's drive table records what it did before.")
                           .arg(QString::number(iDriveId), serial);
        if (!bTableBack)
            outcome.Text = DaemonTr("Drive %1 was not mounted: the drive in slot %1 of box %2 changed while it was "
                                    "being mounted, and the box did not take its drive table written back as it "
                                    "was: the table may record drive '%3', which left the slot.")
                               .arg(QString::number(iDriveId), serial, pDrive->GetSerialNumber());
        log();
        return outcome;
    }
    if (lastLook == SlotLook::Unread) {
        outcome.eResult = MountResult::NotWritten;
        const QString why = pDevice->GetLastError();
        outcome.Text = bTableBack ? DaemonTr("Drive %1 was not mounted: slot %1 of box %2 could not be looked at "
                                             "again before the mount command (%3); the box's drive table was "
                                             "written back as it was.")
                                        .arg(QString::number(iDriveId), serial, why)
                                  : DaemonTr("Drive %1 was not mounted: slot %1 of box %2 could not be looked at "
                                             "again before the mount command (%3), and the box did not take its "
                                             "drive table written back as it was: the table may record drive '%4' "
                                             "in that slot.")
                                        .arg(QString::number(iDriveId), serial, why, pDrive->GetSerialNumber());
        log();
        return outcome;
    }
    if (!bDone) {
        outcome.eResult = MountResult::NotWritten;
        outcome.Text = DaemonTr("Drive %1 was not mounted: box %2 did not take all of the mount (%3).")
                           .arg(QString::number(iDriveId), serial, report.Text());
        log();
        return outcome;
    }
    outcome.eResult = MountResult::Mounted;
    return outcome;
}

void OxBoxKeeper::HoldMount(const QString& rHoldFile)
{
    DaemonWaitForHoldFile(rHoldFile, "A mount", []() { return !OxSignalBridge::WaitForStopRequest(20); });
}

bool OxBoxKeeper::MountNewDrive(OxPhysDrive* pDrive)
{
    OxBox* pBox = pDrive ? pDrive->GetBox() : nullptr;
    if (!pBox)
        return false;
    MountPlan outcome;
    {
        DeviceListLocker guard(*this, !HoldsDeviceList());
        const std::shared_ptr<HardwareInterface> pDevice = FindDevice(quint32(pBox->GetID()));
        if (!pDevice) {
            DropDecision();
            return false;
        }
        outcome = MountInSlot(pDevice, pDrive->GetID(), pDrive->GetSerialNumber());
    }
    // The copy the caller holds shows what the chip now holds.
    OxMirrorRules::Apply(*pBox, outcome.Marks);
    // Another drive, or none, in the slot by now: the next reading shows it
    // and decides again.
    if (outcome.eResult != MountResult::Mounted && outcome.eResult != MountResult::NotNew)
        DropDecision();
    return outcome.eResult == MountResult::Mounted;
}

OxBoxKeeper::DriveOutcome OxBoxKeeper::MountDrive(const QString& rBoxSerialNumber, quint32 uiDriveId)
{
    DriveOutcome outcome;
    MountPlan mount;
    {
        DeviceListLocker guard(*this);
        const std::shared_ptr<HardwareInterface> pDevice = FindDeviceBySerial(rBoxSerialNumber, true);
        if (!pDevice) {
            outcome.Text = DaemonTr("Drive %1 was not mounted: no box %2 is attached.")
                               .arg(QString::number(uiDriveId), rBoxSerialNumber);
            return outcome;
        }
        mount = MountInSlot(pDevice, SlotOf(uiDriveId), QString());
    }
    outcome.Text = mount.Text;
    if (mount.eResult == MountResult::Mounted)
        outcome.eResult = OxCommand::ExecSuccess;
    else if (mount.eResult == MountResult::NotNew)
        outcome.eResult = OxCommand::ExecInvalidInput;
    return outcome;
}

void OxBoxKeeper::BreakPulledHalves(OxBox* pSnapshotBox)
{
    // The snapshot's copy says whether there is anything to look at; what
    // is marked is decided on the box as it reads now.
    if (!pSnapshotBox || OxMirrorRules::PullSeen(*pSnapshotBox).Queue.isEmpty())
        return;
    OxMirrorRules::Plan plan;
    {
        DeviceListLocker guard(*this, !HoldsDeviceList());
        const std::unique_ptr<OxSystem> pReading = ReadBoxNow(quint32(pSnapshotBox->GetID()));
        if (!pReading) {
            DropDecision();
            return;
        }
        plan = OxMirrorRules::PullSeen(*pReading->GetBoxAt(0));
        if (!CarryOut(*pReading, plan)) {
            LogBoxEvent(EventsDBHere(), pSnapshotBox,
                        DaemonTr("The map table could not be written; the halves of the drives that went are not "
                                 "marked.\n"));
            DropDecision();
            return;
        }
    }
    // The copy compared next shows what the chip now holds.
    OxMirrorRules::Apply(*pSnapshotBox, plan.Marks);
}

QList<OxMirrorRules::Mark> OxBoxKeeper::BreakHalvesWithoutSerial(OxBox* pSnapshotBox, bool bQueue)
{
    // Halves broken before are queued again with every other broken half
    // whenever the queues are lost: only new marks need a reading.
    if (!pSnapshotBox || OxMirrorRules::NoSerial(*pSnapshotBox).Marks.isEmpty())
        return {};
    OxMirrorRules::Plan plan;
    {
        DeviceListLocker guard(*this, !HoldsDeviceList());
        const std::shared_ptr<HardwareInterface> pDevice = FindDevice(quint32(pSnapshotBox->GetID()));
        const std::unique_ptr<OxSystem> pReading = pDevice ? ReadBoxNow(pDevice) : nullptr;
        OxBox* pBox = pReading ? pReading->GetBoxAt(0) : nullptr;
        if (!pBox)
            return {};
        plan = OxMirrorRules::NoSerial(*pBox);
        if (plan.Marks.isEmpty())
            return {};
        // A copy the chip runs onto such a half writes a drive nobody can
        // tell from another: it ends before the half is marked.
        bool bOntoMarked = false;
        for (const OxMirrorRules::Mark& rMark : plan.Marks) {
            const OxPhysPartition* pHalf = OxMirrorRules::Find(*pBox, rMark.Where);
            bOntoMarked = bOntoMarked || (pHalf && pHalf->GetStatus() == OxPhysPartition::Rebuilding);
        }
        if (bOntoMarked && IsChipCopying(*pDevice) && !pDevice->CancelCopy())
            return {};
        if (!bQueue)
            plan.Queue.clear();
        if (!CarryOut(*pReading, plan))
            return {};
    }
    OxMirrorRules::Apply(*pSnapshotBox, plan.Marks);
    return plan.Marks;
}

QString OxBoxKeeper::MovedDriveText(const QString& rDriveSerial, int iSlot, const QString& rBoxSerial,
                                 const OxMirrorRules::Slot& rBelongsIn)
{
    const QString where = rBelongsIn.BoxSerial.isEmpty()
                              ? DaemonTr("slot %1").arg(rBelongsIn.iSlot)
                              : DaemonTr("slot %1 of box %2")
                                    .arg(QString::number(rBelongsIn.iSlot), rBelongsIn.BoxSerial);
    // One substitution for all: a serial number never takes part in it.
    return DaemonTr("drive '%1' in slot %2 of box %3 belongs in %4; it is left as it is until it is put back there.")
        .arg(rDriveSerial, QString::number(iSlot), rBoxSerial, where);
}

OxBoxKeeper::DriveOutcome OxBoxKeeper::RebuildDrive(const QString& rBoxSerialNumber, quint32 uiDriveId)
{
    DriveOutcome outcome;
    DeviceListLocker guard(*this);
    const std::shared_ptr<HardwareInterface> pDevice = FindDeviceBySerial(rBoxSerialNumber, true);
    if (!pDevice) {
        outcome.Text =
            DaemonTr("Drive %1 was not rebuilt: no box %2 is attached.").arg(QString::number(uiDriveId), rBoxSerialNumber);
        return outcome;
    }
    const std::unique_ptr<OxSystem> pReading = ReadBoxNow(pDevice);
    OxBox* pBox = pReading ? pReading->GetBoxAt(0) : nullptr;
    if (!pBox) {
        outcome.Text = DaemonTr("Drive %1 was not rebuilt: box %2 could not be read (%3).")
                           .arg(QString::number(uiDriveId), rBoxSerialNumber, pDevice->GetLastError());
        return outcome;
    }
    const int iDriveId = SlotOf(uiDriveId);
    if (iDriveId < 0 || !pBox->GetDrive(iDriveId)) {
        outcome.Text =
            DaemonTr("Drive %1 was not rebuilt: box %2 has no drive %1.").arg(QString::number(uiDriveId), rBoxSerialNumber);
        return outcome;
    }
    // A drive that another slot expects holds that slot's data: nothing is
    // copied onto it.
    const std::unique_ptr<OxSystem> pLastRead = GetSystemSnapshot();
    const OxMirrorRules::Slot belongsIn = OxMirrorRules::BelongsIn(*pBox, iDriveId, pLastRead.get());
    if (belongsIn.iSlot >= 0) {
        outcome.eResult = OxCommand::ExecInvalidInput;
        outcome.Text = DaemonTr("Drive %1 was not rebuilt: %2")
                           .arg(QString::number(iDriveId),
                                MovedDriveText(pBox->GetDrive(iDriveId)->GetSerialNumber(), iDriveId,
                                               rBoxSerialNumber, belongsIn));
        return outcome;
    }
    const OxMirrorRules::Plan plan = OxMirrorRules::Rebuild(*pBox, iDriveId);
    if (plan.Queue.isEmpty() && !plan.LeftAlone.isEmpty()) {
        outcome.Text = DaemonTr("Drive %1 was not rebuilt: volume %2 has no good copy to rebuild it from.")
                           .arg(QString::number(iDriveId), VolumeList(plan.LeftAlone));
        return outcome;
    }
    CarryOut(*pReading, plan);
    const CopyStart started = HasMonitor() ? StartQueuedCopyOn(*pReading) : CopyStart::Nothing;
    if (started == CopyStart::NotWritten) {
        outcome.Text = DaemonTr("Drive %1 was not rebuilt: box %2 did not take the writes that start its copy "
                                "(%3).")
                           .arg(QString::number(iDriveId), rBoxSerialNumber, pDevice->GetLastError());
        return outcome;
    }
    if (started == CopyStart::NotRecorded) {
        outcome.Text = DaemonTr("Drive %1 was not rebuilt: the record of its copy could not be stored, so nothing "
                                "was written to box %2.")
                           .arg(QString::number(iDriveId), rBoxSerialNumber);
        return outcome;
    }
    // The answer says what the map holds now.
    if (started == CopyStart::NotTaken) {
        outcome.Text = DaemonTr("Drive %1 was not rebuilt: box %2 did not take the copy command (%3); its half "
                                "is broken, as before.")
                           .arg(QString::number(iDriveId), rBoxSerialNumber, pDevice->GetLastError());
        return outcome;
    }
    if (started == CopyStart::DrivesChanged) {
        outcome.Text = DaemonTr("Drive %1 was not rebuilt: the drives of box %2 changed while its copy was being "
                                "started; its half is broken, as before.")
                           .arg(QString::number(iDriveId), rBoxSerialNumber);
        return outcome;
    }
    if (started == CopyStart::NotTakenStillMarked) {
        outcome.Text = DaemonTr("Drive %1 was not rebuilt: box %2 did not take the copy command (%3), nor the map "
                                "that breaks its half again; the map marks the half rebuilding until the next "
                                "reading of the box breaks it, and no copy runs onto it.")
                           .arg(QString::number(iDriveId), rBoxSerialNumber, pDevice->GetLastError());
        return outcome;
    }
    outcome.eResult = OxCommand::ExecSuccess;
    if (!plan.LeftAlone.isEmpty())
        outcome.Text = DaemonTr("Drive %1: its part of volume %2 was left as it is: the volume has no good copy to "
                                "rebuild it from.")
                           .arg(QString::number(iDriveId), VolumeList(plan.LeftAlone));
    return outcome;
}
