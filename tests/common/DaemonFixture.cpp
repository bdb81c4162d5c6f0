/*
 * Runs the daemon under test as a child process whose environment points its device, run and state
 * folders into the box folder and asks for port 0, then learns the port the daemon got by polling
 * its events database for a new "listening" row. Start launches with "-exec" and waits for that
 * row, Launch only starts, and RunTool runs a separate short-lived instance to its end. Stop sends
 * SIGTERM and waits through ThreadStacks. Output keeps everything read so far in Collected, which
 * Launch clears, and the destructor prints it when the test failed and kills a daemon still
 * running.
 */
#include "DaemonFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <atomic>

#include "OxCodeList.h"
#include "ProcessMemory.h"
#include "ThreadStacks.h"

namespace {

// A crash gives -1 rather than whatever exitCode holds, so a crashed daemon never reads as a clean
// exit with status 0.
int ExitStatus(const QProcess& rProcess)
{
    return rProcess.exitStatus() == QProcess::NormalExit ? rProcess.exitCode() : -1;
}

} // namespace

DaemonFixture::DaemonFixture()
    : Env(QProcessEnvironment::systemEnvironment())
{
    Env.insert(QStringLiteral("QUENVAR_DEVICE_DIR"), BoxFiles.Dir());
    // Port 0 leaves the choice of port to the system; Start reads the port back from the daemon's
    // "listening" row.
    Env.insert(QStringLiteral("QUENVAR_DAEMON_PORT"), QStringLiteral("0"));
    Env.insert(QStringLiteral("QUENVAR_RUN_DIR"), BoxFiles.Dir());
    // What -install gives the service's state folder stays in the test's.
    Env.insert(QStringLiteral("QUENVAR_STATE_DIR"), BoxFiles.Dir() + QStringLiteral("/state"));
    // Standard output and error come through one channel, so Output shows them interleaved in the
    // order they were written.
    Daemon.setProcessChannelMode(QProcess::MergedChannels);
}

DaemonFixture::~DaemonFixture()
{
    // A failed test shows what the daemon printed: a daemon that ended on
    // its own (a sanitizer's report, an abort) is otherwise only seen as a
    // closed connection.
    if (QTest::currentTestFailed()) {
        // A daemon that has just ended may not have been reaped yet, nor
        // its last words read: it is given a moment for both.
        if (IsRunning())
            Daemon.waitForFinished(GiveUpMs(500));
        // Output reads what is still pending, so the last words of a daemon that has just ended
        // are included.
        const QString output = Output();
        qWarning("quenvar-daemon %s; what it printed (last 8000 characters):\n%s",
                 IsRunning() ? "still running" : qPrintable(QStringLiteral("ended, status %1").arg(ExitStatus(Daemon))),
                 qPrintable(output.right(8000)));
    }
    // Killed rather than terminated, so a hung daemon cannot hold the test past the wait.
    if (IsRunning()) {
        Daemon.kill();
        Daemon.waitForFinished(GiveUpMs(10000));
    }
}

QString DaemonFixture::Program()
{
#ifdef QUENVAR_DAEMON_EXE
    return QStringLiteral(QUENVAR_DAEMON_EXE);
#else
    // Without the build's path this is the environment variable; when it is unset the start fails,
    // and Start reports a daemon that ended before listening.
    return qEnvironmentVariable("QUENVAR_DAEMON_EXE");
#endif
}

QStringList DaemonFixture::DefaultOptions()
{
    // Polls every 200 and scans 8 device numbers.
    return {QStringLiteral("-polling-time"), QStringLiteral("200"),
            QStringLiteral("-num-devices-to-scan"), QStringLiteral("8")};
}

void DaemonFixture::Launch(const QStringList& rArguments)
{
    // Cleared so that Port is 0 and Output shows only this run until the new daemon reports.
    uiPort = 0;
    Collected.clear();
    Daemon.setProcessEnvironment(Env);
    Daemon.setWorkingDirectory(WorkingDirectory());
    Daemon.start(Program(), rArguments);
    // The result is not checked here: a program that did not start is simply not running, which
    // Start reports.
    Daemon.waitForStarted(GiveUpMs(10000));
}

