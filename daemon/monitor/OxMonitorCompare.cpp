// The monitor's comparison of two snapshots: what changed in the boxes, their
// drives, partitions and environment, marked in the latest snapshot's boxes
// and told to the user; a rebuild check when a drive or partition changed.

#include "OxMonitor.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#include "HardwareInterface.h"
#include "Logging.h"
#include "OxAssert.h"
#include "OxBox.h"
#include "OxDaemon.h"
#include "OxMirrorRules.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"

namespace {

QString Tr(const char* pText)
{
    return QCoreApplication::translate("OxMonitor", pText);
}

// Above this many degrees the box is too hot.
constexpr int kMaxTemperature = 40;

// "No information for previous drive 2 on box 0/SB12AB34 - cannot ...".
QString MissingDriveText(const char* pWhich, int slot, OxBox* pBox)
{
    return Tr(pWhich) + QString::number(slot) + Tr(" on box ") + QString::number(pBox->GetID())
           + QStringLiteral("/") + pBox->GetSerialNumber()
           + Tr(" - cannot determine if rebuilding is needed.");
}

} // namespace

int OxMonitor::CompareSnapshots(OxSystem* pPrevious, OxSystem* pLatest)
{
    OX_ASSERT(pDaemon != nullptr);
    // A connection that is not open (a database another program holds)
    // stops no comparison: its rows wait in memory for the file.
    OxDatabase* pEvents = EventsDBHere();

    if (!pPrevious && !pLatest) {
        SendEventEmail(EventNoBoxesFound, nullptr, nullptr, nullptr);
        return 0;
    }
    if (!pPrevious) {
        LogText(pEvents, Tr("Previous snapshot is invalid; can't determine if rebuilding is needed.\n"));
        return -1;
    }
    if (!pLatest) {
        std::fputs(Tr("Latest snapshot is invalid; system has no boxes.\n").toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        SendEventEmail(EventNoBoxesFound, nullptr, nullptr, nullptr);
        return 1;
    }

    bool bChanged = false;
    bool bMissing = false;
    bool bRebuildCheck = false;

    for (quint32 b = 0; b < pLatest->GetNumBoxes(); ++b) {
        OxBox* pBox = pLatest->GetBoxAt(b);
        if (!pPrevious->FindBox(pBox->GetSerialNumber())) {
            SendEventEmail(EventBoxAdded, pBox, nullptr, nullptr);
            bChanged = true;
        }
        if (pBox->IsConfigChanged())
            bChanged = true;
    }
    // Only the first box that went is reported; the next comparison no
    // longer knows the others.
    for (quint32 b = 0; b < pPrevious->GetNumBoxes(); ++b) {
        OxBox* pBox = pPrevious->GetBoxAt(b);
        if (!pLatest->FindBox(pBox->GetSerialNumber())) {
            SendEventEmail(EventBoxRemoved, pBox, nullptr, nullptr);
            bChanged = true;
            break;
        }
    }

    for (quint32 b = 0; b < pLatest->GetNumBoxes(); ++b) {
        OxBox* pBox = pLatest->GetBoxAt(b);
        OxBox* pOldBox = pPrevious->FindBox(pBox->GetSerialNumber());
        for (int slot = 0; slot < int(MAX_NUM_DRIVES); ++slot) {
            OxPhysDrive* pOld = pOldBox ? pOldBox->GetDrive(slot) : nullptr;
            OxPhysDrive* pNew = pBox->GetDrive(slot);
            if (!pOld) {
                LogBoxEvent(pEvents, pBox, MissingDriveText("No information for previous drive ", slot, pBox));
                bMissing = true;
                continue;
            }
            if (!pNew) {
                LogBoxEvent(pEvents, pBox, MissingDriveText("No information for latest drive ", slot, pBox));
                bMissing = true;
                continue;
            }
            if (pOld->IsReadyForAction() != pNew->IsReadyForAction()) {
                bChanged = true;
                HandleStatusChange(pOld, pNew, pLatest, pBox);
                bRebuildCheck = true;
                continue;
            }
            if (pOld->GetSerialNumber() != pNew->GetSerialNumber()) {
                if (OxMirrorRules::IsUnexpectedDrive(pNew)) {
                    HandleNewDrive(pOld, pNew);
                    bRebuildCheck = true;
                }
                continue;
            }
            if (pOld->GetExpectedSerialNumber() != pNew->GetExpectedSerialNumber()) {
                pBox->SetStatusChanged();
                bChanged = true;
                bRebuildCheck = true;
            }
            if (pOld->GetNumPartitions() != pNew->GetNumPartitions()) {
                pBox->SetConfigChanged();
                bChanged = true;
                continue;
            }
            for (quint32 p = 0; p < pOld->GetNumPartitions(); ++p) {
                OxPhysPartition* pOldPartition = pOld->GetPartitionAt(p);
                OxPhysPartition* pNewPartition = pNew->FindPartition(pOldPartition->GetStartLBA());
                if (!pNewPartition)
                    continue;
                if (pNewPartition->GetStartLBA() != pOldPartition->GetStartLBA()
                    || pNewPartition->GetSize() != pOldPartition->GetSize()) {
                    pBox->SetConfigChanged();
                    bChanged = true;
                    break;
                }
                // A rebuild in progress: the clients get its progress at
                // every full cycle.
                if (pNewPartition->GetStatus() == OxPhysPartition::Rebuilding) {
                    pBox->SetStatusChanged();
                    bChanged = true;
                    break;
                }
                if (pNewPartition->GetStatus() != pOldPartition->GetStatus()) {
                    bChanged = true;
                    pBox->SetStatusChanged();
                    HandleStatusChange(pOldPartition, pNewPartition, pLatest);
                    bRebuildCheck = true;
                }
            }
        }
        if (CompareEnvironment(pBox))
            bChanged = true;
    }

    // A half no recorded copy runs onto is broken and copied again.
    if (pDaemon->CheckCopies(pLatest))
        bRebuildCheck = true;
    if (bRebuildCheck)
        PossiblyStartRebuild(pLatest);
    if (bMissing)
        return -1;
    return bChanged ? 1 : 0;
}

bool OxMonitor::HoldsHalfReadDrive(OxSystem* pSystem)
{
    if (!pSystem)
        return false;
    for (quint32 b = 0; b < pSystem->GetNumBoxes(); ++b) {
        OxBox* pBox = pSystem->GetBoxAt(b);
        for (quint32 d = 0; d < pBox->GetNumDrives(); ++d) {
            const OxPhysDrive* pDrive = pBox->GetDriveAt(d);
            if (pDrive->IsPluggedIn() && pDrive->GetSerialNumber().isEmpty())
                return true;
        }
    }
    return false;
}

bool OxMonitor::CompareEnvironment(OxBox* pBox)
{
    const int temperature = pBox->GetTemperature();
    const bool bSystemFan = pBox->IsSystemFanSpeedOK();
    const bool bSupplyFan = pBox->IsPowerSupplyFanSpeedOK();
    // What the clients were last told lives in the device; a box without an
    // open device compares with itself.
    int reportedTemperature = temperature;
    bool bReportedSystemFan = bSystemFan;
    bool bReportedSupplyFan = bSupplyFan;
    if (const std::shared_ptr<HardwareInterface> pDevice = pDaemon->FindDevice(quint32(pBox->GetID()))) {
        reportedTemperature = pDevice->GetTemperature();
        bReportedSystemFan = pDevice->IsSystemFanSpeedOK();
        bReportedSupplyFan = pDevice->IsPowerSupplyFanSpeedOK();
    }

    if (temperature > kMaxTemperature)
        SendEventEmail(EventTemperatureTooHigh, pBox, nullptr, nullptr);
    // One degree either way is the sensor's jitter, not a change.
    if (std::llabs(static_cast<long long>(temperature) - reportedTemperature) > 1) {
        pBox->SetStatusChanged();
        return true;
    }
    if (bSystemFan != bReportedSystemFan) {
        pBox->SetStatusChanged();
        if (!bSystemFan)
            SendEventEmail(EventSystemFanTooSlow, pBox, nullptr, nullptr);
        return true;
    }
    if (bSupplyFan != bReportedSupplyFan) {
        pBox->SetStatusChanged();
        if (!bSupplyFan)
            SendEventEmail(EventPowerSupplyFanTooSlow, pBox, nullptr, nullptr);
        return true;
    }
    return false;
}
