/*
 * Runs either a control command in this process or the service body. Exec asks FindControl what
 * the first argument names, and ControlCommand wraps the matching action; with none, RunService
 * rebuilds the body's argument list, takes the PID file lock, installs the signal bridge around
 * run() and releases both afterwards. Every control command finds the running instance through the
 * holder of the PID file's lock under the run directory, and pause, resume and command reach it by
 * sigqueue, arriving in OnSignal once AttachToEventLoop has run. pRunningService ties an exit()
 * inside the body to ReleaseAtExit and the PID file's removal.
 */
#include "OxService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>

#include <syslog.h>
#include <unistd.h>

#include "DaemonEnvironment.h"
#include "DefaultUserConfig.h"
#include "SystemLog.h"
#include "OxDaemonOptions.h"
#include "OxServiceUnit.h"
#include "OxSignalBridge.h"
#include "ProductIdentity.h"
#include "UserConfigFile.h"

namespace {

// How long -terminate waits for the instance to be gone.
constexpr int kTerminateWaitMs = 10000;

// The service whose body runs, for the exit handler; set and read in the
// body's thread (exit() runs its handlers in the thread that calls it).
std::atomic<OxService*> pRunningService{nullptr};

// The short and long forms, and the long form with two dashes as most
// programs here take it. main answers "-help" before the service exists.
bool IsOption(const char* pArgument, const char* pShort, const char* pLong)
{
    // Only one dash is dropped, so "--exec" compares as "-exec" and "--e" as "-e", while "---exec"
    // still carries two and matches nothing.
    if (std::strncmp(pArgument, "--", 2) == 0)
        ++pArgument;
    // Whole-string comparisons with case: "-Exec" or "-execute" match neither form.
    return std::strcmp(pArgument, pShort) == 0 || std::strcmp(pArgument, pLong) == 0;
}

void Print(std::FILE* pStream, const QString& rText)
{
    // Converted to the locale's encoding and flushed at once, so nothing is left waiting in the
    // buffer when the command returns its status.
    std::fputs(rText.toLocal8Bit().constData(), pStream);
    std::fflush(pStream);
}

bool WriteDefaultUserConfig(const QString& rPath, QString& rError)
{
    // The folder part of the configuration path; mkpath also succeeds when it exists already.
    const QString folder = QFileInfo(rPath).path();
    if (!QDir().mkpath(folder)) {
        rError = folder + QStringLiteral(": cannot be created");
        return false;
    }
    // QSaveFile writes to a temporary file and puts it at the path only on commit, so a failed
    // write leaves no half-written configuration behind.
    QSaveFile file(rPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(DefaultUserConfig) < 0 || !file.commit()) {
        rError = rPath + QStringLiteral(": ") + file.errorString();
        return false;
    }
    // Owner read and write, read for group and others, set once the file is at its path.
    QFile::setPermissions(rPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                     | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return true;
}

} // namespace

OxService::OxService(const QString& rName, const QString& rDescription, StartupType eStartupType)
    : ServiceName(rName),
      ServiceDescription(rDescription),
      eStartup(eStartupType)
{
}

OxService::~OxService() = default;

// Example: "Quenvar Daemon!" lowers to "quenvar daemon!", the blank and the "!" become "-" (a run
// of refused characters gives a single "-"), giving "quenvar-daemon-", and the trailing "-" is
// chopped. Letters outside a to z, accented ones too, count as refused.
QString OxService::GetUnitName() const
{
    QString name;
    for (const QChar c : ServiceName.toLower()) {
        const bool bAllowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_')
            || c == QLatin1Char('.') || c == QLatin1Char('-');
        if (bAllowed)
            name += c;
        else if (!name.endsWith(QLatin1Char('-')))
            name += QLatin1Char('-');
    }
    // A unit name may not start with "-" or "."; leading dots go, while trailing dots stay.
    while (name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('-')))
        name.chop(1);
    // When nothing survives (an empty name, or one made only of refused characters), the fixed
    // name is used.
    return name.isEmpty() ? QStringLiteral("quenvar-daemon") : name;
}

QString OxService::PidFilePath() const
{
    // With no run directory the path is empty, and each caller then treats the instance as
    // unreachable.
    const QString dir = DaemonRunDirectory();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(GetUnitName() + QStringLiteral(".pid"));
}

void OxService::LogMessage(const QString& rText, MessageType eType)
{
    // Success and Information both log at LOG_INFO.
    int priority = LOG_INFO;
    if (eType == Error)
        priority = LOG_ERR;
    else if (eType == Warning)
        priority = LOG_WARNING;
    LogToSystem(priority, rText);
}

