#ifndef OXMONITOR_H
#define OXMONITOR_H

#include <QDateTime>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

#include "OxDatabasePair.h"

class OxBox;
class OxDatabase;
class OxLogicalVolume;
class OxNotifyCommand;
class OxPhysDrive;
class OxPhysPartition;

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
// Mail leaves the thread only as an OxEmailEvent posted to the daemon's
// server, so the monitor must be started after pServer is set; the
// notification program is started detached and never waited for.
class OxMonitor : public QThread
{
public:
    // Gives the local time now; tests set their own so that schedules can
    // be checked without waiting.
    using Clock = std::function<QDateTime()>;

    explicit OxMonitor(uint uiStackSize = 0);
    ~OxMonitor() override;

    virtual int GetSleepTime();
    virtual void SetSleepTime(int iMilliseconds);
    virtual int GetSkipCycles();
    virtual void SetSkipCycles(int iCycles);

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
    virtual bool SendEventEmail(int eventType, OxBox* pBox, OxPhysDrive* pDrive,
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
    bool OpenDatabases();
    void CloseDatabases();
    // The connections of the calling thread: the monitor's own in the thread
    // that opened them, the daemon's in the daemon's main thread, else null.
    OxDatabase* EventsDBHere() const;
    OxDatabase* ConfigDBHere() const;

    // Set before the thread starts, or by a test.
    void SetClock(Clock clock);
    QDateTime Now() const;

    // The seconds from a stored events date ("2006-01-31 14:05:09", local
    // time) to the local time now; false in rOk when the date cannot be
    // read. Negative when the date lies ahead.
    static qint64 SecondsSince(const QString& rStoredDate, const QDateTime& rNow, bool& rOk);

protected:
    // Milliseconds of sleep after each polling cycle.
    int iSleepTime = 2000;
    // Cycles without a full snapshot between two full snapshots.
    int iSkipCycles = 4;
    // "monitor-events" and "monitor-config".
    OxDatabasePair Databases;

private:
    // The steps common to both kinds of change, with the macros of one.
    void RunNotifyCommand(const std::function<void(OxNotifyCommand&)>& rFillMacros);

    // The thread that opened Databases; only that thread touches them.
    std::atomic<QThread*> pDatabaseThread{nullptr};
    Clock NowClock;
};

#endif
