// The daemon's idle cost: the CPU share of one core that a running
// quenvar-daemon uses while nothing happens, with 30 device numbers to probe
// and two simulated boxes to read (default polling: a pass every 2 s, a
// full snapshot every 10 s), next to a daemon with no device number to probe
// run at the same time as the baseline. Goal: under 0.5 % of one core.
//
//   bench_idle [SECONDS]     measuring time, 60 by default

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <memory>

#include <unistd.h>

#include "SimTool.h"

namespace {

// User and system time of the process so far, in seconds; -1 when it cannot
// be read.
double CpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which may hold blanks.
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // utime and stime are fields 14 and 15 of the whole line.
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

struct Daemon
{
    QTemporaryDir Dir;
    QProcess Process;

    bool Start(int boxes, int numbers)
    {
        for (int n = 0; n < boxes; ++n) {
            QString out;
            QTextStream o(&out), e(&out);
            const QString path = QDir(Dir.path()).filePath(QStringLiteral("PhysicalDrive%1").arg(n));
            if (SimTool::Run({QStringLiteral("create"), path, QStringLiteral("--drives"),
                              QStringLiteral("250G,250G,-,500G,500G")},
                             o, e)
                != 0)
                return false;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUENVAR_DEVICE_DIR"), Dir.path());
        env.insert(QStringLiteral("QUENVAR_DAEMON_PORT"), QStringLiteral("0"));
        env.insert(QStringLiteral("QUENVAR_RUN_DIR"), Dir.path());
        Process.setProcessEnvironment(env);
        Process.setWorkingDirectory(Dir.path());
        Process.setStandardOutputFile(QProcess::nullDevice());
        Process.setStandardErrorFile(QProcess::nullDevice());
        Process.start(QStringLiteral(QUENVAR_DAEMON_EXE),
                      {QStringLiteral("-exec"), QStringLiteral("-num-devices-to-scan"), QString::number(numbers)});
        return Process.waitForStarted(10000);
    }

    ~Daemon()
    {
        if (Process.state() != QProcess::NotRunning) {
            Process.terminate();
            if (!Process.waitForFinished(10000))
                Process.kill();
            Process.waitForFinished(10000);
        }
    }
};

double Share(double cpuSeconds, double wallSeconds)
{
    return wallSeconds > 0 ? 100.0 * cpuSeconds / wallSeconds : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 60;
    if (argc > 1) {
        bool ok = false;
        seconds = QString::fromLocal8Bit(argv[1]).toInt(&ok);
        if (!ok || seconds <= 0) {
            std::fprintf(stderr, "usage: bench_idle [SECONDS]\n");
            return 2;
        }
    }

    Daemon baseline, loaded;
    if (!baseline.Start(0, 0) || !loaded.Start(2, 30)) {
        std::fprintf(stderr, "bench_idle: the daemon did not start (%s)\n", QUENVAR_DAEMON_EXE);
        return 1;
    }
    // Start-up (databases, the first scan and reading) is not idle work.
    QThread::sleep(3);
    const double baseStart = CpuSeconds(baseline.Process.processId());
    const double loadStart = CpuSeconds(loaded.Process.processId());
    QElapsedTimer timer;
    timer.start();
    QThread::sleep(static_cast<unsigned long>(seconds));
    const double wall = double(timer.elapsed()) / 1000.0;
    const double baseEnd = CpuSeconds(baseline.Process.processId());
    const double loadEnd = CpuSeconds(loaded.Process.processId());
    if (baseStart < 0 || loadStart < 0 || baseEnd < 0 || loadEnd < 0) {
        std::fprintf(stderr, "bench_idle: a daemon ended during the run\n");
        return 1;
    }
    const double baseShare = Share(baseEnd - baseStart, wall);
    const double loadShare = Share(loadEnd - loadStart, wall);
    std::printf("daemon idle, 30 device numbers, 2 boxes: %.3f %% of one core over %.1f s (goal: under 0.5 %%)\n",
                loadShare, wall);
    std::printf("baseline, daemon with no device number:  %.3f %% of one core\n", baseShare);
    if (baseShare > 0)
        std::printf("ratio to the baseline: %.2f\n", loadShare / baseShare);
    else
        std::printf("ratio to the baseline: baseline below the clock's resolution (%.0f ticks per second)\n",
                    double(sysconf(_SC_CLK_TCK)));
    return loadShare < 0.5 ? 0 : 1;
}
