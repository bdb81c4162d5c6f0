// The daemon's idle cost: the CPU share of one core that a running
// quenvar-daemon uses while nothing happens, with 30 device numbers to probe
// and 2 or 8 simulated boxes to read (default polling: a pass every 2 s, a
// full snapshot every 10 s). Measured at the same time: a daemon with no
// device number to probe, and a sleeping process as the anchor (what a
// process that does nothing is charged). Goal: at most 0.25 % of one core
// with 8 boxes.
//
//   bench_idle [SECONDS]     measuring time, 120 by default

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
    int seconds = 120;
    if (argc > 1) {
        bool ok = false;
        seconds = QString::fromLocal8Bit(argv[1]).toInt(&ok);
        if (!ok || seconds <= 0) {
            std::fprintf(stderr, "usage: bench_idle [SECONDS]\n");
            return 2;
        }
    }

    Daemon baseline, two, eight;
    if (!baseline.Start(0, 0) || !two.Start(2, 30) || !eight.Start(8, 30)) {
        std::fprintf(stderr, "bench_idle: the daemon did not start (%s)\n", QUENVAR_DAEMON_EXE);
        return 1;
    }
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QString::number(seconds + 60)});
    if (!sleeper.waitForStarted(10000)) {
        std::fprintf(stderr, "bench_idle: cannot start sleep\n");
        return 1;
    }
    // Start-up (databases, the first scan and reading) is not idle work.
    QThread::sleep(3);
    const qint64 pids[] = {sleeper.processId(), baseline.Process.processId(), two.Process.processId(),
                           eight.Process.processId()};
    double start[4];
    for (int i = 0; i < 4; ++i)
        start[i] = CpuSeconds(pids[i]);
    QElapsedTimer timer;
    timer.start();
    QThread::sleep(static_cast<unsigned long>(seconds));
    const double wall = double(timer.elapsed()) / 1000.0;
    double share[4];
    for (int i = 0; i < 4; ++i) {
        const double end = CpuSeconds(pids[i]);
        if (start[i] < 0 || end < 0) {
            std::fprintf(stderr, "bench_idle: a process ended during the run\n");
            return 1;
        }
        share[i] = Share(end - start[i], wall);
    }
    sleeper.kill();
    sleeper.waitForFinished(10000);
    const double tick = 100.0 / double(sysconf(_SC_CLK_TCK)) / wall;
    std::printf("CPU share of one core over %.1f s (clock resolution %.4f %%):\n", wall, tick);
    std::printf("  sleeping process (anchor):              %.3f %%\n", share[0]);
    std::printf("  daemon with no device number:           %.3f %%\n", share[1]);
    std::printf("  daemon, 30 device numbers, 2 boxes:     %.3f %%\n", share[2]);
    std::printf("  daemon, 30 device numbers, 8 boxes:     %.3f %%  (goal: at most 0.25 %%)\n", share[3]);
    std::printf("  per box (8 boxes less no device, / 8):  %.4f %%\n", (share[3] - share[1]) / 8.0);
    std::printf("  8 boxes less the sleeping anchor:       %.3f %%\n", share[3] - share[0]);
    return share[3] <= 0.25 ? 0 : 1;
}
