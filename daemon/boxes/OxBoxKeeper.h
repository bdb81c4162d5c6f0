#ifndef OXBOXKEEPER_H
#define OXBOXKEEPER_H

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "OxBoxRetry.h"
#include "OxCommand.h"
#include "HardwareInterface.h"
#include "OxCopyIdentity.h"
#include "OxMirrorRules.h"
#include "OxReaderPool.h"

class ChipWriteReport;
class PartitionRef;
class OxBlob;
class OxBox;
class OxDatabase;
class OxLogicalVolume;
class OxObject;
class OxPhysDrive;
class OxPhysPartition;
class OxSystem;

// The owner of the boxes: the device list and its lock, the published
// snapshot (its reading of the boxes), the layout generation, the copy
// records, and every write to a chip (marks, a mount, the start of a copy,
// an install, firmware, a memory write). The monitor polls, compares and
// notifies and asks it; the server-side commands ask it through the daemon.
// Exactly one exists, owned by the daemon.
//
// Locks:
// - DeviceListMutex guards the device list, and every exchange the keeper
//   starts with a chip happens while it is held: a probe of a new device
//   number never interleaves with an exchange on another path to the same
//   chip. It is not recursive; DeviceListLocker asserts that no thread takes
//   it twice. Operations with a "lock" flag take it when the flag is set and
//   otherwise require the caller to hold it.
// - SnapshotMutex guards only the published snapshot pointer, its XML, and
//   the small fields that say how the next snapshot marks its boxes. It is the
//   innermost lock: held for a pointer copy or swap, never while another
//   lock is taken or a box is read. A snapshot is built outside it and never
//   changed once published, so copies are made from it without any lock.
//
// Decisions that write to a chip (marking halves broken, mounting a drive,
// starting a rebuild, an install's statuses) are taken on a reading of that
// box made under the same hold of DeviceListMutex as the writes
// (ReadBoxNow), by the rules of OxMirrorRules; a published snapshot, the
// monitor's copy or a client's box only says that something is to be
// decided. Layout generations back this up where a reading is written back
// later (the outcome of an ended copy): the generation advances, under
// DeviceListMutex, with every write of a layout or a map to a chip and
// whenever the device list is emptied; a snapshot carries the generation it
// was read under, and is written back only while it is the current one.
class OxBoxKeeper
{
public:
    // What the start of a copy did: Busy, a copy already runs on the box;
    // NotRecorded, the record of the start could not be committed (nothing
    // was written); NotTaken, the chip did not take the copy command (the
    // half is broken again); NotTakenStillMarked, neither that nor the map
    // that breaks the half again (the map marks it rebuilding until the
    // next reading breaks it).
    enum class CopyStart { Nothing, Started, Busy, NotRecorded, NotWritten, NotTaken, NotTakenStillMarked, DrivesChanged };

    // What the keeper takes from the service around it, and all it knows
    // of it: the main thread's database connections (the configuration one
    // may be opened anew, so it is asked for each time), the calling
    // thread's (the monitor's in its own thread), and what the monitor is
    // told while one runs (HasMonitor): a box reconfigured and a copy
    // started (its mails), the stop asked for, and a decision it must take
    // again. BeforeCopyCommand is the test seam between a start's map write
    // and its copy command. Nothing of these answers the keeper: what it
    // decides and writes is its own.
    struct Service
    {
        std::function<OxDatabase*()> EventsDB;
        std::function<OxDatabase*()> ConfigDB;
        std::function<OxDatabase*()> EventsDBHere;
        std::function<OxDatabase*()> ConfigDBHere;
        std::function<bool()> HasMonitor;
        std::function<void(OxBox*)> BoxReconfigured;
        std::function<void(OxBox*, OxPhysDrive*, OxLogicalVolume*)> CopyStarted;
        std::function<void()> BeforeCopyCommand;
        std::function<void()> StopMonitor;
        std::function<void()> DecisionDropped;
    };

