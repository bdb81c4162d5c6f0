#include "OxMonitor.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMutexLocker>

#include <chrono>
#include <cstdio>
#include <memory>

#include <syslog.h>

#include "ConfigDatabase.h"
#include "DaemonEnvironment.h"
#include "EventsDatabase.h"
#include "Logging.h"
#include "OxBox.h"
#include "OxSystem.h"
#include "OxWatchdog.h"
#include "ProcessSettings.h"

namespace {

const QString kEventsConnection = QStringLiteral("monitor-events");
const QString kConfigConnection = QStringLiteral("monitor-config");

} // namespace

OxMonitor::OxMonitor(OxBoxKeeper& rBoxes, OxMonitorService service, uint uiStackSize)
    : NowClock([]() { return QDateTime::currentDateTime(); }), rKeeper(rBoxes), DaemonCalls(std::move(service))
{
    setStackSize(uiStackSize);
}

int OxMonitor::RebuildPolicy() const
{
    return DaemonCalls.RebuildPolicy ? DaemonCalls.RebuildPolicy() : int(OxCommand::RebuildOnlyIfNeeded);
}

OxServer* OxMonitor::Server() const
{
    return DaemonCalls.Server ? DaemonCalls.Server() : nullptr;
}

OxMonitor::~OxMonitor()
{
    // The thread body closes its connections when it ends; this covers a
    // monitor whose connections were opened in the destroying thread. The
    // lock orders the body's last steps before this for thread checkers,
    // which do not see the wait for the thread's end.
    {
        std::lock_guard<std::mutex> lock(StopMutex);
    }
    CloseDatabases();
}

int OxMonitor::GetSleepTime()
{
    return iSleepTime;
}

void OxMonitor::SetSleepTime(int iMilliseconds)
{
    iSleepTime = iMilliseconds;
}

int OxMonitor::GetSkipCycles()
{
    return iSkipCycles;
}

void OxMonitor::SetSkipCycles(int iCycles)
{
    iSkipCycles = iCycles;
}

void OxMonitor::run()
{
    // A database that is busy or damaged does not end the watch: the boxes
    // are polled, rebuilt and mailed about all the same, the events wait in
    // memory (and are in the system's log), and the connection is tried
    // again.
    const QString holdFile = DaemonMonitorHoldFile();
    while (!holdFile.isEmpty() && !QFileInfo::exists(holdFile) && SleepUnlessStopped(20)) {
    }
    OpenDatabases();
    RetryDatabases();
    if (GetVerboseFlag()) {
        std::fprintf(stderr, "Monitor: Sleep %d ms between each run.\n", iSleepTime);
        std::fprintf(stderr, "\tSleep %lld ms between each system update\n",
                     (static_cast<long long>(iSkipCycles) + 1) * iSleepTime);
        std::fflush(stderr);
    }

    const quint64 uiFirstEmptied = rKeeper.GetListEmptiedCount();
    std::unique_ptr<OxSystem> pPrevious = rKeeper.UpdateSystemSnapshot(EventsDBHere(), true);
    rKeeper.StoreRebuildOutcomes(pPrevious.get());
    ConstructInitialRebuildQueue(pPrevious.get());
    quint32 uiCounter = 0;
    // Readings in a row set aside as half read; at most kMaxHalfReadings.
    constexpr quint32 kMaxHalfReadings = 3;
    quint32 uiHalfReadings = 0;
    // The emptyings of the device list whose lost queues were made up for.
    quint64 uiRequeuedFor = uiFirstEmptied;
    QString eventsNotRecorded = DaemonCalls.EventsNotRecorded ? DaemonCalls.EventsNotRecorded() : QString();
    bool bPushHealth = false;
    // The rebuild policy the last full reading worked under: halves that
    // broke under the manual policy are queued once another is chosen.
    int iPolicySeen = RebuildPolicy();
    while (!IsStopRequested()) {
        OxWatchdog::Beat(OxWatchdog::Monitor);
        HangWhileAsked();
        RetryDatabases();
        FlushEventBacklog(EventsDBHere());
        // The copy records the settings database did not take before.
        rKeeper.StoreKeptCopyRecords();
        // The clients see at once that events stop or start being recorded:
        // the next cycle is a full one and pushes its snapshot.
        const QString health = DaemonCalls.EventsNotRecorded ? DaemonCalls.EventsNotRecorded() : QString();
        if (health.isEmpty() != eventsNotRecorded.isEmpty())
            bPushHealth = true;
        eventsNotRecorded = health;
        const int added = rKeeper.ScanForNewDevices(EventsDBHere());
        if (added == 0 && uiCounter < quint32(iSkipCycles) && !bPushHealth) {
            ++uiCounter;
        } else if (!IsStopRequested()) {
            // Counted before the reading: an emptying while it runs is made
            // up for after the next one.
            const quint64 uiEmptied = rKeeper.GetListEmptiedCount();
            std::unique_ptr<OxSystem> pLatest = rKeeper.UpdateSystemSnapshot(EventsDBHere(), true);
            rKeeper.StoreRebuildOutcomes(pLatest.get());
            // A reading that caught a drive half plugged or half pulled is
            // not compared: it would become the previous state and hide the
            // drive that was there (its model and serial) from the change
            // the next reading sees. The next pass reads again; a drive that
            // stays without a serial number is taken as it is after a few.
            if (HoldsHalfReadDrive(pLatest.get()) && uiHalfReadings < kMaxHalfReadings) {
                ++uiHalfReadings;
                if (!RestUnlessStopped(iSleepTime))
                    break;
                continue;
            }
            uiHalfReadings = 0;
            // A decision of the last comparison was dropped, its reading being
            // outdated by then: this reading decides again as start-up does,
            // since the change that led to it no longer shows as one.
            const bool bDecideAgain = bDecisionDropped.exchange(false);
            const int iPolicy = RebuildPolicy();
            const bool bPolicySwitchedOn = iPolicySeen == OxCommand::ManualRebuild && iPolicy != OxCommand::ManualRebuild;
            iPolicySeen = iPolicy;
            const OxSnapshotChanges::Outcome result = CompareSnapshots(pPrevious.get(), pLatest.get());
            if (bDecideAgain)
                ConstructInitialRebuildQueue(pLatest.get());
            else if (uiEmptied != uiRequeuedFor || bPolicySwitchedOn)
                RequeueAfterListEmptied(pLatest.get());
            if (pLatest)
                uiRequeuedFor = uiEmptied;
            if (added != 0 || result == OxSnapshotChanges::Outcome::Changed || bPushHealth)
                PushSnapshotToClients(pLatest.get());
            bPushHealth = false;
            uiCounter = 0;
            pPrevious = std::move(pLatest);
        }
        if (!RestUnlessStopped(iSleepTime))
            break;
    }
    pPrevious.reset();
    CloseDatabases();
    // Taken by the destructor first (see there).
    std::lock_guard<std::mutex> lock(StopMutex);
}