int OxService::Exec(int argc, char** argv)
{
    // With no argument the empty text matches no option, so the body runs with the program name
    // alone.
    const char* pOption = argc > 1 ? argv[1] : "";
    // "-exec" is its own word and is skipped: the body's options start at argv[2].
    if (IsOption(pOption, "-e", "-exec"))
        return RunService(argc, argv, 2);
    const std::function<int()> control = ControlCommand(argc, argv);
    // The first argument is not a control, so it is the body's own first option and is kept.
    if (!control)
        return RunService(argc, argv, 1);
    // The control signals are held from the program's first step for the
    // service body, which catches them; a control command is an ordinary
    // command that they end.
    OxSignalBridge::Release();
    return control();
}

// Only argv[1] is examined; a control option later in the list is just a word among the body's
// options.
OxService::Control OxService::FindControl(int argc, char** argv)
{
    const char* pOption = argc > 1 ? argv[1] : "";
    if (IsOption(pOption, "-i", "-install"))
        return Control::Install;
    if (IsOption(pOption, "-u", "-uninstall"))
        return Control::Uninstall;
    if (IsOption(pOption, "-v", "-version"))
        return Control::Version;
    if (IsOption(pOption, "-t", "-terminate"))
        return Control::Terminate;
    if (IsOption(pOption, "-p", "-pause"))
        return Control::Pause;
    if (IsOption(pOption, "-r", "-resume"))
        return Control::Resume;
    if (IsOption(pOption, "-c", "-command"))
        return Control::Command;
    return Control::None;
}

bool OxService::RunsServiceBody(int argc, char** argv)
{
    return FindControl(argc, argv) == Control::None;
}