    // Holds DeviceListMutex for its lifetime (or, made with bTake false,
    // nothing). Taking the mutex in a thread that already holds it is a
    // fault in the daemon and stops the process with the assertion report
    // instead of a silent deadlock.
    class DeviceListLocker
    {
    public:
        explicit DeviceListLocker(OxBoxKeeper& rKeeper, bool bTake = true);
        ~DeviceListLocker();
        DeviceListLocker(const DeviceListLocker&) = delete;
        DeviceListLocker& operator=(const DeviceListLocker&) = delete;

    private:
        OxBoxKeeper& Keeper;
        const bool bTaken;
    };

    // Device numbers 0 to this value - 1 at most are probed.
    static constexpr quint32 MaxNumDevicesToScan = 280;
    // "drive 'S' in slot N of box B belongs in slot M[ of box C]; it is left
    // as it is until it is put back there.": the one text for a drive that
    // another slot expects, in the event log and in the answers that refuse
    // to write onto it.
    static QString MovedDriveText(const QString& rDriveSerial, int iSlot, const QString& rBoxSerial,
                                  const OxMirrorRules::Slot& rBelongsIn);

    explicit OxBoxKeeper(Service service);
    ~OxBoxKeeper();
    OxBoxKeeper(const OxBoxKeeper&) = delete;
    OxBoxKeeper& operator=(const OxBoxKeeper&) = delete;

    // The snapshot (every box the open devices lead to). A copy belongs to
    // the caller; null when the last snapshot found no box.
    std::unique_ptr<OxSystem> GetSystemSnapshot();
    // The XML of the snapshot (what a copy of it writes), written once when
    // it was published; empty when there is no snapshot.
    QString GetSystemSnapshotXML();
    // Reads every box again (each on a thread of its own, all at once),
    // logs through the given events connection and publishes the result; a
    // copy of it, or null when no box was found. Right after a scan it
    // returns a copy of the scan's snapshot without reading anything.
    std::unique_ptr<OxSystem> UpdateSystemSnapshot(OxDatabase* pEventsConnection, bool bLock);
    QString GetConfigChangedBoxSerial();
    void SetConfigChangedBoxSerial(const QString& rSerial);
    void ClearConfigChangedBoxSerial();
    bool GetAllBoxesConfigChanged();
    void SetAllBoxesConfigChanged(bool bValue);

    // Writes a configuration sent by a client: an OxSystem or an OxBox;
    // anything else is refused. The object stays the caller's. Every box is
    // first checked against the box its chip holds; a box that does not fit
    // is refused before anything is written (in a system, before any box is
    // written), with the reason in pRefusal when given; so is a box that
    // cannot be read or written, and a system written in part names the
    // boxes written and those that failed. False with an empty refusal is a
    // box without an open device. An install that succeeds names there the
    // copies it stopped, if any.
    bool InstallConfiguration(OxObject* pObject, QString* pRefusal = nullptr);
    bool InstallBoxConfiguration(OxBox* pBox, QString* pRefusal = nullptr);
    bool InstallSystemConfiguration(OxSystem* pSystem, QString* pRefusal = nullptr);
    // The snapshot's boxes with their firmware versions, without drives or
    // volumes; null without a snapshot.
    std::unique_ptr<OxSystem> GetMicrocodeVersions();
    // Downloads the image into the bank of every box of the system, then
    // closes all devices and waits once for the chips to restart. True
    // when at least one box took it; pFailedSerials (when given) receives
    // the serials of the boxes that did not.
    bool InstallMicrocode(OxBlob* pImage, const OxSystem* pSystem, int bank, QStringList* pFailedSerials = nullptr);
    // The same for the one open box with the serial; the image must hold a
    // whole firmware image (0x10000 bytes).
    bool InstallMicrocode(const QByteArray& rImage, const QString& rBoxSerialNumber, int bank);

