#ifndef OXSERVICE_H
#define OXSERVICE_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "OxPidFile.h"

// What makes a program a Linux service: it reads the service options of the
// command line and installs or removes the systemd unit, reaches the running
// instance (terminate, pause, resume, a command code), prints the version and
// state, or runs the service body in the foreground, where SIGTERM, SIGINT,
// SIGHUP and SIGQUIT end it cleanly. Reports go to the system's log (see LogMessage).
//
// Options (each also with its first letter, "-i" for "-install"):
//   -install [options]  write the unit; it runs "-exec [options]"
//   -uninstall          remove the unit
//   -version            name, description, version and state
//   -exec [options]     run in the foreground
//   -terminate, -pause, -resume, -command <code>
// Any other first argument (or none) runs in the foreground with all of
// them; main answers "-help" before the service is made.
class OxService
{
public:
    enum MessageType { Success = 0, Error, Warning, Information };
    enum StartupType { AutoStartup = 0, ManualStartup };

    OxService(const QString& rName, const QString& rDescription,
              StartupType eStartupType = AutoStartup);
    virtual ~OxService();
    OxService(const OxService&) = delete;
    OxService& operator=(const OxService&) = delete;

    StartupType GetStartupType() const { return eStartup; }
    // The name of the unit and of the PID file: the service name in lower
    // case, with "-" for blanks and anything else a unit name cannot hold.
    QString GetUnitName() const;

    // Whether the command line runs the service body ("-exec", or no
    // control option first); the control commands (install, version, ...)
    // only reach or describe it.
    static bool RunsServiceBody(int argc, char** argv);
    // The words of the command line that are the service body's options:
    // those after "-exec" or "-install", or all of them when no command
    // comes first; none for the other commands.
    static QStringList OptionWords(int argc, char** argv);

    // Does what the options ask; the result is the process's exit status
    // (the body's result when the service ran).
    int Exec(int argc, char** argv);

    // A report to the system's log (LogToSystem): once to the journal under
    // systemd, else to syslog and the standard error stream.
    static void LogMessage(const QString& rText, MessageType eType = Success);

protected:
    // The service body; returns when the service ends.
    virtual int run(int& argc, char** argv) = 0;
    virtual void pause();
    virtual void resume();
    virtual void processCommand(int iCode);
    // Ends the application's event loop, so that the body returns.
    virtual void stop();

    // From now on the control signals reach this service through the calling
    // thread's event loop; the body calls it once it has made the
    // application object.
    void AttachToEventLoop();

    // What must be let go before the PID file when the process ends from
    // within the body by exit() (a port that cannot be bound ends it so):
    // the PID file is then removed as on a stop, after this.
    virtual void ReleaseAtExit();
    // From now on an exit() within the body calls ReleaseAtExit and removes
    // the PID file. Called once everything ReleaseAtExit uses exists.
    static void ReleaseWhenExitIsCalled();

private:
    enum class Control { None, Install, Uninstall, Version, Terminate, Pause, Resume, Command };
    // The control command the first argument names.
    static Control FindControl(int argc, char** argv);
    int RunService(int argc, char** argv, int iFirstOption);
    // Registered with atexit: the running body's ReleaseAtExit, then its
    // PID file.
    static void ReleaseRunningService();
    // The control command (install, uninstall, version, terminate, pause,
    // resume, command) the first argument names; empty when it names none
    // and the arguments are the service body's.
    std::function<int()> ControlCommand(int argc, char** argv);
    int Install(int argc, char** argv);
    int Uninstall();
    int PrintVersion();
    int Terminate();
    int SendSignal(int iSignal, int iValue, const QString& rWhat);
    void OnSignal(int iSignal, int iValue);
    QString PidFilePath() const;

    QString ServiceName;
    QString ServiceDescription;
    StartupType eStartup;
    OxPidFile PidFile;
    // The body's argument list; the application object keeps pointing at it.
    std::vector<QByteArray> RunArguments;
    std::vector<char*> RunArgv;
    int iRunArgc = 0;
};

#endif
