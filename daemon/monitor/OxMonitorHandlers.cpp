// What the monitor does about a change it found: a drive that came or went,
// another drive in a slot, a partition whose status changed; and the push of
// the new snapshot to every client.

#include "OxMonitor.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>

#include "HardwareInterface.h"
#include "Logging.h"
#include "OxBox.h"
#include "OxBroadcastEvent.h"
#include "OxConfigCmd.h"
#include "OxMirrorRules.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxServer.h"
#include "OxSystem.h"
#include "ProcessSettings.h"

namespace {

QString Tr(const char* pText)
{
    return QCoreApplication::translate("OxMonitor", pText);
}

// Logs where the drive belongs when a slot of its box, or of another box,
// expects it; the slot it belongs in, or -1. The other boxes are taken as
// the reading of the drive's box found them, never read again here.
int LogMovedDrive(OxDatabase* pDB, const OxPhysDrive* pDrive)
{
    OxBox* pBox = pDrive->GetBox();
    if (!pBox)
        return -1;
    const OxMirrorRules::Slot belongs = OxMirrorRules::BelongsIn(*pBox, pDrive->GetID(), pBox->GetSystem());
    if (belongs.iSlot < 0)
        return -1;
    QString text = OxBoxKeeper::MovedDriveText(pDrive->GetSerialNumber(), pDrive->GetID(), pBox->GetSerialNumber(),
                                            belongs);
    text[0] = text.at(0).toUpper();
    LogBoxEvent(pDB, pBox, text + QStringLiteral("\n"));
    return belongs.iSlot;
}

} // namespace

void OxMonitor::HandleStatusChange(OxPhysDrive* pPrevious, OxPhysDrive* pLatest, OxSystem*, OxBox* pBox)
{
    LogDriveEvent(EventsDBHere(), pPrevious, Tr("HandleStatusChange/drives called....\n"));
    LogDriveEvent(EventsDBHere(), pLatest, Tr("  ... here's the new drive info.\n"));
    const quint32 uiSlot = quint32(pLatest->GetID());
    if (!pLatest->IsPluggedIn()) {
        pBox->SetDriveUnplugged(uiSlot);
        if (RebuildPolicy() == OxCommand::ImmediateRebuild)
            MarkPartitionsAsBusted(pLatest);
        SendEventEmail(EventDriveUnplugged, pBox, pLatest, nullptr);
    } else {
        pBox->SetDriveInserted(uiSlot);
        // A drive back while its partner is still out (both went before
        // one reading, and neither was marked): from now on it alone takes
        // the volume's writes, so the half that is out is the one to break.
        if (RebuildPolicy() == OxCommand::ImmediateRebuild)
            MarkPartitionsAsBusted(pLatest);
        SendEventEmail(EventDriveInserted, pBox, pLatest, nullptr);
        // A drive put into an empty slot may be one that another slot
        // expects (also where the slot records none, and so reads as
        // expecting it): it waits there to be put back, and is no drive
        // back in its own slot.
        if (LogMovedDrive(EventsDBHere(), pLatest) < 0
            && pLatest->GetSerialNumber() == pLatest->GetExpectedSerialNumber())
            SendEventEmail(EventDriveReInserted, pBox, pLatest, nullptr);
    }
    RunNotifyProgram(pPrevious, pLatest);
}

void OxMonitor::HandleNewDrive(OxPhysDrive* pPrevious, OxPhysDrive* pLatest)
{
    OxBox* pBox = pLatest->GetBox();
    // A drive another slot expects holds that slot's halves: it is neither
    // mounted nor broken, and waits to be put back where it belongs.
    const int belongsIn = LogMovedDrive(EventsDBHere(), pLatest);
    // "New Drive Mounted" only for a drive that was: a mount that would
    // have taken a mirror's last good half is refused, and logged.
    if (belongsIn < 0 && RebuildPolicy() == OxCommand::ImmediateRebuild) {
        if (rKeeper.MountNewDrive(pLatest)) {
            if (pBox)
                SendEventEmail(EventNewDriveMounted, pBox, pLatest, nullptr);
        } else if (pBox && OxMirrorRules::IsUnexpectedDrive(pLatest)) {
            // Refused (the slot waits for the drive that holds a volume's
            // last good copy): mounted once the rules let it.
            MountsWaiting.append({pBox->GetSerialNumber(), pLatest->GetID(), pLatest->GetSerialNumber()});
        }
    }
    if (pBox)
        SendEventEmail(EventNewDriveInserted, pBox, pLatest, nullptr);
    RunNotifyProgram(pPrevious, pLatest);
}

