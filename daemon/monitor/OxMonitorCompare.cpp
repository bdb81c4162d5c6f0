// What the monitor does with the comparison of two snapshots
// (OxSnapshotChanges): each change marked in the latest snapshot's boxes and
// told to the user, in the order found; a rebuild check when a drive or
// partition changed.

#include "OxMonitor.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <optional>

#include "HardwareInterface.h"
#include "Logging.h"
#include "OxAssert.h"
#include "OxBox.h"
#include "OxMirrorRules.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"

namespace {

QString Tr(const char* pText)
{
    return QCoreApplication::translate("OxMonitor", pText);
}

// "No information for previous drive 2 on box 0/SB12AB34 - cannot ...".
QString MissingDriveText(const char* pWhich, int slot, OxBox* pBox)
{
    return Tr(pWhich) + QString::number(slot) + Tr(" on box ") + QString::number(pBox->GetID())
           + QStringLiteral("/") + pBox->GetSerialNumber()
           + Tr(" - cannot determine if rebuilding is needed.");
}

} // namespace

OxSnapshotChanges::Outcome OxMonitor::CompareSnapshots(OxSystem* pPrevious, OxSystem* pLatest)
{
    // What the clients were last told of a box's environment lives in its
    // device, set by the push of a snapshot.
    const OxSnapshotChanges::ReportedEnvironment reported =
        [this](int iBoxId) -> std::optional<OxSnapshotChanges::Environment> {
        const std::shared_ptr<HardwareInterface> pDevice = rKeeper.FindDevice(quint32(iBoxId));
        if (!pDevice)
            return std::nullopt;
        return OxSnapshotChanges::Environment{pDevice->GetTemperature(), pDevice->IsSystemFanSpeedOK(),
                                              pDevice->IsPowerSupplyFanSpeedOK()};
    };

    QList<OxSnapshotChanges::Change> changes = OxSnapshotChanges::Compare(pPrevious, pLatest, reported);
    bool bRebuildCheck = false;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const OxSnapshotChanges::Change change = changes.at(i);
        if (OxSnapshotChanges::NeedsRebuildCheck(change.eKind))
            bRebuildCheck = true;
        ActOnChange(change, pPrevious, pLatest);
        // What the handling of a drive wrote (the marks of the halves of
        // drives that went, a mount) shows in the latest snapshot's box, and
        // the later slots are compared on it: the rest is compared again.
        if (change.eKind == OxSnapshotChanges::Kind::DriveReadinessChanged
            || change.eKind == OxSnapshotChanges::Kind::DriveReplaced) {
            changes.resize(i + 1);
            changes.append(OxSnapshotChanges::After(*pPrevious, *pLatest, reported, change.iBox, change.iSlot));
        }
    }
    if (!pPrevious || !pLatest)
        return OxSnapshotChanges::OutcomeOf(changes);

    // A drive that gives no serial number, still after the readings the
    // monitor waits for one, holds nothing anybody can trust.
    const bool bMarked = BreakHalvesWithoutSerial(pLatest);
    if (bMarked)
        bRebuildCheck = true;
    // A drive whose mount waited for a volume's last good copy is mounted
    // once that copy is back.
    if (bRebuildCheck && RebuildPolicy() == OxCommand::ImmediateRebuild && MountWaitingDrives(pLatest))
        bRebuildCheck = true;
    // A half no recorded copy runs onto is broken and copied again.
    if (rKeeper.CheckCopies(pLatest))
        bRebuildCheck = true;
    // A start whose record the settings database did not take is tried
    // again at every reading, until the database takes one.
    if (rKeeper.StartsWaitForRecord())
        bRebuildCheck = true;
    if (bRebuildCheck)
        PossiblyStartRebuild(pLatest);
    const OxSnapshotChanges::Outcome outcome = OxSnapshotChanges::OutcomeOf(changes);
    return bMarked && outcome == OxSnapshotChanges::Outcome::Unchanged ? OxSnapshotChanges::Outcome::Changed : outcome;
}

bool OxMonitor::BreakHalvesWithoutSerial(OxSystem* pLatest)
{
    bool bMarked = false;
    QSet<QString> told;
    for (quint32 b = 0; b < pLatest->GetNumBoxes(); ++b) {
        OxBox* pBox = pLatest->GetBoxAt(b);
        bool bAny = false;
        for (int slot = 0; slot < int(MAX_NUM_DRIVES); ++slot) {
            if (!OxMirrorRules::GivesNoSerial(pBox->GetDrive(slot)))
                continue;
            bAny = true;
            const QString key = pBox->GetSerialNumber() + QLatin1Char('/') + QString::number(slot);
            told.insert(key);
            if (!NoSerialTold.contains(key))
                LogBoxEvent(EventsDBHere(), pBox,
                            Tr("The drive in slot %1 of box %2 gives no serial number and should be replaced: no "
                               "drive can be told from it, so none of its halves counts as good.\n")
                                .arg(QString::number(slot), pBox->GetSerialNumber()));
        }
        if (bAny
            && !rKeeper.BreakHalvesWithoutSerial(pBox, RebuildPolicy() != OxCommand::ManualRebuild).isEmpty())
            bMarked = true;
    }
    NoSerialTold = told;
    return bMarked;
}

