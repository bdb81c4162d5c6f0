// The daemon's body as a service: made, run, paused, resumed and stopped,
// with the monitor and the server it starts. The one place that knows the
// monitor and the server as well as the daemon.
#include "OxDaemon.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QTimer>

#include "ConfigDatabase.h"
#include "DaemonTranslation.h"
#include "DaemonEnvironment.h"
#include "EventsDatabase.h"
#include "HardwareInterface.h"
#include "Logging.h"
#include "OxDaemonOptions.h"
#include "OxDaemonServer.h"
#include "OxEmailNotifyCmd.h"
#include "OxEventLog.h"
#include "OxMonitor.h"
#include "OxPassword.h"
#include "OxServer.h"
#include "OxServiceNotify.h"
#include "OxSystem.h"
#include "ProcessSettings.h"
#include "ProductIdentity.h"
#include "RawDeviceClaim.h"
#include "OxWatchdog.h"
#include <syslog.h>

namespace {

constexpr quint32 kDefaultNumDevicesToScan = 30;

} // namespace

OxDaemon::OxDaemon()
    : OxService(TranslatedProductName(),
                TranslatedProductName() + QStringLiteral(" daemon (build date: ") + QStringLiteral("2006-01-31")
                    + QStringLiteral(")"),
                AutoStartup)
{
    // The keeper reaches the service only for these: the main thread's
    // connections and the monitor.
    OxBoxKeeper::Service service;
    service.EventsDB = [this] { return pEventsDB.get(); };
    service.ConfigDB = [this] { return pConfigDB.get(); };
    service.EventsDBHere = [this] { return pMonitor ? pMonitor->EventsDBHere() : pEventsDB.get(); };
    service.ConfigDBHere = [this] { return pMonitor ? pMonitor->ConfigDBHere() : pConfigDB.get(); };
    service.HasMonitor = [this] { return pMonitor != nullptr; };
    service.BoxReconfigured = [this](OxBox* pBox) {
        if (pMonitor)
            pMonitor->SendEventEmail(EventBoxReconfigured, pBox, nullptr, nullptr);
    };
    service.CopyStarted = [this](OxBox* pBox, OxPhysDrive* pTarget, OxLogicalVolume* pVolume) {
        if (pMonitor)
            pMonitor->SendEventEmail(EventPartitionRebuildStart, pBox, pTarget, pVolume);
    };
    service.BeforeCopyCommand = [this] {
        if (pMonitor)
            pMonitor->HoldCopyCommand();
    };
    service.StopMonitor = [this] {
        if (pMonitor)
            pMonitor->RequestStop();
    };
    service.DecisionDropped = [this] {
        if (pMonitor)
            pMonitor->NoteDroppedDecision();
    };
    pBoxes = std::make_unique<OxBoxKeeper>(std::move(service));
}

OxDaemon::~OxDaemon()
{
    StopMonitor();
    // The devices close before the rest goes; nothing else runs by now.
    pBoxes.reset();
}

