#include "OxMonitor.h"

#include "OxDaemon.h"

namespace {

const QString kEventsConnection = QStringLiteral("monitor-events");
const QString kConfigConnection = QStringLiteral("monitor-config");

} // namespace

OxMonitor::OxMonitor(uint uiStackSize)
    : NowClock([]() { return QDateTime::currentDateTime(); })
{
    setStackSize(uiStackSize);
}

OxMonitor::~OxMonitor()
{
    // The thread body closes its connections when it ends; this covers a
    // monitor whose connections were opened in the destroying thread.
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

bool OxMonitor::OpenDatabases()
{
    pDatabaseThread.store(nullptr);
    Databases.Open(kEventsConnection, kConfigConnection);
    pDatabaseThread.store(QThread::currentThread());
    return Databases.GetEventsDB() && Databases.GetConfigDB();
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
    OxDatabase* pDaemonEvents = pDaemon ? pDaemon->GetEventsDB() : nullptr;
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
    OxDatabase* pDaemonEvents = pDaemon ? pDaemon->GetEventsDB() : nullptr;
    if (pDaemonEvents && pDaemonEvents->IsUsableHere())
        return pDaemon->GetConfigDB();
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
