#ifndef DAEMONFIXTURE_H
#define DAEMONFIXTURE_H

// The real quenvar-daemon on simulated boxes, for end-to-end tests:
//
//   DaemonFixture daemon;
//   QVERIFY(daemon.Boxes().Create(0));   // a simulated box behind device 0
//   QVERIFY(daemon.Start());             // "-exec" in the box folder
//   ... talk to 127.0.0.1 on daemon.Port() ...
//   QCOMPARE(daemon.Stop(), 0);          // SIGTERM; the exit status
//
// The daemon runs with the box folder as its working directory (so its
// databases and its PID file lie there), on a port the system picks, with a
// short polling time. Start returns once the daemon has written its
// "listening" row; a daemon still running when the fixture goes is killed.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

#include "GiveUp.h"
#include "BoxFixture.h"

class DaemonFixture
{
public:
    DaemonFixture();
    ~DaemonFixture();
    DaemonFixture(const DaemonFixture&) = delete;
    DaemonFixture& operator=(const DaemonFixture&) = delete;

    // The device folder, which is also the daemon's working directory.
    BoxFixture& Boxes() { return BoxFiles; }
    QString Dir() const { return BoxFiles.Dir(); }
    // The daemon's working directory, where its databases lie: the device
    // folder unless a test gives another (a small file system, say).
    void SetWorkingDirectory(const QString& rDir) { WorkDir = rDir; }
    QString WorkingDirectory() const { return WorkDir.isEmpty() ? BoxFiles.Dir() : WorkDir; }
    // The daemon's environment: the test's own, with the device folder, port
    // 0, the run directory in the box folder; add or replace variables here
    // before starting.
    QProcessEnvironment& Environment() { return Env; }

    // The path of the quenvar-daemon program under test.
    static QString Program();
    // Short polling and few device numbers, so a test does not wait.
    static QStringList DefaultOptions();

    // Runs in the daemon's process after it is made and before the program
    // starts (QProcess::setChildProcessModifier): a test narrows what the
    // daemon may do there.
    void SetChildSetup(const std::function<void()>& rSetup) { Daemon.setChildProcessModifier(rSetup); }

    // Starts "-exec" with the options and waits for the "listening" row;
    // false when the daemon ended or did not get there within the time.
    bool Start(const QStringList& rOptions = DefaultOptions(), int timeoutMs = GiveUpMs(60000));
    // Starts the program with exactly these arguments and does not wait.
    void Launch(const QStringList& rArguments);
    // Runs the program with the arguments to its end (for the control and
    // install options); its exit status, -1 when it did not end normally.
    int RunTool(const QStringList& rArguments, QString* pOutput = nullptr, int timeoutMs = GiveUpMs(30000));

    // Sends SIGTERM and waits; the exit status, -1 when the daemon crashed
    // or did not end within the time (by default StopTimeoutMs). A daemon
    // still running after 5 s prints its threads' stacks.
    int Stop(int timeoutMs = StopTimeoutMs());
    // How long a test waits for a stop before it takes the daemon for hung:
    // far beyond what a stop takes, also on a busy machine and in the slower
    // sanitizer builds (the bound a stop must keep is a test of its own).
    static int StopTimeoutMs();
    // Waits for the daemon to end by itself; as Stop.
    int WaitForExit(int timeoutMs = GiveUpMs(60000));
    bool IsRunning() const;

    // The port from the "listening" row; 0 before it.
    quint16 Port() const { return uiPort; }
    qint64 Pid() const { return Daemon.processId(); }
    // What the daemon wrote to its standard output and error streams so far.
    QString Output();

    // The Message column of the events table, decoded, in row order; empty
    // when the database is not there.
    QStringList EventMessages() const;

private:
    BoxFixture BoxFiles;
    QProcessEnvironment Env;
    QProcess Daemon;
    QString Collected;
    QString WorkDir;
    quint16 uiPort = 0;
};

#endif