void OxMonitor::HandleStatusChange(OxPhysPartition* pPrevious, OxPhysPartition* pLatest, OxSystem*)
{
    LogPartitionEvent(EventsDBHere(), pPrevious, Tr("HandleStatusChange/partitions called....\n"));
    LogPartitionEvent(EventsDBHere(), pLatest, Tr("  ... here's the new partition info.\n"));
    OxBox* pBox = pLatest->GetBox();
    OxPhysDrive* pDrive = pLatest->GetDrive();
    OxLogicalVolume* pVolume = pLatest->GetLogicalVolume();
    const int status = pLatest->GetStatus();
    if (status == OxPhysPartition::Normal) {
        if (OxPhysPartition* pPartner = pLatest->GetMirrorPartner())
            RemovePartitionFromRebuildQueue(pPartner);
        SendEventEmail(EventPartitionRebuildComplete, pBox, pDrive, pVolume);
    } else if (status == OxPhysPartition::Broken && pPrevious->GetStatus() == OxPhysPartition::Normal) {
        if (RebuildPolicy() != OxCommand::ManualRebuild)
            AddPartitionToRebuildQueue(pLatest);
    } else if (status == OxPhysPartition::Broken && pPrevious->GetStatus() == OxPhysPartition::Rebuilding) {
        // How the copy ended, as the reading of the box found it.
        const std::shared_ptr<HardwareInterface> pDevice = rKeeper.FindDeviceForPartition(pLatest);
        switch (pDevice ? pDevice->GetRebuildStatus() : RebuildNone) {
        case RebuildEepromError:
            SendEventEmail(EventRebuildFailedEpromError, pBox, pDrive, pVolume);
            break;
        case RebuildStopped:
            SendEventEmail(EventRebuildStopped, pBox, pDrive, pVolume);
            break;
        case RebuildErrorPluggedIn:
            if (GetVerboseFlag()) {
                std::printf("  DISK ERROR WHILE PLUGGED IN.  Mark DRIVE #%d AS FAILED!!!\n", pLatest->GetDriveID());
                std::fflush(stdout);
            }
            SendEventEmail(EventRebuildFailedDiskPluggedIn, pBox, pDrive, pVolume);
            SendEventEmail(EventDriveHasError, pBox, pDrive, pVolume);
            break;
        case RebuildErrorPluggedOut:
            SendEventEmail(EventRebuildFailedDiskPluggedOut, pBox, pDrive, pVolume);
            break;
        default:
            break;
        }
    }
    RunNotifyProgram(pPrevious, pLatest);
}

void OxMonitor::PushSnapshotToClients(OxSystem* pSnapshot)
{
    OxConfigCmd command;
    if (pSnapshot) {
        command.SetObject(pSnapshot->Clone(), true);
        for (quint32 b = 0; b < pSnapshot->GetNumBoxes(); ++b) {
            OxBox* pBox = pSnapshot->GetBoxAt(b);
            if (const std::shared_ptr<HardwareInterface> pDevice = rKeeper.FindDevice(quint32(pBox->GetID()))) {
                // What the clients were told: the base of the next
                // environment comparison.
                pDevice->SetTemperature(pBox->GetTemperature());
                pDevice->SetSystemFanSpeedOK(pBox->IsSystemFanSpeedOK());
                pDevice->SetPowerSupplyFanSpeedOK(pBox->IsPowerSupplyFanSpeedOK());
            }
        }
    }
    command.SetRebuildPolicy(static_cast<OxCommand::RebuildPolicy>(RebuildPolicy()));
    command.SetEventsNotRecorded(DaemonCalls.EventsNotRecorded ? DaemonCalls.EventsNotRecorded() : QString());
    command.SetSettingsProblem(DaemonCalls.SettingsProblem ? DaemonCalls.SettingsProblem() : QString());
    QString text;
    {
        QTextStream stream(&text);
        command.WriteXML(stream);
    }
    // The server lives in the main thread: the text goes there as an event,
    // which Qt delivers (and deletes) in that thread; no socket is touched
    // here.
    if (OxServer* pServer = Server())
        pServer->Post(std::make_unique<OxBroadcastEvent>(text));
}
