#ifndef OXMONITOR_H
#define OXMONITOR_H

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "OxBoxKeeper.h"
#include "OxDatabasePair.h"
#include "OxMonitorService.h"
#include "OxNotifyEvent.h"
#include "OxSnapshotChanges.h"

class HardwareInterface;
class OxBox;
class OxDatabase;
class OxLogicalVolume;
class OxNotifyCommand;
class OxPhysDrive;
class OxPhysPartition;
class OxServer;
class OxSystem;

// The daemon's second thread: it polls the boxes, compares snapshots and
// tells the user what changed, by e-mail (under the stored rules) and through
// the notification program.
//
// Database connections: a connection serves only the thread that opened it,
// so the monitor opens its pair ("monitor-events", "monitor-config") at the
// start of its own thread with OpenDatabases. An operation called from the
// daemon's main thread (the e-mail of a box configuration install) uses the
// main thread's pair ("daemon-events", "daemon-config") instead; see
// EventsDBHere and ConfigDBHere.
//
// It is handed, when it is made, the keeper of the boxes (OxBoxKeeper), which
// it asks for every reading and every decision that writes to a chip, and
// the rest of the daemon it reads (OxMonitorService); it reaches nothing
// else of the daemon. Mail leaves the thread only as an OxEmailEvent posted
// to the daemon's server, so the monitor must be started after the server
// exists; the notification program is started detached and never waited
// for.
class OxMonitor : public QThread
{
public:
    // Gives the local time now; tests set their own so that schedules can
    // be checked without waiting.
    using Clock = std::function<QDateTime()>;

    explicit OxMonitor(OxBoxKeeper& rBoxes, OxMonitorService service = {}, uint uiStackSize = 0);
    ~OxMonitor() override;

    virtual int GetSleepTime();
    virtual void SetSleepTime(int iMilliseconds);
    virtual int GetSkipCycles();
    virtual void SetSkipCycles(int iCycles);

    // Change detection. CompareSnapshots takes the changes between the
    // snapshots (OxSnapshotChanges) and acts on each in turn (ActOnChange):
    // marks it in the latest snapshot's boxes and tells the user; then
    // starts queued rebuilds. Changed when something changed, Unchanged when
    // nothing did, InformationMissing when drive information was missing
    // (which outweighs a change).
    virtual OxSnapshotChanges::Outcome CompareSnapshots(OxSystem* pPrevious, OxSystem* pLatest);
    // A slot holds another drive than before, and not the one the box
    // expects.
    virtual void HandleNewDrive(OxPhysDrive* pPrevious, OxPhysDrive* pLatest);
    // The drive of a slot became ready or stopped being ready.
    virtual void HandleStatusChange(OxPhysDrive* pPrevious, OxPhysDrive* pLatest, OxSystem* pLatestSnapshot,
                                    OxBox* pBox);
    // The status of a partition changed.
    virtual void HandleStatusChange(OxPhysPartition* pPrevious, OxPhysPartition* pLatest,
                                    OxSystem* pLatestSnapshot);
    // Sends a copy of the snapshot, with the rebuild policy, to every client
    // through the server in the main thread.
    virtual void PushSnapshotToClients(OxSystem* pSnapshot);

    // Rebuild decisions. A comparison of the monitor's snapshots says that
    // something is to be decided; what is written is decided on a reading
    // of the box made under the device list the writes are made under (by
    // the rules of OxMirrorRules), and the monitor's copy then shows it.
    // Breaks and queues the halves of the box's drives that are not plugged
    // in while their partners are good, and writes the map table with them;
    // the drive names the box, whose copy must show such a half.
    virtual void MarkPartitionsAsBusted(OxPhysDrive* pDrive);
    // What the policy wants of the first snapshot: the marks of drives
    // that went (immediate policy), the mounts of drives the slots do not
    // expect (immediate policy), and the queue of every broken half.
    virtual void ConstructInitialRebuildQueue(OxSystem* pSnapshot);
    // The device list was emptied (a rescan, an install, a failed device)
    // and the queues with it, or the manual policy gave way to another: the
    // broken halves of the snapshot's boxes are queued again, as at
    // start-up, unless the policy is manual.
    virtual void RequeueAfterListEmptied(OxSystem* pSnapshot);
    // Starts at most one queued copy per box that has none running.
    virtual void PossiblyStartRebuild(OxSystem* pSnapshot);
    virtual bool RemovePartitionFromRebuildQueue(OxPhysPartition* pPartition);
    // Queues the copy source (the broken partition's mirror partner).
    virtual bool AddPartitionToRebuildQueue(OxPhysPartition* pPartition);
    // Called where a decision is dropped because the box it was for could
    // not be read again; in the monitor's own thread, the next compared
    // reading then decides again as start-up does.
    void NoteDroppedDecision();
    // What the start of the first queued copy of a box did (the keeper's
    // answer, OxBoxKeeper::CopyStart).
    using StartResult = OxBoxKeeper::CopyStart;
    // The test seam between a start's map write and its copy command: waits,
    // when the daemon's environment names a copy hold file, until the file
    // exists or a stop is asked for. The keeper calls it for every start.
    void HoldCopyCommand();