bool OxMonitor::MountWaitingDrives(OxSystem* pLatest)
{
    bool bMounted = false;
    for (qsizetype i = MountsWaiting.size() - 1; i >= 0; --i) {
        const WaitingMount waiting = MountsWaiting.at(i);
        OxBox* pBox = pLatest->FindBox(waiting.BoxSerial);
        OxPhysDrive* pDrive = pBox ? pBox->GetDrive(waiting.iSlot) : nullptr;
        if (!pDrive || pDrive->GetSerialNumber() != waiting.DriveSerial || !OxMirrorRules::IsUnexpectedDrive(pDrive)) {
            MountsWaiting.removeAt(i);
            continue;
        }
        if (!OxMirrorRules::Mount(*pBox, waiting.iSlot, pLatest).bMount)
            continue;
        if (rKeeper.MountNewDrive(pDrive)) {
            SendEventEmail(EventNewDriveMounted, pBox, pDrive, nullptr);
            MountsWaiting.removeAt(i);
            bMounted = true;
        }
    }
    return bMounted;
}

void OxMonitor::ActOnChange(const OxSnapshotChanges::Change& rChange, OxSystem* pPrevious, OxSystem* pLatest)
{
    using Kind = OxSnapshotChanges::Kind;
    // A connection that is not open (a database another program holds)
    // stops no comparison: its rows wait in memory for the file.
    OxDatabase* pEvents = EventsDBHere();
    switch (rChange.eKind) {
    case Kind::NoBoxes:
        SendEventEmail(EventNoBoxesFound, nullptr, nullptr, nullptr);
        return;
    case Kind::PreviousUnreadable:
        LogText(pEvents, Tr("Previous snapshot is invalid; can't determine if rebuilding is needed.\n"));
        return;
    case Kind::LatestUnreadable:
        std::fputs(Tr("Latest snapshot is invalid; system has no boxes.\n").toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        SendEventEmail(EventNoBoxesFound, nullptr, nullptr, nullptr);
        return;
    case Kind::BoxRemoved:
        SendEventEmail(EventBoxRemoved, pPrevious->GetBoxAt(quint32(rChange.iBox)), nullptr, nullptr);
        return;
    default:
        break;
    }

    OxBox* pBox = pLatest->GetBoxAt(quint32(rChange.iBox));
    OxBox* pOldBox = pPrevious->FindBox(pBox->GetSerialNumber());
    OxPhysDrive* pOld = pOldBox && rChange.iSlot >= 0 ? pOldBox->GetDrive(rChange.iSlot) : nullptr;
    OxPhysDrive* pNew = rChange.iSlot >= 0 ? pBox->GetDrive(rChange.iSlot) : nullptr;
    switch (rChange.eKind) {
    case Kind::BoxAdded:
        SendEventEmail(EventBoxAdded, pBox, nullptr, nullptr);
        break;
    case Kind::PreviousDriveMissing:
        LogBoxEvent(pEvents, pBox, MissingDriveText("No information for previous drive ", rChange.iSlot, pBox));
        break;
    case Kind::LatestDriveMissing:
        LogBoxEvent(pEvents, pBox, MissingDriveText("No information for latest drive ", rChange.iSlot, pBox));
        break;
    case Kind::DriveReadinessChanged:
        HandleStatusChange(pOld, pNew, pLatest, pBox);
        break;
    case Kind::DriveReplaced: {
        // The reading that shows the new drive may also show a half of the
        // slot broken by the host's writes since the last one: once the
        // drive is handled, that half is handled as if the slot had kept
        // its drive (not the halves a mount of the drive breaks).
        const QList<OxSnapshotChanges::Change> brokenByWrites =
            pOld && pNew ? OxSnapshotChanges::BrokenByWrites(*pOld, *pNew, rChange) : QList<OxSnapshotChanges::Change>();
        HandleNewDrive(pOld, pNew);
        for (const OxSnapshotChanges::Change& rBroken : brokenByWrites)
            HandleStatusChange(pOld->GetPartitionAt(quint32(rBroken.iPartition)),
                               pNew->FindPartition(rBroken.uiStartLBA), pLatest);
        break;
    }
    case Kind::ExpectedDriveChanged:
    case Kind::PartitionRebuilding:
    case Kind::TemperatureChanged:
        pBox->SetStatusChanged();
        break;
    case Kind::PartitionCountChanged:
    case Kind::PartitionGeometryChanged:
        pBox->SetConfigChanged();
        break;
    case Kind::PartitionStatusChanged: {
        OxPhysPartition* pOldPartition = pOld->GetPartitionAt(quint32(rChange.iPartition));
        pBox->SetStatusChanged();
        HandleStatusChange(pOldPartition, pNew->FindPartition(pOldPartition->GetStartLBA()), pLatest);
        break;
    }
    case Kind::TemperatureTooHigh:
        SendEventEmail(EventTemperatureTooHigh, pBox, nullptr, nullptr);
        break;
    case Kind::SystemFanChanged:
        pBox->SetStatusChanged();
        if (rChange.iNew == 0)
            SendEventEmail(EventSystemFanTooSlow, pBox, nullptr, nullptr);
        break;
    case Kind::SupplyFanChanged:
        pBox->SetStatusChanged();
        if (rChange.iNew == 0)
            SendEventEmail(EventPowerSupplyFanTooSlow, pBox, nullptr, nullptr);
        break;
    default:
        // The reading already marked the box's configuration.
        break;
    }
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
