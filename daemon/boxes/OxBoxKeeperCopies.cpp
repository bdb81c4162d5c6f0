// The copies the daemon started: their records, kept in the configuration
// database, and the check of the halves a reading marks as rebuilding
// against them. The chip keeps the report of the last copy it ran whatever
// drive that copy wrote, so the daemon takes it only for the copy it
// recorded, onto the drives it started on.
#include "OxBoxKeeper.h"

#include <QMutexLocker>

#include <syslog.h>

#include "ConfigDatabase.h"
#include "CopyStatus.h"
#include "DaemonTranslation.h"
#include "HardwareInterface.h"
#include "Logging.h"
#include "OxAssert.h"
#include "OxBox.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"

namespace {

// What the last reading through the device found of the chip's copy.
OxCopyIdentity::ChipState ChipStateOf(HardwareInterface& rDevice)
{
    const HardwareInterface::CopySeen seen = rDevice.GetCopySeen();
    OxCopyIdentity::ChipState chip;
    chip.eCopy = !seen.bRead                        ? OxCopyIdentity::ChipCopy::Unknown
                 : seen.eStatus == RebuildCopying ? OxCopyIdentity::ChipCopy::Copying
                                                    : OxCopyIdentity::ChipCopy::None;
    chip.uiCopyID = seen.uiCopyID;
    chip.uiRequested = seen.uiRequested;
    return chip;
}

} // namespace

void OxBoxKeeper::LoadCopyRecords()
{
    QHash<QString, OxCopyIdentity::Record> records;
    if (!ReadCopyRecords(ConfigDB(), records))
        LogText(EventsDB(), DaemonTr("The copies started before could not be read; a partition marked as "
                                          "rebuilding is copied again from its first sector.\n"));
    {
        QMutexLocker lock(&CopyRecordMutex);
        CopyRecords = records;
    }
}

HardwareInterface::CopyOutcomeGate OxBoxKeeper::MakeCopyOutcomeGate()
{
    return [this](const OxPhysPartition& rHalf, quint8 uiCopyID, quint64 uiRequested) {
        const OxBox* pBox = rHalf.GetBox();
        const std::optional<OxCopyIdentity::Record> record =
            pBox ? CopyRecordOf(pBox->GetSerialNumber()) : std::nullopt;
        return OxCopyIdentity::MayTakeOutcome(record ? &*record : nullptr, rHalf, uiCopyID, uiRequested);
    };
}

std::optional<OxCopyIdentity::Record> OxBoxKeeper::CopyRecordOf(const QString& rBoxSerial) const
{
    QMutexLocker lock(&CopyRecordMutex);
    const auto it = CopyRecords.constFind(rBoxSerial);
    if (it == CopyRecords.constEnd())
        return std::nullopt;
    return *it;
}

void OxBoxKeeper::KeepCopyRecord(const QString& rBoxSerial, const OxCopyIdentity::Record* pRecord)
{
    bool bWasWaiting = false;
    {
        QMutexLocker lock(&CopyRecordMutex);
        if (pRecord)
            CopyRecords.insert(rBoxSerial, *pRecord);
        else if (!CopyRecords.remove(rBoxSerial) && !UnstoredCopyRecords.contains(rBoxSerial))
            return;
        bWasWaiting = !UnstoredCopyRecords.isEmpty();
        UnstoredCopyRecords.insert(rBoxSerial);
    }
    // Kept here even when the database fails: until a restart the copy is
    // still known; after one, a half without a record is copied again.
    if (!StoreKeptCopyRecords() && !bWasWaiting) {
        OxDatabase* pDB = ConfigDBHere();
        const QString why = !pDB ? DaemonTr("the settings database is not open here")
                                 : pDB->GetLastError().isEmpty() ? DaemonTr("the write failed")
                                                                 : pDB->GetLastError();
        const QString text = DaemonTr("The record of the copy on box %1 could not be stored (%2): it is kept in "
                                      "memory and stored once the settings database takes it; until then a "
                                      "restart copies its partition again from its first sector.\n")
                                 .arg(rBoxSerial, why);
        LogToSystem(LOG_ERR, text);
        LogText(EventsDBHere(), text);
        QMutexLocker lock(&CopyRecordMutex);
        bCopyRecordsReported = true;
    }
}