    // The rebuild queues, one per device (they go with the device list),
    // run by the monitor: without one nothing is queued. The half (the copy
    // source) queued on, or taken off, its box's queue; false without an
    // open device for its box. The device list is taken unless held.
    bool AddToRebuildQueue(OxPhysPartition* pPartition);
    bool UnqueueRebuild(OxPhysPartition* pPartition);
    // How many copies wait on the box's queue (0 without a device); the
    // device list is taken unless held.
    quint32 RebuildQueueCount(quint32 uiBoxId);
    // What a rebuild or a mount asked for by a client did: the command's
    // answer and, when it is not a plain success, its text (also in the
    // event log when the chip was written or something was left alone).
    struct DriveOutcome
    {
        OxCommand::ExecResult eResult = OxCommand::ExecFailed;
        QString Text;
    };
    // Queues the drive's broken and rebuilding halves whose partner is a
    // good half and starts the first queued copy of the box, all on a
    // reading of the box made for it.
    DriveOutcome RebuildDrive(const QString& rBoxSerialNumber, quint32 uiDriveId);
    // Mounts the drive in its slot as the mount rule of OxMirrorRules plans
    // it on a reading made now: a new drive's halves broken and queued, the
    // drive recorded as the slot's (no other slot's entry changes) and
    // mounted; the slot's own drive, a drive another slot expects and a
    // drive in the slot of a volume's last good copy are not mounted. The
    // monitor's form names
    // a drive of its own copy, which then shows the marks written; it
    // mounts only while the slot still holds that drive, and true when the
    // drive was mounted.
    bool MountNewDrive(OxPhysDrive* pDrive);
    DriveOutcome MountDrive(const QString& rBoxSerialNumber, quint32 uiDriveId);
    // The halves on the drives of the snapshot's box that give no serial
    // number, once the monitor has waited for one (OxMirrorRules::NoSerial),
    // decided on a reading made now: a copy the chip runs onto such a half
    // is cancelled, the halves whose partners are good are marked broken
    // and, with bQueue, queued to be copied elsewhere. The snapshot's box
    // is marked to match; the marks written.
    QList<OxMirrorRules::Mark> BreakHalvesWithoutSerial(OxBox* pSnapshotBox, bool bQueue);

    // Probes device numbers 0 to GetNumDevicesToScan() - 1 (with bEmpty
    // after closing every device) and takes the snapshot; a copy of it, or
    // null when no box was found. It decides nothing: the monitor queues the
    // broken halves again after its next reading, as after every emptying
    // of the device list.
    std::unique_ptr<OxSystem> ScanForDevices(bool bEmpty, bool bLock);
    // Closes and forgets every device with the serial; how many there were.
    int RemoveDevice(const QString& rSerial, bool bLock);
    // Closes and forgets every device (their rebuild queues with them),
    // logging through the given events connection (a connection serves
    // only the thread that opened it).
    void CloseAllDevices(OxDatabase* pEventsConnection, bool bLock);
    bool GetFullClose() const { return bFullClose; }
    void SetFullClose(bool bValue) { bFullClose = bValue; }
    quint32 GetNumDevicesToScan() const { return uiNumDevicesToScan.load(); }
    // Taken only when it is 280 or less.
    void SetNumDevicesToScan(quint32 uiNumDevices);
    // Whether devices are opened with the chip's high addressing.
    void SetUseHLBA(bool bValue) { bUseHLBA = bValue; }
    // With the first failed device: logs it (through the given events
    // connection) and why it failed, and closes all devices. The caller
    // holds DeviceListMutex.
    void CheckForFailedDevice(OxDatabase* pEventsConnection);
    // Probes the device numbers no device of the list holds; how many
    // devices the list gained. A box that another daemon drives is logged
    // through the given events connection (once, until it changes).
    int ScanForNewDevices(OxDatabase* pEventsConnection);
    // Claims the disk of every device number to be probed before the first
    // transfer; false, with the reason in the system's log, when another
    // daemon drives one of them (this one must then end).
    bool ClaimDevices();
    // Closes every device at the end; nothing else runs by then.
    void ReleaseDevices();
    // How many times the device list was emptied (a rescan, an install, a
    // failed device, a removal): the rebuild queues went with it.
    quint64 GetListEmptiedCount() const { return uiListEmptied.load(); }
    // Tells each chip what the reading of its box in the snapshot found of
    // an ended rebuild copy, so the chip no longer marks the partition as
    // rebuilding.
    void StoreRebuildOutcomes(OxSystem* pSnapshot);

