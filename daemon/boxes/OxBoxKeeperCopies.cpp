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
    chip.eCopy = !seen.bRead                         ? OxCopyIdentity::ChipCopy::Unknown
                 : seen.eStatus == RebuildCopying  ? OxCopyIdentity::ChipCopy::Copying
                 : seen.eStatus == RebuildStopped  ? OxCopyIdentity::ChipCopy::Stopped
                 : seen.eStatus == RebuildComplete ? OxCopyIdentity::ChipCopy::Done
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
        // Nothing is known of the drives while the daemon was not running:
        // no stopped copy goes on where it stopped.
        QMutexLocker lock(&CopyRecordMutex);
        CopyRecords = records;
        CopiesWatched.clear();
        // Read or not, the file may hold a box's earlier record: a start is
        // made only once the file took its own.
        bCopyRecordsRead = true;
    }
}

HardwareInterface::CopyOutcomeGate OxBoxKeeper::MakeCopyOutcomeGate()
{
    return [this](const OxPhysPartition& rHalf, quint8 uiCopyID, quint64 uiRequested, bool bDone) {
        const OxBox* pBox = rHalf.GetBox();
        const std::optional<OxCopyIdentity::Record> record =
            pBox ? CopyRecordOf(pBox->GetSerialNumber()) : std::nullopt;
        return OxCopyIdentity::MayTakeOutcome(record ? &*record : nullptr, rHalf, uiCopyID, uiRequested, bDone);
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

bool OxBoxKeeper::IsCopyWatched(const QString& rBoxSerial) const
{
    QMutexLocker lock(&CopyRecordMutex);
    return CopiesWatched.contains(rBoxSerial);
}

QString OxBoxKeeper::WhyNotStored(OxDatabase* pDB)
{
    if (!pDB)
        return DaemonTr("the settings database is not open here");
    if (pDB->FailedAsReadOnly())
        return DaemonTr("the file is read-only");
    return pDB->GetLastError().isEmpty() ? DaemonTr("the write failed") : pDB->GetLastError();
}

bool OxBoxKeeper::CommitCopyRecord(OxBox* pBox, const OxCopyIdentity::Record& rRecord,
                                   OxDatabase* pEventsConnection)
{
    const QString serial = pBox->GetSerialNumber();
    OxCopyIdentity::Record record = rRecord;
    record.bTaken = false;
    bool bRead = false;
    {
        QMutexLocker lock(&CopyRecordMutex);
        bRead = bCopyRecordsRead;
    }
    if (!bRead) {
        // The file gave no record at the start, so none of its records can
        // come back in this run: the commit is the one in memory.
        KeepCopyRecord(serial, record);
        QMutexLocker lock(&CopyRecordMutex);
        CopiesWatched.insert(serial);
        return true;
    }
    // The database first: a start whose record a restart would not find
    // could be finished by a "done" of an earlier copy between the same
    // drives, which the file may still record.
    OxDatabase* pDB = ConfigDBHere();
    if (!WriteCopyRecord(pDB, serial, &record)) {
        bool bTold = false;
        {
            QMutexLocker lock(&CopyRecordMutex);
            bTold = RecordsRefused.contains(serial);
            RecordsRefused.insert(serial);
        }
        if (!bTold) {
            const QString text = DaemonTr("The record of a copy on box %1 could not be stored (%2); the copy does "
                                          "not start until the settings database takes it, which every reading "
                                          "tries again.\n")
                                     .arg(serial, WhyNotStored(pDB));
            LogToSystem(LOG_ERR, text);
            LogBoxEvent(pEventsConnection, pBox, text);
        }
        return false;
    }
    QMutexLocker lock(&CopyRecordMutex);
    CopyRecords.insert(serial, record);
    CopiesWatched.insert(serial);
    UnstoredCopyRecords.remove(serial);
    if (RecordsRefused.remove(serial)) {
        lock.unlock();
        LogToSystem(LOG_NOTICE, DaemonTr("The record of the copy on box %1 is stored now, and the copy starts.")
                                    .arg(serial));
    }
    return true;
}

bool OxBoxKeeper::StartsWaitForRecord() const
{
    QMutexLocker lock(&CopyRecordMutex);
    return !RecordsRefused.isEmpty();
}

void OxBoxKeeper::MarkCopyTaken(const QString& rBoxSerial, bool bWatchLost)
{
    OxCopyIdentity::Record record;
    {
        QMutexLocker lock(&CopyRecordMutex);
        const auto it = CopyRecords.find(rBoxSerial);
        if (it == CopyRecords.end())
            return;
        if (bWatchLost)
            CopiesWatched.remove(rBoxSerial);
        if (it->bTaken)
            return;
        record = *it;
        record.bTaken = true;
    }
    // Kept in memory even when the database fails: until a restart the
    // copy's end is taken; after one, the record reads as never taken, and
    // the half is copied again from its first sector.
    KeepCopyRecord(rBoxSerial, record);
}

void OxBoxKeeper::KeepCopyRecord(const QString& rBoxSerial, const OxCopyIdentity::Record& rRecord)
{
    bool bWasWaiting = false;
    {
        QMutexLocker lock(&CopyRecordMutex);
        CopyRecords.insert(rBoxSerial, rRecord);
        bWasWaiting = !UnstoredCopyRecords.isEmpty();
        UnstoredCopyRecords.insert(rBoxSerial);
    }
    if (StoreKeptCopyRecords() || bWasWaiting)
        return;
    const QString text = DaemonTr("The record of the copy on box %1 could not be stored (%2): it is kept in "
                                  "memory and stored once the settings database takes it; until then a "
                                  "restart copies its partition again from its first sector.\n")
                             .arg(rBoxSerial, WhyNotStored(ConfigDBHere()));
    LogToSystem(LOG_ERR, text);
    LogText(EventsDBHere(), text);
    QMutexLocker lock(&CopyRecordMutex);
    bCopyRecordsReported = true;
}

bool OxBoxKeeper::StoreKeptCopyRecords()
{
    QHash<QString, OxCopyIdentity::Record> waiting;
    {
        QMutexLocker lock(&CopyRecordMutex);
        for (const QString& rBox : std::as_const(UnstoredCopyRecords)) {
            const auto it = CopyRecords.constFind(rBox);
            if (it != CopyRecords.constEnd())
                waiting.insert(rBox, *it);
        }
        if (waiting.isEmpty())
            UnstoredCopyRecords.clear();
    }
    if (waiting.isEmpty())
        return true;
    OxDatabase* pDB = ConfigDBHere();
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
        if (!WriteCopyRecord(pDB, it.key(), &it.value()))
            return false;
        QMutexLocker lock(&CopyRecordMutex);
        // Stored as it is now, unless it changed meanwhile.
        const auto now = CopyRecords.constFind(it.key());
        if (now != CopyRecords.constEnd() && *now == it.value())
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

void OxBoxKeeper::NoteCopySeen(const OxBox& rReading, HardwareInterface& rDevice)
{
    OX_ASSERT(HoldsDeviceList());
    const QString serial = rReading.GetSerialNumber();
    const std::optional<OxCopyIdentity::Record> record = CopyRecordOf(serial);
    if (!record)
        return;
    if (!OxCopyIdentity::DestinationInSlot(*record, rReading)) {
        QMutexLocker lock(&CopyRecordMutex);
        CopiesWatched.remove(serial);
    }
    // A copy command whose answer was lost (the daemon stopped after it)
    // shows as the recorded copy running, or stopped: the chip took it. Of
    // a stop nobody saw the copy run before it, so it does not go on.
    const OxCopyIdentity::ChipState chip = ChipStateOf(rDevice);
    if (!record->bTaken && OxCopyIdentity::ShowsTaken(&*record, rReading, chip))
        MarkCopyTaken(serial, chip.eCopy == OxCopyIdentity::ChipCopy::Stopped);
}

void OxBoxKeeper::NoteCopiesSeen(const OxSystem& rSnapshot)
{
    OX_ASSERT(HoldsDeviceList());
    for (quint32 b = 0; b < rSnapshot.GetNumBoxes(); ++b) {
        const OxBox* pBox = rSnapshot.GetBoxAt(b);
        if (const std::shared_ptr<HardwareInterface> pDevice = FindDevice(quint32(pBox->GetID())))
            NoteCopySeen(*pBox, *pDevice);
    }
    QMutexLocker lock(&CopyRecordMutex);
    for (auto it = CopiesWatched.begin(); it != CopiesWatched.end();) {
        if (!rSnapshot.FindBox(*it))
            it = CopiesWatched.erase(it);
        else
            ++it;
    }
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
    const OxCopyIdentity::Plan plan =
        OxCopyIdentity::Check(*pBox, record ? &*record : nullptr, chip, SerialsWaitedFor(pBox->GetSerialNumber()));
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
    bool bFreed = false;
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
        const QString serial = pSnapshotBox->GetSerialNumber();
        const std::optional<OxCopyIdentity::Record> record = CopyRecordOf(serial);
        const OxCopyIdentity::Plan seen = OxCopyIdentity::Check(*pSnapshotBox, record ? &*record : nullptr,
                                                                ChipStateOf(*pDevice), SerialsWaitedFor(serial));
        // Readings in a row that found a drive at a rebuilding half giving
        // no serial number.
        if (seen.bWaiting)
            ++SerialWaits[serial];
        else
            SerialWaits.remove(serial);
        if (seen.Marks.isEmpty())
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
        // A half that no longer counts as rebuilding leaves the box free
        // for the copies queued behind it, whether or not it is queued
        // itself.
        bFreed = true;
    }
    return bFreed;
}

bool OxBoxKeeper::SerialsWaitedFor(const QString& rBoxSerial) const
{
    OX_ASSERT(HoldsDeviceList());
    return SerialWaits.value(rBoxSerial) >= OxCopyIdentity::ReadingsGivenToSerials;
}

bool OxBoxKeeper::IsChipCopying(HardwareInterface& rDevice)
{
    OX_ASSERT(HoldsDeviceList());
    CopyStatus status;
    return status.Read(&rDevice) && status.GetStatus() == RebuildCopying;
}
