// Writing a configuration sent by a client to the chips: one box, or every
// box of a system.
#include "OxBoxKeeper.h"

#include <QDeadlineTimer>

#include <QStringList>
#include <QTextStream>

#include "ChipWriteReport.h"
#include "CopyStatus.h"
#include "DaemonEnvironment.h"
#include "DaemonTranslation.h"
#include "HardwareInterface.h"
#include "Logging.h"
#include "OxAssert.h"
#include "OxBox.h"
#include "OxLayoutCheck.h"
#include "OxMirrorRules.h"
#include "OxPhysDrive.h"
#include "OxSignalBridge.h"
#include "OxWatchdog.h"
#include "OxSystem.h"

namespace {

// The drives as the chip reads them, not as the client described them: the
// drive table records each drive that is in its slot by its own serial
// number and model.
void TakeDrivesOf(OxBox& rLayout, const OxBox& rReading)
{
    for (quint32 i = 0; i < rLayout.GetNumDrives(); ++i) {
        OxPhysDrive* pDrive = rLayout.GetDriveAt(i);
        const OxPhysDrive* pReal = rReading.GetDrive(pDrive->GetID());
        if (!pReal)
            continue;
        pDrive->SetPluggedIn(pReal->IsPluggedIn());
        pDrive->SetReadyForAction(pReal->IsReadyForAction());
        // A drive that another slot expects has moved: the table goes on
        // expecting the slot's own drive, which holds the slot's halves and
        // is waited for.
        const bool bMoved = OxMirrorRules::MovedFrom(rReading, pDrive->GetID()) >= 0;
        pDrive->SetSerialNumber(bMoved ? pReal->GetExpectedSerialNumber() : pReal->GetSerialNumber());
        pDrive->SetExpectedSerialNumber(pReal->GetExpectedSerialNumber());
        pDrive->SetModelName(pReal->GetModelName());
    }
}

// Where a half starts, as the manager shows drives: in gigabytes.
QString HalfText(const OxMirrorRules::Place& rPlace)
{
    return DaemonTr("drive %1 at %2 GB")
        .arg(QString::number(rPlace.iDriveID), QString::number(double(rPlace.uiStartLBA) / 2097152.0, 'g', 6));
}

// Halves the layout pairs otherwise than the chip: their data is another
// pair's, so neither may count as a copy of the other. Each pair the box
// holds is named once, whichever of its halves the layout names first.
QString RepairedText(const QList<QPair<OxMirrorRules::Place, OxMirrorRules::Place>>& rRepaired)
{
    QStringList halves;
    for (const auto& rPair : rRepaired) {
        const QString one = DaemonTr("the box pairs the half on %1 with the half on %2")
                                .arg(HalfText(rPair.first), HalfText(rPair.second));
        const QString other = DaemonTr("the box pairs the half on %1 with the half on %2")
                                  .arg(HalfText(rPair.second), HalfText(rPair.first));
        if (!halves.contains(one) && !halves.contains(other))
            halves << one;
    }
    return DaemonTr("it pairs mirror halves with other partners than the box does (%1). Delete those volumes and "
                    "commit the box first; then make the new volumes and commit again.")
        .arg(halves.join(QStringLiteral("; ")));
}

} // namespace

bool OxBoxKeeper::InstallConfiguration(OxObject* pObject, QString* pRefusal)
{
    if (!pObject)
        return false;
    if (pObject->GetType() == OxSystemType)
        return InstallSystemConfiguration(static_cast<OxSystem*>(pObject), pRefusal);
    if (pObject->GetType() == OxBoxType)
        return InstallBoxConfiguration(static_cast<OxBox*>(pObject), pRefusal);
    return false;
}

OxBoxKeeper::BoxCheck OxBoxKeeper::CheckBoxConfiguration(OxBox* pBox, QString& rRefusal,
                                                      HardwareInterface::DriveRecords& rRecords)
{
    OX_ASSERT(HoldsDeviceList());
    const std::shared_ptr<HardwareInterface> pDevice = FindDeviceBySerial(pBox->GetSerialNumber(), true);
    if (!pDevice)
        return BoxCheck::NoDevice;
    // The box as its chip holds it now, not as the snapshot last saw it: a
    // drive may have come or gone since.
    const std::unique_ptr<OxBox> pReal(pDevice->GetBoxInfo());
    if (!pReal) {
        rRefusal = DaemonTr("Box %1 could not be read, so nothing was written.").arg(pBox->GetSerialNumber());
        return BoxCheck::Unreadable;
    }
    // What the chip's write leaves out goes before the check, so that what
    // is written reads back as the box now is.
    OxLayoutCheck::DropUnwritten(*pBox);
    QString problem;
    if (OxLayoutCheck::Fits(*pBox, *pReal, problem)) {
        // The client sends the layout; which half is good and which drive
        // is in which slot are the chip's.
        const OxMirrorRules::InstallPlan plan = OxMirrorRules::Install(*pBox, *pReal);
        if (!plan.Repaired.isEmpty()) {
            rRefusal = DaemonTr("The configuration does not fit box %1: %2")
                           .arg(pBox->GetSerialNumber(), RepairedText(plan.Repaired));
            return BoxCheck::DoesNotFit;
        }
        OxMirrorRules::Apply(*pBox, plan.Marks);
        // Each slot keeps the drive it records while that drive holds a
        // half the layout keeps; only new space takes the drive it lies on.
        const std::unique_ptr<OxSystem> pLastRead = GetSystemSnapshot();
        rRecords = DriveRecordsOf(OxMirrorRules::DriveTable(*pBox, *pReal, pLastRead.get()));
        TakeDrivesOf(*pBox, *pReal);
        return BoxCheck::Fits;
    }
    rRefusal = DaemonTr("The configuration does not fit box %1: %2").arg(pBox->GetSerialNumber(), problem);
    return BoxCheck::DoesNotFit;
}