bool OxBoxKeeper::StoreKeptCopyRecords()
{
    QHash<QString, std::optional<OxCopyIdentity::Record>> waiting;
    {
        QMutexLocker lock(&CopyRecordMutex);
        for (const QString& rBox : std::as_const(UnstoredCopyRecords)) {
            const auto it = CopyRecords.constFind(rBox);
            waiting.insert(rBox, it == CopyRecords.constEnd() ? std::nullopt
                                                              : std::optional<OxCopyIdentity::Record>(*it));
        }
    }
    if (waiting.isEmpty())
        return true;
    OxDatabase* pDB = ConfigDBHere();
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
        if (!WriteCopyRecord(pDB, it.key(), it.value() ? &*it.value() : nullptr))
            return false;
        QMutexLocker lock(&CopyRecordMutex);
        // Stored as it is now, unless it changed meanwhile.
        const auto now = CopyRecords.constFind(it.key());
        const bool bSame = it.value() ? (now != CopyRecords.constEnd() && *now == *it.value())
                                      : now == CopyRecords.constEnd();
        if (bSame)
            UnstoredCopyRecords.remove(it.key());
    }
    QMutexLocker lock(&CopyRecordMutex);
    if (!UnstoredCopyRecords.isEmpty())
        return false;
    if (bCopyRecordsReported) {
        bCopyRecordsReported = false;
        lock.unlock();
        LogToSystem(LOG_NOTICE, DaemonTr("The records of the copies kept in memory are stored now."));
    }
    return true;
}

OxCopyIdentity::Plan OxBoxKeeper::CheckCopiesOf(OxSystem& rReading, HardwareInterface& rDevice, bool& rWritten)
{
    OX_ASSERT(HoldsDeviceList());
    rWritten = true;
    OxBox* pBox = rReading.GetBoxAt(0);
    if (!pBox || !pBox->GetRebuildingPartition())
        return {};
    const OxCopyIdentity::ChipState chip = ChipStateOf(rDevice);
    const std::optional<OxCopyIdentity::Record> record = CopyRecordOf(pBox->GetSerialNumber());
    const OxCopyIdentity::Plan plan = OxCopyIdentity::Check(*pBox, record ? &*record : nullptr, chip);
    if (plan.Marks.isEmpty())
        return plan;
    OxDatabase* pDB = EventsDBHere();
    if (plan.bCancel && !rDevice.CancelCopy()) {
        LogBoxEvent(pDB, pBox,
                    DaemonTr("The chip did not take the cancel of a copy that is not the one the daemon started on "
                             "these drives; it is cancelled again at the next reading.\n"));
        rWritten = false;
        return {};
    }
    for (const OxMirrorRules::Mark& rMark : plan.Marks) {
        OxPhysPartition* pHalf = OxMirrorRules::Find(*pBox, rMark.Where);
        const bool bQueued = plan.Queue.contains(rMark.Where);
        QString text = plan.bCancel ? DaemonTr("The copy onto this partition was cancelled: it is not the copy the "
                                               "daemon started on these drives")
                                    : DaemonTr("The rebuild of this partition is not running");
        text += bQueued ? DaemonTr("; it is queued again.\n") : DaemonTr("; it is marked broken.\n");
        LogPartitionEvent(pDB, pHalf, text);
    }
    OxMirrorRules::Plan marks;
    marks.Marks = plan.Marks;
    marks.Queue = plan.Queue;
    rWritten = CarryOut(rReading, marks);
    return plan;
}

bool OxBoxKeeper::CheckCopies(OxSystem* pSnapshot)
{
    if (!pSnapshot)
        return false;
    bool bQueued = false;
    for (quint32 b = 0; b < pSnapshot->GetNumBoxes(); ++b) {
        OxBox* pSnapshotBox = pSnapshot->GetBoxAt(b);
        if (!pSnapshotBox->GetRebuildingPartition())
            continue;
        DeviceListLocker guard(*this);
        const std::shared_ptr<HardwareInterface> pDevice = FindDevice(quint32(pSnapshotBox->GetID()));
        if (!pDevice)
            continue;
        // The snapshot's reading says whether there is anything to look at
        // (a copy that runs as recorded is left alone); what is done is
        // decided on the box as it reads now.
        const std::optional<OxCopyIdentity::Record> record = CopyRecordOf(pSnapshotBox->GetSerialNumber());
        if (OxCopyIdentity::Check(*pSnapshotBox, record ? &*record : nullptr, ChipStateOf(*pDevice)).Marks.isEmpty())
            continue;
        const std::unique_ptr<OxSystem> pReading = ReadBoxNow(pDevice);
        if (!pReading)
            continue;
        bool bWritten = true;
        const OxCopyIdentity::Plan plan = CheckCopiesOf(*pReading, *pDevice, bWritten);
        if (!bWritten)
            continue;
        // The copy compared next shows what the chip now holds.
        OxMirrorRules::Apply(*pSnapshotBox, plan.Marks);
        if (!plan.Queue.isEmpty())
            bQueued = true;
    }
    return bQueued;
}

bool OxBoxKeeper::IsChipCopying(HardwareInterface& rDevice)
{
    OX_ASSERT(HoldsDeviceList());
    CopyStatus status;
    return status.Read(&rDevice) && status.GetStatus() == RebuildCopying;
}