    // Whether a start was refused because its record could not be stored,
    // and no commit succeeded since: the monitor tries its queued copies
    // again at every reading meanwhile.
    bool StartsWaitForRecord() const;
    // Stores the records the database did not take before, through the
    // calling thread's configuration connection; true when none waits.
    bool StoreKeptCopyRecords();
    // Reads the records stored; none is watched after a start. Called only
    // when the settings file could be read at the start.
    void LoadCopyRecords();
    // The same for each box of the snapshot whose reading found such a
    // half, decided on a reading made now; the snapshot's boxes are marked
    // to match. True when a half was marked: the box may start a copy that
    // was queued behind it, or the half itself.
    bool CheckCopies(OxSystem* pSnapshot);

    // Starts the first queued copy of the box with the id that a target is
    // found for, on a reading of the box made now under the device list
    // (taken unless held), as StartQueuedCopyOn does; when a copy started,
    // rWritten receives the box as the start left it, what the chip now
    // holds. A box that cannot be read drops the decision
    // (Service::DecisionDropped): the next reading decides again.
    CopyStart StartQueuedCopy(quint32 uiBoxId, std::unique_ptr<OxBox>& rWritten);
    // The halves of the snapshot box's drives that are not plugged in while
    // their partners are good (OxMirrorRules::PullSeen), decided on a
    // reading made now: marked broken in the map and queued; the snapshot's
    // box is marked to match. A map the chip does not take is logged and
    // drops the decision.
    void BreakPulledHalves(OxBox* pSnapshotBox);

    // The first open device whose box has the id (its device number); null
    // when there is none. The look-up holds DeviceListMutex (taken unless
    // the calling thread holds it); the device stays usable after the list
    // lets it go.
    std::shared_ptr<HardwareInterface> FindDevice(quint32 uiBoxId);
    std::shared_ptr<HardwareInterface> FindDeviceForPartition(OxPhysPartition* pPartition);
    // Peek: length bytes of the area of the chip of the box with the serial,
    // in host order; a null array on failure or for length 0.
    QByteArray ReadDeviceMemory(const QString& rBoxSerial, int area, int address, quint32 length);
    // Poke: the first length bytes of rBytes; true when all were written.
    // rBytes is left as it is.
    bool WriteDeviceMemory(const QString& rBoxSerial, int area, int address, quint32 length,
                           const QByteArray& rBytes);