OxBoxKeeper::BoxWrite OxBoxKeeper::WriteBoxConfiguration(OxBox* pBox, const HardwareInterface::DriveRecords& rRecords,
                                                      QString& rWhy, QString& rStopped)
{
    OX_ASSERT(HoldsDeviceList());
    const std::shared_ptr<HardwareInterface> pDevice = FindDeviceBySerial(pBox->GetSerialNumber(), true);
    if (!pDevice)
        return BoxWrite::NoDevice;
    QString xml;
    {
        QTextStream stream(&xml);
        pBox->WriteXML(stream);
    }
    LogBoxEvent(EventsDB(), pBox, DaemonTr("Getting ready to write Box config\n") + xml);
    // A layout without a volume is one the chip's map cannot hold: it fails
    // before anything reaches the chip, so that a copy under way goes on.
    if (pBox->GetNumVolumes() == 0) {
        LogBoxEvent(EventsDB(), pBox, DaemonTr("Map table installation failure.\n"));
        rWhy = DaemonTr("Not installed on box %1: %2.")
                   .arg(pBox->GetSerialNumber(), DaemonTr("it holds no volume, and the chip's map cannot be empty"));
        return BoxWrite::NothingTaken;
    }
    // A copy running on the old layout would go on writing into it: one the
    // chip does not stop keeps the old layout in place.
    CopyStatus copy;
    const bool bCopying = copy.Read(pDevice.get()) && copy.GetStatus() == RebuildCopying;
    if (!pDevice->CancelCopy()) {
        LogBoxEvent(EventsDB(), pBox, DaemonTr("Map table installation failure.\n"));
        rWhy = DaemonTr("Not installed on box %1: %2.")
                   .arg(pBox->GetSerialNumber(), DaemonTr("the chip did not stop the copy it runs; wait for the "
                                                          "copy to end, then commit again"));
        LogBoxEvent(EventsDB(), pBox, rWhy + QLatin1Char('\n'));
        return BoxWrite::NothingTaken;
    }
    if (bCopying) {
        rStopped = DaemonTr("The copy box %1 ran was stopped by the install; the copies asked for are queued "
                            "again.")
                       .arg(pBox->GetSerialNumber());
        LogBoxEvent(EventsDB(), pBox, rStopped + QLatin1Char('\n'));
    }
    // The copies asked for outlive the install, as they do a rescan.
    std::vector<PartitionRef> asked = pDevice->CopyRebuildQueue();
    // Whether or not the write succeeds, the chip may no longer hold the
    // layout any pending rebuild decision was made on.
    AdvanceLayout();
    ChipWriteReport report;
    if (pDevice->WriteConfiguration(pBox, false, &report, &rRecords)) {
        // The queued copies name partitions of the old layout; those the
        // new one keeps in their pairs are queued again once it is read.
        pDevice->ClearRebuildQueue();
        if (!asked.empty())
            CopiesAfterInstall.insert(pBox->GetSerialNumber(), std::move(asked));
        LogBoxEvent(EventsDB(), pBox, DaemonTr("New map table installed.\n"));
        pBox->SetModified(false);
        return BoxWrite::Written;
    }
    LogBoxEvent(EventsDB(), pBox, DaemonTr("Map table installation failure.\n"));
    if (!report.AnyWritten()) {
        rWhy = DaemonTr("Not installed on box %1: %2.")
                   .arg(pBox->GetSerialNumber(), DaemonTr("the chip did not take the new tables"));
        return BoxWrite::NothingTaken;
    }
    // Part of the new layout is in the chip: the box has changed as much as
    // after an install, and its queue names partitions of the old layout.
    pDevice->ClearRebuildQueue();
    rWhy = DaemonTr("Installed in part on box %1: the chip did not take all of the new tables (%2).")
               .arg(pBox->GetSerialNumber(), report.Text());
    LogBoxEvent(EventsDB(), pBox, rWhy + QLatin1Char('\n'));
    return BoxWrite::Partly;
}