int OxDaemon::run(int& argc, char** argv)
{
    auto pApp = std::make_unique<QCoreApplication>(argc, argv);
    AttachToEventLoop();

    pBoxes->SetNumDevicesToScan(kDefaultNumDevicesToScan);
    const OxDaemonOptions options = OxDaemonOptions::Parse(argc, argv);
    for (const QString& rWarning : options.Warnings)
        LogMessage(rWarning, Warning);
    if (options.bNumDevicesGiven)
        SetNumDevicesToScan(options.uiNumDevicesToScan);
    if (options.bShowDebug)
        SetVerboseFlag(true);
    if (options.bUseHLBA)
        pBoxes->SetUseHLBA(true);
    // Before anything is opened or logged: a daemon that would serve on
    // another port than the one meant does not start at all.
    const std::optional<quint16> port = DaemonListeningPort();
    if (!port) {
        LogMessage(DaemonTr("QUENVAR_DAEMON_PORT is not a port number (0 to 65535): \"%1\"")
                       .arg(qEnvironmentVariable("QUENVAR_DAEMON_PORT")),
                   Error);
        return 2;
    }
    // Before the first reading, which starts the count.
    HardwareInterface::SetEnvironmentInterval(DaemonEnvironmentInterval());
    // Before a database or a device is opened: a daemon that would share a
    // box with another one goes as one that shares its run folder does.
    if (!pBoxes->ClaimDevices())
        return 1;

    pEventsDB = OpenEventsDatabase(EventsConnectionName);
    if (!pEventsDB) {
        ReportToEventLog(DaemonTr("Could not open events database (") + QString::fromLatin1(EventsDatabaseFile)
                         + QStringLiteral(")\n"));
        return StartRetryStatus;
    }
    LogText(pEventsDB.get(), TranslatedProductName() + DaemonTr(" starting up...\n"));

    // A settings database that cannot be read stops nothing: it is left as
    // it is (it holds the password), the boxes are watched with the default
    // settings, and every password check fails with the reason.
    QString configError;
    pConfigDB = OpenConfigDatabase(ConfigConnectionName, true, &configError);
    if (!pConfigDB) {
        ReportToEventLog(DaemonTr("Could not open config database (") + QString::fromLatin1(ConfigDatabaseFile)
                         + QStringLiteral(")\n"));
        ReportConfigDamage(DaemonTr("it cannot be read: %1").arg(configError));
    }
    LoadSettings();
    WarnIfDefaultPassword();

    // The first snapshot; the monitor's first one is a copy of it.
    ScanForDevices(false, true);

    // A port that cannot be bound ends the process by exit() from here; it
    // lets the boxes and the PID file go first.
    ReleaseWhenExitIsCalled();
    pServer = new OxDaemonServer(*port, pEventsDB.get(), pApp.get());
    LogText(pEventsDB.get(), DaemonTr("listening on port %1...\n").arg(pServer->serverPort()));
    StartMonitor(options.iPollingTime, options.iSkipCycles);
    // The service manager learns that the daemon serves, and then, while
    // both threads show life, that it is alive (OxWatchdog).
    OxServiceNotify::Send(QByteArrayLiteral("READY=1"));
    QTimer watchdog;
    if (OxWatchdog::IsWatched()) {
        QObject::connect(&watchdog, &QTimer::timeout, &OxWatchdog::Tick);
        watchdog.start(int(OxWatchdog::TickMs()));
        OxWatchdog::Tick();
    }

    const int result = pApp->exec();
    watchdog.stop();
    OxServiceNotify::Send(QByteArrayLiteral("STOPPING=1"));
    StopMonitor();
    pServer = nullptr;
    pApp.reset();
    // The boxes go before the PID file does (the caller's next step): an
    // instance started while this one stops, and let in by the PID file,
    // finds its boxes free instead of ending as a second daemon on them.
    pBoxes->ReleaseDevices();
    RawDeviceClaim::ReleaseAll();
    return result;
}

void OxDaemon::ReleaseAtExit()
{
    RawDeviceClaim::ReleaseAll();
}

void OxDaemon::pause()
{
    if (pServer)
        pServer->Pause();
}

void OxDaemon::resume()
{
    if (pServer)
        pServer->Resume();
}

OxMonitorService OxDaemon::MonitorService()
{
    OxMonitorService service;
    service.RebuildPolicy = [this] { return GetRebuildPolicy(); };
    service.NotifyProgram = [this] { return GetNotifyProgram(); };
    service.EventsNotRecorded = [this] { return GetEventsNotRecorded(); };
    service.SettingsProblem = [this] { return GetSettingsProblem(); };
    service.EventsDB = [this] { return pEventsDB.get(); };
    service.ConfigDB = [this] { return pConfigDB.get(); };
    service.Server = [] { return pServer; };
    return service;
}

void OxDaemon::StartMonitor(int iPollingTime, int iSkipCycles)
{
    pMonitor = std::make_unique<OxMonitor>(*pBoxes, MonitorService(), 0);
    OxWatchdog::Expect(OxWatchdog::Monitor, true);
    if (iSkipCycles >= 0)
        pMonitor->SetSkipCycles(iSkipCycles);
    if (iPollingTime > 0)
        pMonitor->SetSleepTime(iPollingTime);
    pMonitor->start();
}

void OxDaemon::StopMonitor()
{
    if (!pMonitor)
        return;
    OxWatchdog::Expect(OxWatchdog::Monitor, false);
    pMonitor->RequestStop();
    pMonitor->wait();
}

QString OxDaemon::GetEventsNotRecorded() const
{
    QStringList reasons;
    if (pMonitor && !pMonitor->isRunning() && !pMonitor->IsStopRequested())
        reasons << DaemonTr("the monitor is not running");
    if (pMonitor && !pMonitor->GetEventsProblem().isEmpty())
        reasons << pMonitor->GetEventsProblem();
    const QString waiting = EventsWaitingReason();
    if (!waiting.isEmpty())
        reasons << waiting;
    return reasons.join(QStringLiteral("; "));
}