    // Writes the live map table of the drive's box to its chip, unless the
    // box's system is no longer current; whether it was written.
    bool WriteMapTable(OxPhysDrive* pDrive);
    // A copy of the device list as it stands, in the order the devices were
    // found (the devices themselves shared), taken under the device list
    // unless the calling thread holds it.
    std::vector<std::shared_ptr<HardwareInterface>> ListedDevices();

private:
    // The same for a box.
    bool WriteMapTable(OxBox* pBox);
    // The box behind the device read now, alone in a system stamped with
    // the current layout generation, so that what is decided on it may be
    // written under the same hold; null when it cannot be read. An ended
    // copy it finds is stored in the chip's map, as every reading's is. The
    // caller holds DeviceListMutex.
    std::unique_ptr<OxSystem> ReadBoxNow(const std::shared_ptr<HardwareInterface>& pDevice);
    // Carries out a plan of OxMirrorRules on the reading it was made on:
    // sets the marks, writes the map table when there are any (pReport
    // records it), and queues. False when the map was not written; nothing
    // is queued then. The caller holds DeviceListMutex.
    bool CarryOut(OxSystem& rReading, const OxMirrorRules::Plan& rPlan, ChipWriteReport* pReport = nullptr);
    // Whether a decision made on the system may still act: the chips hold
    // the layout it was read under. The caller holds DeviceListMutex.
    bool IsLayoutCurrent(const OxSystem* pSystem) const;
    // The layout generation now: it advances with every write to a chip.
    quint64 GetLayoutGeneration() const { return uiLayoutGeneration.load(); }
    // Records a write to a chip (the caller holds DeviceListMutex): the
    // generation advances. The system the write was made from, when it was
    // current, shows what the chip now holds and stays current; every other
    // copy is outdated.
    void AdvanceLayout(OxSystem* pSystem = nullptr);
    // The one start of a copy the keeper made on each box, by box serial
    // number, kept in the configuration database so that it outlives a
    // restart: the chip's report of an ended copy is taken only for it, and
    // a "done" only once the chip took it (OxCopyIdentity).
    std::optional<OxCopyIdentity::Record> CopyRecordOf(const QString& rBoxSerial) const;
    // Whether the record's destination drive was seen in its slot at every
    // reading since the record was made, in this run of the daemon: only
    // then may a stopped copy go on where it stopped.
    bool IsCopyWatched(const QString& rBoxSerial) const;
    // Commits the record of a start (not taken yet), replacing the box's
    // earlier record, before the start writes anything to the chip, through
    // the calling thread's configuration connection. The settings file read
    // at the start may hold the box's earlier record, which after a restart
    // could take an earlier copy's "done" for this start: when the file does
    // not take the new one, no start is made (false); the event log and the
    // system's log say why once until a commit succeeds, and every reading
    // tries again (StartsWaitForRecord). A file that could not be read at
    // the start gave no record: the commit is made in memory then, and the
    // record stored once the file takes it (KeepCopyRecord).
    bool CommitCopyRecord(OxBox* pBox, const OxCopyIdentity::Record& rRecord, OxDatabase* pEventsConnection);
    // Marks the box's record taken by the chip; with bWatchLost, a copy
    // that nobody saw taken (seen stopped) never goes on where it stopped.
    void MarkCopyTaken(const QString& rBoxSerial, bool bWatchLost);
    // What a reading of the box shows of its record: the destination drive
    // in its slot or not, and the recorded copy running or stopped (the
    // chip took it). The caller holds DeviceListMutex.
    void NoteCopySeen(const OxBox& rReading, HardwareInterface& rDevice);
    // The same for every box of a snapshot; a box it lacks loses the watch
    // of its record.
    void NoteCopiesSeen(const OxSystem& rSnapshot);
    // The halves the reading marks as rebuilding, against the box's record
    // and what the chip said of its copy at the reading: a copy that is not
    // the recorded one, or whose drives changed, is cancelled, its half
    // broken and queued again (OxCopyIdentity::Check). Returns the plan
    // carried out; bWritten false when the chip did not take it. The caller
    // holds DeviceListMutex.
    OxCopyIdentity::Plan CheckCopiesOf(OxSystem& rReading, HardwareInterface& rDevice, bool& rWritten);
    // Whether the device's chip runs a copy now, asked now; the caller
    // holds DeviceListMutex, as for every exchange with a chip.
    bool IsChipCopying(HardwareInterface& rDevice);
    // Whether the calling thread holds DeviceListMutex.
    bool HoldsDeviceList() const;

    // The box with the id read now (ReadBoxNow); null without an open
    // device or when it cannot be read. The caller holds DeviceListMutex.
    std::unique_ptr<OxSystem> ReadBoxNow(quint32 uiBoxId);
    // Tells the monitor, while one runs, that a decision was dropped.
    void DropDecision();

