// Writing a configuration sent by a client to the chips: one box, or every
// box of a system.
#include "OxDaemon.h"

#include <QStringList>
#include <QTextStream>

#include "DaemonEnvironment.h"
#include "DaemonTranslation.h"
#include "HardwareInterface.h"
#include "Logging.h"
#include "OxAssert.h"
#include "OxBox.h"
#include "OxLayoutCheck.h"
#include "OxMonitor.h"
#include "OxSignalBridge.h"
#include "OxSystem.h"

bool OxDaemon::InstallConfiguration(OxObject* pObject, QString* pRefusal)
{
    if (!pObject)
        return false;
    if (pObject->GetType() == OxSystemType)
        return InstallSystemConfiguration(static_cast<OxSystem*>(pObject), pRefusal);
    if (pObject->GetType() == OxBoxType)
        return InstallBoxConfiguration(static_cast<OxBox*>(pObject), pRefusal);
    return false;
}

OxDaemon::BoxCheck OxDaemon::CheckBoxConfiguration(OxBox* pBox, QString& rRefusal)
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
    if (OxLayoutCheck::Fits(*pBox, *pReal, problem))
        return BoxCheck::Fits;
    rRefusal = DaemonTr("The configuration does not fit box %1: %2").arg(pBox->GetSerialNumber(), problem);
    return BoxCheck::DoesNotFit;
}

int OxDaemon::WriteBoxConfiguration(OxBox* pBox, QString& rWhy)
{
    OX_ASSERT(HoldsDeviceList());
    const std::shared_ptr<HardwareInterface> pDevice = FindDeviceBySerial(pBox->GetSerialNumber(), true);
    if (!pDevice)
        return -1;
    QString xml;
    {
        QTextStream stream(&xml);
        pBox->WriteXML(stream);
    }
    LogBoxEvent(pEventsDB.get(), pBox, DaemonTr("Getting ready to write Box config\n") + xml);
    // A layout without a volume is one the chip's map cannot hold: it fails
    // before anything reaches the chip, so that a copy under way goes on.
    if (pBox->GetNumVolumes() == 0) {
        LogBoxEvent(pEventsDB.get(), pBox, DaemonTr("Map table installation failure.\n"));
        rWhy = DaemonTr("Not installed on box %1: %2.")
                   .arg(pBox->GetSerialNumber(), DaemonTr("it holds no volume, and the chip's map cannot be empty"));
        return 0;
    }
    // A copy running on the old layout would go on writing into it.
    pDevice->CancelCopy();
    // Whether or not the write succeeds, the chip may no longer hold the
    // layout any pending rebuild decision was made on.
    AdvanceLayout();
    if (!pDevice->WriteConfiguration(pBox, false)) {
        LogBoxEvent(pEventsDB.get(), pBox, DaemonTr("Map table installation failure.\n"));
        rWhy = DaemonTr("Not installed on box %1: %2.")
                   .arg(pBox->GetSerialNumber(), DaemonTr("the chip did not take the new tables"));
        return 0;
    }
    // The queued copies name partitions of the old layout.
    pDevice->ClearRebuildQueue();
    LogBoxEvent(pEventsDB.get(), pBox, DaemonTr("New map table installed.\n"));
    pBox->SetModified(false);
    return 1;
}

bool OxDaemon::InstallBoxConfiguration(OxBox* pBox, QString* pRefusal)
{
    if (!pBox)
        return false;
    DeviceListLocker guard(*this);
    QString refusal;
    bool bWritten = false;
    if (CheckBoxConfiguration(pBox, refusal) == BoxCheck::Fits)
        bWritten = WriteBoxConfiguration(pBox, refusal) == 1;
    if (!bWritten) {
        if (pRefusal)
            *pRefusal = refusal;
        return false;
    }
    SetConfigChangedBoxSerial(pBox->GetSerialNumber());
    // Mail of event 3 ("Box Reconfigured") for the box, through the monitor.
    if (pMonitor)
        pMonitor->SendEventEmail(3, pBox, nullptr, nullptr);
    // The chip restarts with the new tables; the monitor finds it again once
    // the list is free.
    CloseAllDevices(false);
    WaitForChipRestart();
    return true;
}

bool OxDaemon::InstallSystemConfiguration(OxSystem* pSystem, QString* pRefusal)
{
    if (!pSystem || pSystem->GetNumBoxes() == 0)
        return false;
    DeviceListLocker guard(*this);
    // Every box is checked before any is written: a system is installed
    // whole or not at all.
    for (quint32 i = 0; i < pSystem->GetNumBoxes(); ++i) {
        QString refusal;
        const BoxCheck check = CheckBoxConfiguration(pSystem->GetBoxAt(i), refusal);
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
    for (quint32 i = 0; i < pSystem->GetNumBoxes(); ++i) {
        OxBox* pBox = pSystem->GetBoxAt(i);
        QString why;
        // A box without an open device is left out, and is no failure.
        const int written = WriteBoxConfiguration(pBox, why);
        if (written == 1)
            installed << pBox->GetSerialNumber();
        else if (written == 0)
            failed << why;
    }
    const bool bAllSucceeded = failed.isEmpty();
    const bool bAnySucceeded = !installed.isEmpty();
    if (!bAllSucceeded) {
        const QString report =
            (bAnySucceeded ? DaemonTr("Installed on box %1.").arg(installed.join(QStringLiteral(", ")))
                           : DaemonTr("Installed on no box."))
            + QLatin1Char('\n') + failed.join(QLatin1Char('\n'));
        LogBoxEvent(pEventsDB.get(), nullptr, DaemonTr("System configuration installed in part:\n") + report);
        if (pRefusal)
            *pRefusal = report;
    }
    if (bAnySucceeded) {
        CloseAllDevices(false);
        WaitForChipRestart();
        SetAllBoxesConfigChanged(true);
    }
    return bAllSucceeded;
}

void OxDaemon::WaitForChipRestart()
{
    if (OxSignalBridge::WaitForStopRequest(DaemonChipRestartWaitMs()) && pMonitor)
        pMonitor->RequestStop();
}