    // Notification program: fills the macros of a drive change (P as it was,
    // L the drive now in the slot) or of a partition status change (PP as it
    // was, LP now; LP must have a drive), removes the macros left over, and
    // starts the program detached.
    virtual void FillReplaceDriveMacros(OxNotifyCommand& rCommand, OxPhysDrive* pPrevious,
                                        OxPhysDrive* pLatest);
    virtual void FillPartitionStatusMacros(OxNotifyCommand& rCommand, OxPhysPartition* pPrevious,
                                           OxPhysPartition* pLatest);
    virtual void RemoveUnknownMacros(OxNotifyCommand& rCommand);
    // Writes the "launched" row; true when the program was started.
    virtual bool LaunchNotifyProgram(const OxNotifyCommand& rCommand);

    // E-mail: decides by the event's rule whether a mail goes out now,
    // posts it and records it; true when a mail was decided.
    virtual bool SendEventEmail(NotifyEventType eventType, OxBox* pBox, OxPhysDrive* pDrive,
                                OxLogicalVolume* pVolume);
    // Posts the body as an event mail with the stored SMTP settings.
    virtual void PostEmail(const QString& rBody);
    // The text that records a decided mail, and by which the schedule finds
    // the last one.
    virtual QString GetSentEmailText(int eventType, OxBox* pBox, OxPhysDrive* pDrive,
                                     OxLogicalVolume* pVolume);
    virtual QString SubstituteEmailMacros(int eventType, const QString& rTemplate, OxBox* pBox,
                                          OxPhysDrive* pDrive, OxLogicalVolume* pVolume);

    // Runs the notification program for a drive that changed ("ReplaceDrive")
    // or a partition whose status changed ("PartitionStatusChange"): nothing
    // without a program; otherwise the launch and its two rows.
    void RunNotifyProgram(OxPhysDrive* pPrevious, OxPhysDrive* pLatest);
    void RunNotifyProgram(OxPhysPartition* pPrevious, OxPhysPartition* pLatest);

    // Opens the monitor's own two connections in the calling thread; false
    // when either fails. The thread body calls it first, and CloseDatabases
    // before it ends, so the connections live and die in the monitor thread.
    // The thread body never ends for a connection that did not open: it
    // watches on, tries again with a growing pause, and says so.
    bool OpenDatabases();
    void CloseDatabases();
    // Why the monitor's events do not reach the events file now (its
    // connection is not open); empty while they do.
    QString GetEventsProblem() const;
    // The connections of the calling thread: the monitor's own in the thread
    // that opened them, the daemon's in the daemon's main thread, else null.
    OxDatabase* EventsDBHere() const;
    OxDatabase* ConfigDBHere() const;

    // Ends the thread body at its next step; a sleep between cycles wakes at
    // once. The caller then waits for the thread.
    void RequestStop();
    bool IsStopRequested() const;

    // Set before the thread starts, or by a test.
    void SetClock(Clock clock);
    QDateTime Now() const;