    // Starts the first queued copy of the reading's box (made under the
    // device list the caller holds) that a target is found for
    // (OxRebuildTarget::Choose), and carries the whole plan out on that
    // reading: a half the map marks as rebuilding that no recorded copy
    // runs onto is taken as broken first (CheckCopiesOf); a copy elsewhere
    // takes the target drive's hot-spare area where the plan gives it up,
    // and a copy onto the volume's hot-spare drive uses the spare up. What
    // the chip did not take is logged through the calling thread's events
    // connection. A copy started is told to the monitor
    // (Service::CopyStarted); the reading then shows what the chip holds.
    CopyStart StartQueuedCopyOn(OxSystem& rReading);
    // Writes the start of the copy into the chip, on the reading the target
    // was chosen on (the caller holds DeviceListMutex): the record of the
    // start committed (no start when it is not), the destination drive
    // recorded as its slot's (with the whole configuration for a new
    // partition), the half rebuilding in the map, the copy command, and the
    // record marked taken. A stopped copy goes on where it stopped only when
    // it is the recorded one, taken, onto the drive it started on, which was
    // seen in its slot at every reading since. What the chip did not take is
    // logged through the events connection; a copy command it did not take
    // leaves the half broken. Service::BeforeCopyCommand runs between the
    // map write and the copy command.
    CopyStart StartCopy(OxPhysPartition* pSource, OxPhysPartition* pBroken, OxPhysDrive* pTarget,
                        quint64 uiTargetStart, OxBox* pBox, OxDatabase* pEventsConnection);

    // The service's main-thread connections, and the calling thread's.
    OxDatabase* EventsDB() const;
    OxDatabase* ConfigDB() const;
    OxDatabase* EventsDBHere() const;
    OxDatabase* ConfigDBHere() const;
    bool HasMonitor() const;

    // Keeps the box's record in memory, as the one to store, and stores
    // every record that waits; the first that the database does not take
    // (locked by another program, read-only, full, or not readable at all)
    // is told to the system's and the event log, and StoreKeptCopyRecords
    // stores them once the file takes them. Until then a restart copies the
    // box's rebuilding half again from its first sector.
    void KeepCopyRecord(const QString& rBoxSerial, const OxCopyIdentity::Record& rRecord);
    // Why the database did not take the last write through pDB.
    static QString WhyNotStored(OxDatabase* pDB);