// Example: "prog -install -polling-time 500" gives "-polling-time" and "500"; "prog -polling-time
// 500" gives both as well, starting from argv[1].
QStringList OxService::OptionWords(int argc, char** argv)
{
    int first = 1;
    const Control control = FindControl(argc, argv);
    // "-e" is not a control, so "-exec" is tested only when FindControl found none.
    if (control == Control::Install || (control == Control::None && argc > 1 && IsOption(argv[1], "-e", "-exec")))
        first = 2;
    else if (control != Control::None)
        return {};
    QStringList words;
    for (int i = first; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    return words;
}

// The callables capture this and the argv pointer, so they must run while the service and argv
// exist; Exec calls the one it gets right away.
std::function<int()> OxService::ControlCommand(int argc, char** argv)
{
    switch (FindControl(argc, argv)) {
    case Control::Install:
        return [=]() { return Install(argc, argv); };
    case Control::Uninstall:
        return [this]() { return Uninstall(); };
    case Control::Version:
        return [this]() { return PrintVersion(); };
    case Control::Terminate:
        return [this]() { return Terminate(); };
    case Control::Pause:
        // Pause and resume send the value 0; OnSignal reads the value only for SIGRTMIN.
        return [this]() { return SendSignal(SIGUSR1, 0, QStringLiteral("pause")); };
    case Control::Resume:
        return [this]() { return SendSignal(SIGUSR2, 0, QStringLiteral("resume")); };
    case Control::Command:
        return [=]() {
            bool ok = false;
            // "-command 3" gives 3; a missing, non-numeric or negative code ("-command x",
            // "-command -1") ends with status 2 and sends nothing.
            const int code = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt(&ok) : -1;
            if (!ok || code < 0) {
                Print(stderr, QStringLiteral("-command needs a command code of 0 or more\n"));
                return 2;
            }
            // sigqueue carries the code in the signal's sival_int.
            return SendSignal(SIGRTMIN, code, QStringLiteral("command %1").arg(code));
        };
    case Control::None:
        break;
    }
    return {};
}

int OxService::RunService(int argc, char** argv, int iFirstOption)
{
    // Example: "prog -exec -show-debug" with iFirstOption 2 gives {"prog", "-show-debug"}. RunArgv
    // points into these QByteArray buffers, so RunArguments must not change while the body runs.
    RunArguments.clear();
    RunArguments.emplace_back(argv[0]);
    for (int i = iFirstOption; i < argc; ++i)
        RunArguments.emplace_back(argv[i]);
    RunArgv.clear();
    for (QByteArray& rArgument : RunArguments)
        RunArgv.push_back(rArgument.data());
    // The trailing null keeps the C convention that argv[argc] is null; iRunArgc below counts the
    // words only.
    RunArgv.push_back(nullptr);
    iRunArgc = int(RunArguments.size());

    // The PID file's lock comes first: a second instance on the same run
    // folder goes before it opens a database or a device.
    const QString pidPath = PidFilePath();
    QString error;
    pid_t holder = 0;
    const OxPidFile::AcquireResult acquired =
        pidPath.isEmpty() ? OxPidFile::Failed : PidFile.Acquire(pidPath, error, &holder);
    if (pidPath.isEmpty()) {
        Print(stderr, QStringLiteral("No run directory (QUENVAR_RUN_DIR or XDG_RUNTIME_DIR): "
                                     "-terminate, -pause, -resume and -command cannot reach this "
                                     "instance.\n"));
    } else if (acquired == OxPidFile::HeldByOther) {
        LogMessage(QStringLiteral("The service %1 is already running (process %2); its PID file is %3.")
                       .arg(ServiceName, QString::number(holder), pidPath),
                   Error);
        // Under the unit this status counts as a failure, so systemd tries again after RestartSec.
        return 1;
    } else if (acquired == OxPidFile::SymbolicLink) {
        LogMessage(error, Error);
        // -1 becomes exit status 255, which the unit lists in RestartPreventExitStatus: a symbolic
        // link in place of the PID file is not retried.
        return -1;
    } else if (acquired == OxPidFile::Failed) {
        // Without the lock the body still runs; only the control commands cannot find it.
        Print(stderr, error + QStringLiteral(": -terminate, -pause, -resume and -command cannot "
                                             "reach this instance.\n"));
    }

    // Stored before run() so an exit() inside the body finds this service, and cleared afterwards
    // so a later exit() releases nothing twice.
    pRunningService.store(this);
    OxSignalBridge::Install();
    const int result = run(iRunArgc, RunArgv.data());
    OxSignalBridge::Uninstall();
    pRunningService.store(nullptr);
    // Does nothing when no lock was taken (an empty path or a failed Acquire).
    PidFile.Release();
    return result;
}

void OxService::ReleaseRunningService()
{
    // The exchange lets only one caller get the pointer, so the release runs at most once.
    OxService* pService = pRunningService.exchange(nullptr);
    if (!pService)
        return;
    pService->ReleaseAtExit();
    pService->PidFile.Release();
}

void OxService::ReleaseAtExit()
{
}

// The static local makes the atexit registration happen once per process however often this is
// called; a failed registration is not tried again.
void OxService::ReleaseWhenExitIsCalled()
{
    // Handlers and the destructors of static objects run in the reverse
    // order of their registration: registered now, after what the release
    // uses was made, this one runs before those objects go.
    static const bool bRegistered = std::atexit(&OxService::ReleaseRunningService) == 0;
    Q_UNUSED(bRegistered);
}

void OxService::AttachToEventLoop()
{
    // The application object owns the bridge and deletes it with itself; until then the lambda
    // calls into this service.
    new OxSignalBridge([this](int iSignal, int iValue) { OnSignal(iSignal, iValue); },
                       QCoreApplication::instance());
}

void OxService::OnSignal(int iSignal, int iValue)
{
    // SIGUSR1, SIGUSR2 and SIGRTMIN are what SendSignal sends for pause, resume and command; any
    // other signal is passed over.
    if (OxSignalBridge::IsStopSignal(iSignal))
        stop();
    else if (iSignal == SIGUSR1)
        pause();
    else if (iSignal == SIGUSR2)
        resume();
    else if (iSignal == SIGRTMIN)
        processCommand(iValue);
}

// Pause, resume and command do nothing unless a subclass overrides them.
void OxService::pause()
{
}

void OxService::resume()
{
}

void OxService::processCommand(int)
{
}

void OxService::stop()
{
    // The event loop returns, run() returns with it, and RunService then lets the PID file go.
    QCoreApplication::quit();
}

int OxService::Install(int argc, char** argv)
{
    QStringList options;
    // The options start after "-install", the same words OptionWords returns for this command.
    for (int i = 2; i < argc; ++i)
        options << QString::fromLocal8Bit(argv[i]);
    // The unit is written all the same, as the service would run with them;
    // the warnings are said now, while someone reads them.
    for (const QString& rWarning : OxDaemonOptions::CheckWords(options))
        Print(stderr, rWarning + QLatin1Char('\n'));
    // The running binary's absolute path, so the unit starts this program wherever it was started
    // from; empty when the link cannot be resolved.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString stateDirectory = DaemonStateDirectory();
    OxServiceUnit unit(DaemonUnitDirectory(), GetUnitName());
    unit.SetStateDirectory(stateDirectory);
    QString error;
    if (!unit.Install(ServiceDescription, program, options, error)) {
        Print(stderr, QStringLiteral("The service %1 could not be installed: %2\n").arg(ServiceName, error));
        return 1;
    }
    Print(stdout, QStringLiteral("The service %1 is installed as %2 and starts with the system.\n"
                                 "It keeps its databases in %3, where it reads \"Quenvar Config/UserConfig.xml\".\n"
                                 "Start it now with: systemctl daemon-reload && systemctl start %4\n")
                      .arg(ServiceName, unit.GetPath(), stateDirectory, GetUnitName()));
    // The service reads its user configuration file in its state folder;
    // one the administrator has there is never replaced.
    const QString configPath = QDir(stateDirectory).filePath(QString::fromLatin1(UserConfigFilePath));
    // Checked only after the unit is written; a failure here ends with status 1 although the unit
    // is already installed.
    if (!QFileInfo::exists(configPath)) {
        if (!WriteDefaultUserConfig(configPath, error)) {
            Print(stderr, QStringLiteral("The default user configuration file could not be written: %1\n")
                              .arg(error));
            return 1;
        }
        Print(stdout, QStringLiteral("A default user configuration file was written to %1.\n").arg(configPath));
    }
    return 0;
}

int OxService::Uninstall()
{
    OxServiceUnit unit(DaemonUnitDirectory(), GetUnitName());
    QString error;
    if (!unit.Uninstall(error)) {
        Print(stderr, QStringLiteral("The service %1 could not be uninstalled: %2\n").arg(ServiceName, error));
        return 1;
    }
    Print(stdout, QStringLiteral("The service %1 is uninstalled (%2 removed).\n").arg(ServiceName, unit.GetPath()));
    return 0;
}

int OxService::PrintVersion()
{
    OxServiceUnit unit(DaemonUnitDirectory(), GetUnitName());
    const QString pidPath = PidFilePath();
    // The lock tells whether any process runs; RunsProcess then tells, from that process's control
    // group, whether systemd started it under this unit.
    const pid_t pid = pidPath.isEmpty() ? 0 : OxPidFile::FindHolder(pidPath);
    QString running = QStringLiteral("The daemon is not running.");
    if (pid > 0 && unit.RunsProcess(pid))
        running = QStringLiteral("The daemon is running under the service, as process %1.").arg(pid);
    else if (pid > 0)
        running = QStringLiteral("The daemon is running outside the service, as process %1.").arg(pid);
    // Five lines: name, description, version, whether the unit exists, and whether and how the
    // daemon runs.
    Print(stdout, QStringLiteral("%1\n%2\nversion %3\n%4\n%5\n")
                      .arg(ServiceName, ServiceDescription, GetProductVersion(),
                           unit.IsInstalled()
                               ? QStringLiteral("The service is installed (%1).").arg(unit.GetPath())
                               : QStringLiteral("The service is not installed."),
                           running));
    return 0;
}

int OxService::SendSignal(int iSignal, int iValue, const QString& rWhat)
{
    const QString pidPath = PidFilePath();
    const pid_t pid = pidPath.isEmpty() ? 0 : OxPidFile::FindHolder(pidPath);
    if (pid <= 0) {
        Print(stderr, QStringLiteral("The service %1 is not running.\n").arg(ServiceName));
        return 1;
    }
    union sigval value;
    value.sival_int = iValue;
    // sigqueue rather than kill so the value travels with the signal.
    if (::sigqueue(pid, iSignal, value) != 0) {
        Print(stderr, QStringLiteral("Could not send %1 to the service %2 (process %3): %4\n")
                          .arg(rWhat, ServiceName, QString::number(pid), QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    Print(stdout, QStringLiteral("Sent %1 to the service %2 (process %3).\n").arg(rWhat, ServiceName, QString::number(pid)));
    return 0;
}

int OxService::Terminate()
{
    const QString pidPath = PidFilePath();
    const pid_t pid = pidPath.isEmpty() ? 0 : OxPidFile::FindHolder(pidPath);
    if (pid <= 0) {
        Print(stderr, QStringLiteral("The service %1 is not running.\n").arg(ServiceName));
        return 1;
    }
    // SIGTERM is one of the stop signals, which the body's OnSignal turns into stop().
    if (::kill(pid, SIGTERM) != 0) {
        Print(stderr, QStringLiteral("Could not stop the service %1 (process %2): %3\n")
                          .arg(ServiceName, QString::number(pid), QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    // The lock goes when the instance releases its PID file or its process ends; polling every 20
    // ms gives about 500 checks in the 10 s. A holder of 0, or another process, also ends the
    // wait.
    while (OxPidFile::FindHolder(pidPath) == pid) {
        if (timer.elapsed() > kTerminateWaitMs) {
            Print(stderr, QStringLiteral("The service %1 (process %2) has not stopped within %3 seconds.\n")
                              .arg(ServiceName, QString::number(pid), QString::number(kTerminateWaitMs / 1000)));
            return 1;
        }
        QThread::msleep(20);
    }
    Print(stdout, QStringLiteral("The service %1 (process %2) has stopped.\n").arg(ServiceName, QString::number(pid)));
    return 0;
}