    // The seconds from a stored events date ("2006-01-31 14:05:09", local
    // time) to the local time now; false in rOk when the date cannot be
    // read. Negative when the date lies ahead.
    static qint64 SecondsSince(const QString& rStoredDate, const QDateTime& rNow, bool& rOk);

protected:
    // The polling loop; ends when a stop is requested.
    void run() override;
    // Sleeps for the time unless a stop is requested first; false when the
    // thread is to end.
    bool SleepUnlessStopped(int iMilliseconds);
    // The same for the pause between two cycles, beating the watchdog
    // (OxWatchdog) while it lasts.
    bool RestUnlessStopped(int iMilliseconds);
    // The test seam of a hung monitor: waits without a beat while the file
    // the daemon's environment names exists.
    void HangWhileAsked();
    // Queues the halves the requeue rule names in the snapshot's boxes;
    // true when one was queued.
    bool QueueBrokenHalves(OxSystem* pSnapshot);
    // Under the immediate policy, mounts the drives whose mount the rules
    // refused before (the slot waited for the drive that holds a volume's
    // last good copy) once they let it; true when one was mounted.
    bool MountWaitingDrives(OxSystem* pLatest);
    // Tells of each drive in its slot that gives no serial number, once per
    // drive, and has the keeper break the halves on it whose partners are
    // good (queued unless the policy is manual); true when a half was
    // marked.
    bool BreakHalvesWithoutSerial(OxSystem* pLatest);
    // Asks the keeper for the first queued copy of the snapshot's box, on a
    // reading made now; once one started, that reading takes the box's place
    // in the snapshot.
    StartResult StartQueuedRebuild(OxBox* pSnapshotBox);
    // The halves the host's writes broke between the reading a start was
    // decided on and the reading it was written from: the written reading
    // takes the box's place, so no later comparison sees them break, and
    // they are handled here as the comparison would have.
    void HandleHalvesBrokenMeanwhile(OxBox& rDecidedOn, OxBox& rWritten);
    // Whether a reading caught a drive half-way through being plugged or
    // pulled: present, but without the serial number every present drive
    // reports.
    static bool HoldsHalfReadDrive(OxSystem* pSystem);
    // What one change of a comparison makes the monitor do: the mails, the
    // event rows, the marks in the box and the handlers above. The objects
    // are found at the change's place in the snapshots as they are now.
    void ActOnChange(const OxSnapshotChanges::Change& rChange, OxSystem* pPrevious, OxSystem* pLatest);
    // Opens what did not open of the monitor's connections, once the pause
    // since the last try is over (it doubles after each failed try, up to
    // kMaxRetryPauseMs), without waiting for another program's lock, and
    // writes the events kept meanwhile. Reports a connection that stays
    // closed to the system's log at error priority, and when it opened.
    void RetryDatabases();
    // The settings connection waits for another program's lock at most a
    // reading's pause (the polling time).
    void LimitSettingsWait();
    static constexpr int kFirstRetryPauseMs = 1000;
    static constexpr int kMaxRetryPauseMs = 30000;

    // Milliseconds of sleep after each polling cycle.
    int iSleepTime = 2000;
    // Cycles without a full snapshot between two full snapshots.
    int iSkipCycles = 4;
    // "monitor-events" and "monitor-config".
    OxDatabasePair Databases;

private:
    // The daemon's rebuild policy now (OxCommand::RebuildPolicy).
    int RebuildPolicy() const;
    // The server the pushes and mails are posted to; null while there is
    // none.
    OxServer* Server() const;

    // The test seam between a rebuild decision and its writes: waits, when
    // the daemon's environment names a hold file, until the file exists or
    // a stop is asked for.
    void HoldDecidedRebuild();
    // The steps common to both kinds of change, with the macros of one.
    void RunNotifyCommand(const std::function<void(OxNotifyCommand&)>& rFillMacros);

    // Held by the monitor from a rebuild check's decision that a box has a
    // queued copy to the start's reading (the test seam waits in between);
    // taken outside the daemon's DeviceListMutex.
    QMutex RebuildMutex;
    // The stop wait uses the standard primitives so that thread checkers see
    // the wait release and retake the lock.
    mutable std::mutex StopMutex;
    std::condition_variable StopCondition;
    bool bStopRequested = false;
    std::atomic<bool> bDecisionDropped{false};
    // A drive whose automatic mount was refused, waiting for the rules to
    // let it; used in the monitor thread only.
    struct WaitingMount
    {
        QString BoxSerial;
        int iSlot = -1;
        QString DriveSerial;
    };
    QList<WaitingMount> MountsWaiting;
    // The slots (box serial and slot) whose drive gives no serial number,
    // as told in the event log; monitor thread only.
    QSet<QString> NoSerialTold;
    // The thread that opened Databases; only that thread touches them.
    std::atomic<QThread*> pDatabaseThread{nullptr};
    // The retry of the connections, in the monitor thread only.
    int iRetryPauseMs = kFirstRetryPauseMs;
    QElapsedTimer SinceRetry;
    // GetEventsProblem's text, set by the monitor thread.
    mutable QMutex ProblemMutex;
    QString EventsProblem;
    Clock NowClock;
    // What the monitor was handed when it was made.
    OxBoxKeeper& rKeeper;
    const OxMonitorService DaemonCalls;
};

#endif