    // The mount of one slot of the box behind the device, on a reading made
    // now; with rOnlySerial, only while the slot holds that drive. The
    // caller holds DeviceListMutex.
    enum class MountResult { Mounted, NotNew, NoDrive, Unreadable, NotWritten, Changed };
    struct MountPlan
    {
        MountResult eResult = MountResult::Unreadable;
        // The marks written, for the monitor's copy of the box.
        QList<OxMirrorRules::Mark> Marks;
        QString Text;
    };
    MountPlan MountInSlot(const std::shared_ptr<HardwareInterface>& pDevice, int iDriveId,
                          const QString& rOnlySerial);
    // Empties the device list; the caller holds DeviceListMutex.
    void EmptyDeviceList();
    // The probe and the snapshot of ScanForDevices, under the device list.
    std::unique_ptr<OxSystem> ScanDeviceNumbers(bool bEmpty, bool bLock);
    // Queues again, on the reading a rescan made, the copies that waited
    // their turn before it (by box serial number, each entry naming its
    // source), as far as the mirror rules still queue their halves; the
    // caller holds DeviceListMutex.
    void QueueAgain(OxSystem& rReading, const QHash<QString, std::vector<PartitionRef>>& rWaiting);
    // Which device numbers an entry of the list holds, indexed by number;
    // the caller holds DeviceListMutex.
    std::vector<bool> HeldDeviceNumbers() const;
    // Whether the box's drives at a rebuilding half gave no serial number
    // for OxCopyIdentity::ReadingsGivenToSerials readings in a row. The
    // caller holds DeviceListMutex.
    bool SerialsWaitedFor(const QString& rBoxSerial) const;
    // The entry of a disk without a box that alone holds number n, or the
    // list's end. The caller holds DeviceListMutex.
    std::vector<std::shared_ptr<HardwareInterface>>::iterator PlainDiskEntry(int n);
    // Opens device number n; null unless a box or a disk without a chip
    // answered. Logs what it found. The caller holds DeviceListMutex.
    std::shared_ptr<HardwareInterface> ProbeDevice(int n, OxDatabase* pEventsConnection, bool bLogFound,
                                                   bool* pFoundBox);
    // The first device of the list in any state (bOpenOnly false) or in
    // state 2 with the serial; the caller holds DeviceListMutex.
    std::shared_ptr<HardwareInterface> FindDeviceBySerial(const QString& rSerial, bool bOpenOnly);
    // Whether one box of a configuration fits the box its chip holds, read
    // now; the caller holds DeviceListMutex. rRefusal names the first
    // problem of a box that does not fit. A box that fits takes its
    // partitions' statuses and its drives from that reading, as the install
    // rule of OxMirrorRules says.
    // rRecords receives the drive table the write of a box that fits
    // leaves (OxMirrorRules::DriveTable).
    enum class BoxCheck { NoDevice, Unreadable, DoesNotFit, Fits };
    BoxCheck CheckBoxConfiguration(OxBox* pBox, QString& rRefusal, HardwareInterface::DriveRecords& rRecords);
    // What the write of one box of a configuration did: no open device has
    // the box's serial; the chip took nothing; all of it was written; or the
    // chip took part of it (the box has changed all the same).
    enum class BoxWrite { NoDevice, NothingTaken, Written, Partly };
    // Writes one box of a configuration to its device; the caller holds
    // DeviceListMutex. Unless Written, rWhy names the box and says what was
    // written. A copy the install stopped is named in rStopped; a copy the
    // chip does not stop is a failure of the install.
    BoxWrite WriteBoxConfiguration(OxBox* pBox, const HardwareInterface::DriveRecords& rRecords, QString& rWhy,
                                   QString& rStopped);
    // The wait, with the devices closed, for the chips to restart after an
    // install. A stop asked for meanwhile ends it: the monitor is told to
    // stop too, so nothing reaches the chips again before the daemon ends.
    void WaitForChipRestart();
    // Downloads the image into the chip of the open box with the serial;
    // the caller holds DeviceListMutex. -1 when no open device has the
    // serial, else whether the download succeeded.
    int DownloadMicrocodeToBox(QByteArray image, const QString& rSerial, int bank);
    // Whether the source's and the destination's slots hold, as the chip
    // reads them now, the drives the box was read with.
    bool SameDrivesInSlots(HardwareInterface& rDevice, const OxPhysPartition& rSource,
                           const OxPhysPartition& rDestination);
    // What a look at slots just before a write that names them found: each
    // holds the drive expected; one holds another drive or none; or the
    // chip did not answer the look.
    enum class SlotLook { Same, Changed, Unread };
    // The slot as the chip reads it now against the serial number expected
    // (an empty one is no drive that can be told from another).
    static SlotLook LookAtSlot(HardwareInterface& rDevice, int iSlot, const QString& rSerial);
    // Every slot whose drive the table records, against that drive.
    static SlotLook LookAtRecordedSlots(HardwareInterface& rDevice, const HardwareInterface::DriveRecords& rRecords);
    // The test seams of the mount (QUENVAR_MOUNT_HOLD, QUENVAR_MOUNT_COMMAND_HOLD):
    // waits until the file named exists (none named: no wait), or a stop is
    // asked for.
    static void HoldMount(const QString& rHoldFile);
    // The copy is not started because the drives moved: the half broken
    // again in the map, and logged.
    CopyStart DrivesChanged(OxPhysPartition* pHalf, OxBox* pBox, OxDatabase* pEventsConnection);
    // The copy is not started because the destination's slot no longer
    // holds its drive, found before anything of the start reached the
    // chip: logged for the half, which stays broken.
    CopyStart DestinationChanged(OxPhysPartition* pHalf, OxDatabase* pEventsConnection);
    // The chip did not take the copy command onto the half (rebuilding in
    // the map): it is marked broken again, and the event log says why
    // (rWhy, the device's own words).
    CopyStart CopyNotTaken(OxPhysPartition* pHalf, OxBox* pBox, const QString& rWhy, OxDatabase* pEventsConnection);
    // Writes the drive table of the reading's box as the drive-table rule
    // of OxMirrorRules says (iRecordSlot: the slot whose drive a mount or a
    // copy records; -1 for none), the reading then showing it, unless a
    // slot it records no longer holds the drive recorded (or could not be
    // looked at), when nothing is written. pWas, when given, receives the
    // table the write replaced, byte for byte. The caller holds
    // DeviceListMutex.
    enum class TableWrite { Written, NotWritten, SlotChanged, SlotUnread };
    TableWrite WriteDriveTable(HardwareInterface& rDevice, OxBox& rBox, const OxSystem* pLastRead, int iRecordSlot,
                               ChipWriteReport* pReport, QByteArray* pWas = nullptr);
    // The rule's table as the hardware layer writes it.
    static HardwareInterface::DriveRecords DriveRecordsOf(const QList<OxMirrorRules::TableEntry>& rTable);
    // The gate each device is given when it is opened: a chip's report of an
    // ended copy is taken only for the copy recorded for its box.
    HardwareInterface::CopyOutcomeGate MakeCopyOutcomeGate();