void OxMonitor::RequestStop()
{
    {
        std::lock_guard<std::mutex> lock(StopMutex);
        bStopRequested = true;
    }
    StopCondition.notify_all();
}

bool OxMonitor::IsStopRequested() const
{
    std::lock_guard<std::mutex> lock(StopMutex);
    return bStopRequested;
}

bool OxMonitor::RestUnlessStopped(int iMilliseconds)
{
    // A sleep is a healthy monitor's: the watchdog learns so at least every
    // tick, however long the polling time.
    QDeadlineTimer rested(qMax(iMilliseconds, 0));
    do {
        OxWatchdog::Beat(OxWatchdog::Monitor);
        const qint64 iLeft = rested.remainingTime();
        if (!SleepUnlessStopped(int(OxWatchdog::IsWatched() ? qMin(iLeft, OxWatchdog::TickMs()) : iLeft)))
            return false;
    } while (!rested.hasExpired());
    OxWatchdog::Beat(OxWatchdog::Monitor);
    return true;
}

void OxMonitor::HangWhileAsked()
{
    const QString hangFile = DaemonMonitorHangFile();
    if (hangFile.isEmpty() || !QFileInfo::exists(hangFile))
        return;
    std::fprintf(stderr, "The monitor hangs while %s exists\n", qPrintable(hangFile));
    std::fflush(stderr);
    while (QFileInfo::exists(hangFile) && SleepUnlessStopped(20)) {
    }
}

bool OxMonitor::SleepUnlessStopped(int iMilliseconds)
{
    std::unique_lock<std::mutex> lock(StopMutex);
    // A wait may end early without a wake (spuriously): the predicate keeps
    // it going until the time is up or a stop came.
    StopCondition.wait_for(lock, std::chrono::milliseconds(qMax(iMilliseconds, 0)),
                           [this]() { return bStopRequested; });
    return !bStopRequested;
}

bool OxMonitor::OpenDatabases()
{
    pDatabaseThread.store(nullptr);
    // The daemon's start made the configuration file; one gone since is
    // not made again here. A lock another program holds is not waited for:
    // the connection is tried again while the watch goes on.
    Databases.Close();
    Databases.OpenMissing(kEventsConnection, kConfigConnection, false, 0);
    LimitSettingsWait();
    pDatabaseThread.store(QThread::currentThread());
    iRetryPauseMs = kFirstRetryPauseMs;
    SinceRetry.invalidate();
    return Databases.GetEventsDB() && Databases.GetConfigDB();
}