bool DaemonFixture::Start(const QStringList& rOptions, int timeoutMs)
{
    // A daemon started again in the same folder finds the rows of the one
    // before; only its own "listening" row counts.
    const int known = EventMessages().size();
    Launch(QStringList{QStringLiteral("-exec")} + rOptions);
    // The decoded row must end in a line feed. For example, a row "listening on port 40123...\n"
    // gives port 40123.
    static const QRegularExpression listening(QStringLiteral("^listening on port (\\d+)\\.\\.\\.\\n$"));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // The whole table is read again on each round, and rows written before this launch are
        // skipped. For example, with 3 old rows, only rows from the fourth on are matched.
        for (const QString& rMessage : EventMessages().mid(known)) {
            const QRegularExpressionMatch match = listening.match(rMessage);
            if (match.hasMatch()) {
                uiPort = quint16(match.captured(1).toUInt());
                return true;
            }
        }
        // Rows are looked at before the process state, so a daemon that wrote its row and then
        // ended still counts as started.
        if (!IsRunning()) {
            qWarning("quenvar-daemon ended before listening (status %d): %s", ExitStatus(Daemon),
                     qPrintable(Output()));
            return false;
        }
        // qWait keeps the test's event loop running between looks.
        QTest::qWait(20);
    }
    qWarning("quenvar-daemon did not listen within %d ms: %s", timeoutMs, qPrintable(Output()));
    return false;
}

int DaemonFixture::RunTool(const QStringList& rArguments, QString* pOutput, int timeoutMs)
{
    QProcess tool;
    tool.setProcessEnvironment(Env);
    tool.setWorkingDirectory(WorkingDirectory());
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(Program(), rArguments);
    // A tool that did not end in time is killed and gives -1; its output is not read then.
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished(GiveUpMs(30000));
        return -1;
    }
    if (pOutput)
        *pOutput = QString::fromLocal8Bit(tool.readAll());
    return ExitStatus(tool);
}

bool DaemonFixture::IsRunning() const
{
    return Daemon.state() != QProcess::NotRunning;
}

int DaemonFixture::WaitForExit(int timeoutMs)
{
    // A daemon that already ended gives its last exit status at once.
    if (IsRunning() && !Daemon.waitForFinished(timeoutMs))
        return -1;
    return ExitStatus(Daemon);
}

int DaemonFixture::StopTimeoutMs()
{
    return ProcessMemory::IsMeaningful() ? 10000 : 30000;
}

int DaemonFixture::Stop(int timeoutMs)
{
    if (!IsRunning())
        return ExitStatus(Daemon);
    // On Unix, terminate sends SIGTERM.
    Daemon.terminate();
    // A daemon slow to stop says, by its threads' stacks, what it waits for.
    if (!ThreadStacks::WaitForEnd(Daemon, timeoutMs))
        return -1;
    return ExitStatus(Daemon);
}

QString DaemonFixture::Output()
{
    // readAll consumes what it returns, so the text is appended and each call returns everything
    // the daemon has printed so far.
    Collected += QString::fromLocal8Bit(Daemon.readAll());
    return Collected;
}

QStringList DaemonFixture::EventMessages() const
{
    const QString file = QDir(WorkingDirectory()).filePath(QStringLiteral("Ox_Events.db"));
    if (!QFileInfo::exists(file))
        return {};
    // Qt's connection names are shared across the process, so each call takes a name of its own
    // from an atomic counter and does not clash with another open connection.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("daemon-fixture-%1").arg(counter++);
    QStringList messages;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        // Opened read-only, so the fixture never writes the daemon's database; the busy timeout
        // waits up to 5 s while the daemon holds a lock.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT Message FROM Events ORDER BY rowid"))) {
                while (query.next())
                    messages << CodeListToString(query.value(0).toString());
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return messages;
}