    const Service ServiceCalls;
    QMutex DeviceListMutex;
    // The thread that holds DeviceListMutex; null while it is free.
    std::atomic<Qt::HANDLE> DeviceListOwner{nullptr};
    // One hardware-interface object per kept device number, in the order
    // they were found. Shared, so that a device a caller has looked up
    // outlives its removal from the list.
    std::vector<std::shared_ptr<HardwareInterface>> DeviceList;
    // The device numbers whose disk another daemon was last found to drive,
    // already logged; guarded by DeviceListMutex.
    std::vector<bool> HeldElsewhereLogged = std::vector<bool>(MaxNumDevicesToScan, false);
    // The numbers whose box read empty, probed again; guarded by
    // DeviceListMutex.
    OxBoxRetry BoxRetry{MaxNumDevicesToScan};
    // By box serial: the readings in a row whose rebuilding half waited
    // for a drive's serial number. Guarded by the device list's mutex.
    QHash<QString, int> SerialWaits;
    // The threads that read the boxes of a snapshot.
    OxReaderPool ReaderPool;
    bool bFullClose = false;
    bool bUseHLBA = false;
    std::atomic<quint32> uiNumDevicesToScan{30};
    QMutex SnapshotMutex;
    // The published snapshot; never changed once published.
    std::shared_ptr<const OxSystem> pSystemSnapshot;
    // Its XML, published with it.
    QString SystemSnapshotXML;
    // Guarded by SnapshotMutex.
    QString ConfigChangedBoxSerial;
    bool bAllBoxesConfigChanged = false;
    bool bSnapshotFresh = false;
    // Snapshots that read the hardware, for the diagnostic output.
    std::atomic<quint32> uiSnapshotCount{0};
    // Taken alone: the copy records (CopyRecordOf) and which of them are
    // watched (IsCopyWatched), by box serial number.
    mutable QMutex CopyRecordMutex;
    QHash<QString, OxCopyIdentity::Record> CopyRecords;
    QSet<QString> CopiesWatched;
    // Boxes whose record the database has not taken yet (kept in memory).
    QSet<QString> UnstoredCopyRecords;
    // The system's log was told that records wait.
    bool bCopyRecordsReported = false;
    // Boxes whose start waits for its record to be stored.
    QSet<QString> RecordsRefused;
    // The copy records were read from the settings file at the start.
    bool bCopyRecordsRead = false;
    // The layout generation; changed only under DeviceListMutex.
    std::atomic<quint64> uiLayoutGeneration{1};
    std::atomic<quint64> uiListEmptied{0};
    // The copies asked for on a box (its queue, by box serial number) when
    // an install emptied the device list: queued again once the box is
    // found again, as a rescan does. Under DeviceListMutex.
    QHash<QString, std::vector<PartitionRef>> CopiesAfterInstall;
};

#endif