void OxMonitor::RetryDatabases()
{
    if (pDatabaseThread.load() != QThread::currentThread())
        return;
    if (Databases.GetEventsDB() && Databases.GetConfigDB()) {
        QMutexLocker lock(&ProblemMutex);
        EventsProblem.clear();
        return;
    }
    if (SinceRetry.isValid() && SinceRetry.elapsed() < iRetryPauseMs)
        return;
    const bool bFirstTry = !SinceRetry.isValid();
    if (!bFirstTry) {
        iRetryPauseMs = qMin(iRetryPauseMs * 2, kMaxRetryPauseMs);
        // Without waiting for the lock: the watch goes on meanwhile.
        Databases.OpenMissing(kEventsConnection, kConfigConnection, false, 0);
        LimitSettingsWait();
    }
    SinceRetry.start();
    QStringList closed;
    if (!Databases.GetEventsDB())
        closed << QStringLiteral("Could not open events database '") + QString::fromLatin1(EventsDatabaseFile)
                      + QStringLiteral("'");
    if (!Databases.GetConfigDB())
        closed << QStringLiteral("Could not open config database '") + QString::fromLatin1(ConfigDatabaseFile)
                      + QStringLiteral("'");
    if (closed.isEmpty()) {
        LogToSystem(LOG_NOTICE, QStringLiteral("The monitor's databases are open again: its events are recorded."));
        FlushEventBacklog(EventsDBHere());
        QMutexLocker lock(&ProblemMutex);
        EventsProblem.clear();
        return;
    }
    const QString text = closed.join(QStringLiteral("; "))
                         + QStringLiteral(": monitoring goes on, its events are kept in memory and in this log, and "
                                          "the database is tried again in %1 s.")
                               .arg(iRetryPauseMs / 1000);
    LogToSystem(LOG_ERR, text);
    // Only the events connection records events; the settings one is said
    // apart (OxDaemon::GetSettingsProblem).
    QMutexLocker lock(&ProblemMutex);
    EventsProblem = Databases.GetEventsDB() ? QString() : closed.first();
}

void OxMonitor::LimitSettingsWait()
{
    // A lock that another program holds on the settings database must not
    // hold up the watch for longer than a reading's pause: what the monitor
    // could not store then (a copy record) waits in memory for its next
    // cycle.
    if (OxDatabase* pConfig = Databases.GetConfigDB())
        pConfig->SetBusyTimeout(qMin(iSleepTime, OxDatabase::kBusyTimeoutMs));
}

QString OxMonitor::GetEventsProblem() const
{
    QMutexLocker lock(&ProblemMutex);
    return EventsProblem;
}

void OxMonitor::CloseDatabases()
{
    pDatabaseThread.store(nullptr);
    Databases.Close();
}

OxDatabase* OxMonitor::EventsDBHere() const
{
    if (pDatabaseThread.load() == QThread::currentThread())
        return Databases.GetEventsDB();
    // The daemon's events connection is set before any other thread starts
    // and never replaced, so reading it from here is safe.
    OxDatabase* pDaemonEvents = DaemonCalls.EventsDB ? DaemonCalls.EventsDB() : nullptr;
    if (pDaemonEvents && pDaemonEvents->IsUsableHere())
        return pDaemonEvents;
    return nullptr;
}

OxDatabase* OxMonitor::ConfigDBHere() const
{
    if (pDatabaseThread.load() == QThread::currentThread())
        return Databases.GetConfigDB();
    // The main thread may reopen its configuration connection, so it is read
    // only from the main thread, known by its events connection.
    OxDatabase* pDaemonEvents = DaemonCalls.EventsDB ? DaemonCalls.EventsDB() : nullptr;
    if (pDaemonEvents && pDaemonEvents->IsUsableHere() && DaemonCalls.ConfigDB)
        return DaemonCalls.ConfigDB();
    return nullptr;
}

void OxMonitor::SetClock(Clock clock)
{
    NowClock = clock ? std::move(clock) : Clock([]() { return QDateTime::currentDateTime(); });
}

QDateTime OxMonitor::Now() const
{
    return NowClock();
}

void OxMonitor::HoldDecidedRebuild()
{
    DaemonWaitForHoldFile(DaemonRebuildHoldFile(), "A rebuild start", [this]() { return SleepUnlessStopped(20); });
}

void OxMonitor::NoteDroppedDecision()
{
    if (QThread::currentThread() == this)
        bDecisionDropped.store(true);
}