bool OxBoxKeeper::InstallBoxConfiguration(OxBox* pBox, QString* pRefusal)
{
    if (!pBox)
        return false;
    DeviceListLocker guard(*this);
    QString refusal;
    QString stopped;
    HardwareInterface::DriveRecords records;
    BoxWrite written = BoxWrite::NothingTaken;
    if (CheckBoxConfiguration(pBox, refusal, records) == BoxCheck::Fits)
        written = WriteBoxConfiguration(pBox, records, refusal, stopped);
    if (pRefusal)
        *pRefusal = written != BoxWrite::Written ? refusal : stopped;
    if (written != BoxWrite::Written && written != BoxWrite::Partly)
        return false;
    SetConfigChangedBoxSerial(pBox->GetSerialNumber());
    // Mail of the reconfiguration event for the box, through the monitor.
    if (written == BoxWrite::Written && HasMonitor() && ServiceCalls.BoxReconfigured)
        ServiceCalls.BoxReconfigured(pBox);
    // The chip restarts with the new tables (unless the restart was what it
    // did not take); the monitor finds it again once the list is free.
    CloseAllDevices(EventsDB(), false);
    if (written == BoxWrite::Written)
        WaitForChipRestart();
    return written == BoxWrite::Written;
}

bool OxBoxKeeper::InstallSystemConfiguration(OxSystem* pSystem, QString* pRefusal)
{
    if (!pSystem || pSystem->GetNumBoxes() == 0)
        return false;
    DeviceListLocker guard(*this);
    // Every box is checked before any is written: a system is installed
    // whole or not at all.
    std::vector<HardwareInterface::DriveRecords> records(pSystem->GetNumBoxes());
    for (quint32 i = 0; i < pSystem->GetNumBoxes(); ++i) {
        QString refusal;
        const BoxCheck check = CheckBoxConfiguration(pSystem->GetBoxAt(i), refusal, records[i]);
        if (check == BoxCheck::DoesNotFit || check == BoxCheck::Unreadable) {
            if (pRefusal)
                *pRefusal = refusal;
            return false;
        }
    }
    // Boxes are written one at a time, so a box that fails leaves the ones
    // before it rewritten: the answer and the log say which.
    QStringList installed;
    QStringList failed;
    QStringList stoppedCopies;
    bool bAnyChanged = false;
    for (quint32 i = 0; i < pSystem->GetNumBoxes(); ++i) {
        OxBox* pBox = pSystem->GetBoxAt(i);
        QString why;
        QString stopped;
        // A box without an open device is left out, and is no failure.
        const BoxWrite written = WriteBoxConfiguration(pBox, records[i], why, stopped);
        if (!stopped.isEmpty())
            stoppedCopies << stopped;
        if (written == BoxWrite::Written)
            installed << pBox->GetSerialNumber();
        else if (written != BoxWrite::NoDevice)
            failed << why;
        bAnyChanged = bAnyChanged || written == BoxWrite::Written || written == BoxWrite::Partly;
    }
    const bool bAllSucceeded = failed.isEmpty();
    if (!bAllSucceeded) {
        const QString report =
            (!installed.isEmpty() ? DaemonTr("Installed on box %1.").arg(installed.join(QStringLiteral(", ")))
                                  : DaemonTr("Installed on no box."))
            + QLatin1Char('\n') + failed.join(QLatin1Char('\n'));
        LogBoxEvent(EventsDB(), nullptr, DaemonTr("System configuration installed in part:\n") + report);
        if (pRefusal)
            *pRefusal = report;
    } else if (pRefusal) {
        *pRefusal = stoppedCopies.join(QLatin1Char('\n'));
    }
    if (bAnyChanged) {
        CloseAllDevices(EventsDB(), false);
        if (!installed.isEmpty())
            WaitForChipRestart();
        SetAllBoxesConfigChanged(true);
    }
    return bAllSucceeded;
}

void OxBoxKeeper::WaitForChipRestart()
{
    // The wait may outlast the service manager's watchdog: it is fed from
    // here meanwhile, as the monitor waits for the device list.
    QDeadlineTimer restarted(DaemonChipRestartWaitMs());
    for (;;) {
        OxWatchdog::KeepAlive();
        const qint64 iLeft = restarted.remainingTime();
        const int iStep = int(OxWatchdog::IsWatched() ? qMin(iLeft, OxWatchdog::TickMs()) : iLeft);
        if (OxSignalBridge::WaitForStopRequest(iStep)) {
            if (HasMonitor() && ServiceCalls.StopMonitor)
                ServiceCalls.StopMonitor();
            return;
        }
        if (restarted.hasExpired())
            return;
    }
}
