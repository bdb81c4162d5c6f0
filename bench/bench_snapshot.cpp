// The daemon's snapshot on simulated boxes, in process:
// (1) a full snapshot of 1, 8 and 32 boxes in the same run (the boxes of a
//     snapshot are read at once, so 8 and 32 should take about as long as
//     1), with the process's CPU time per snapshot;
// (2) a client's round trip on loopback (p50, p99) while snapshots of 8
//     boxes run back to back in another thread, as the monitor takes them,
//     next to a bare loopback echo of the same sizes measured in the same
//     run under the same load. The snapshot work must not hold up the main
//     thread, which serves the clients.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchFigures.h"
#include "ConfigDatabase.h"
#include "EventsDatabase.h"
#include "OxConfigCmd.h"
#include "OxDaemon.h"
#include "OxNotifyPolicyCmd.h"
#include "OxServer.h"
#include "OxServerObjectFactory.h"
#include "OxSystem.h"
#include "SimTool.h"

namespace {

class BenchDaemon : public OxDaemon
{
public:
    bool Open()
    {
        pEventsDB = OpenEventsDatabase(QStringLiteral("daemon-events"));
        pConfigDB = OpenConfigDatabase(QStringLiteral("daemon-config"));
        pDaemon = this;
        return pEventsDB && pConfigDB;
    }
    OxDatabase* Events() const { return pEventsDB.get(); }
};

struct SnapshotFigures
{
    double BestMs = 0;
    double MedianMs = 0;
    double CpuMs = 0;   // median process CPU time of one snapshot
};

// One full snapshot of what the daemon holds, over the rounds.
SnapshotFigures Snapshots(BenchDaemon& rDaemon, int rounds, quint32 boxes)
{
    std::vector<double> ms, cpu;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = ProcessCpuMs();
        std::unique_ptr<OxSystem> pSystem = rDaemon.UpdateSystemSnapshot(rDaemon.Events(), true);
        cpu.push_back(ProcessCpuMs() - cpuStart);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!pSystem || pSystem->GetNumBoxes() != boxes) {
            std::fprintf(stderr, "snapshot found %u boxes, not %u\n", pSystem ? pSystem->GetNumBoxes() : 0u,
                         boxes);
            std::exit(1);
        }
    }
    SnapshotFigures figures;
    figures.BestMs = *std::min_element(ms.begin(), ms.end());
    figures.MedianMs = Median(ms);
    figures.CpuMs = Median(cpu);
    return figures;
}

QByteArray Wire(OxObject& rObject)
{
    QString text;
    QTextStream stream(&text);
    rObject.WriteXML(stream);
    stream << "\n";
    stream.flush();
    return text.toUtf8();
}

struct Figures
{
    double P50 = 0;
    double P99 = 0;
    qint64 ReplyBytes = 0;
};

// Round trips of the request on a connection of this thread, added to rUs
// (microseconds); a reply ends with an empty line.
void RoundTrips(quint16 port, const QByteArray& rRequest, int count, std::vector<double>& rUs, Figures& rFigures)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) {
        std::fprintf(stderr, "no connection to port %u\n", unsigned(port));
        std::exit(1);
    }
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const int warmUp = qMax(count / 10, 5);
    for (int i = 0; i < count + warmUp; ++i) {
        QElapsedTimer timer;
        timer.start();
        socket.write(rRequest);
        QByteArray reply;
        while (!reply.endsWith("\n\n")) {
            if (!socket.waitForReadyRead(10000)) {
                std::fprintf(stderr, "no reply\n");
                std::exit(1);
            }
            reply += socket.readAll();
        }
        if (i >= warmUp)
            rUs.push_back(double(timer.nsecsElapsed()) / 1e3);
        rFigures.ReplyBytes = reply.size();
    }
}

void Summarise(std::vector<double>& rUs, Figures& rFigures)
{
    std::sort(rUs.begin(), rUs.end());
    rFigures.P50 = rUs[rUs.size() / 2];
    rFigures.P99 = rUs[(rUs.size() * 99) / 100];
}

// Answers every request (a text ending with an empty line) with a reply of
// the given size, ending the same way.
class EchoServer : public QTcpServer
{
public:
    void SetReplySize(qint64 size)
    {
        Reply = QByteArray(int(qMax<qint64>(size, 2) - 2), 'x') + "\n\n";
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* pSocket = new QTcpSocket(this);
        pSocket->setSocketDescriptor(descriptor);
        pSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(pSocket, &QTcpSocket::readyRead, pSocket, [this, pSocket] {
            Pending += pSocket->readAll();
            int end;
            while ((end = Pending.indexOf("\n\n")) >= 0) {
                Pending.remove(0, end + 2);
                pSocket->write(Reply);
            }
        });
        connect(pSocket, &QTcpSocket::disconnected, pSocket, &QObject::deleteLater);
    }

private:
    QByteArray Reply = "\n\n";
    QByteArray Pending;
};

// Runs the body in a thread of its own while the main thread's event loop
// serves the servers; returns when the body has ended.
template <typename Body>
void WhileServing(Body body)
{
    std::unique_ptr<QThread> thread(QThread::create(body));
    QObject::connect(thread.get(), &QThread::finished, QCoreApplication::instance(), &QCoreApplication::quit);
    thread->start();
    QCoreApplication::exec();
    thread->wait();
}

void Print(const char* pWhat, const Figures& rFigures, const Figures& rEcho)
{
    std::printf("  %-34s p50 %7.1f us  p99 %7.1f us  (%lld reply bytes; p99 %.2f x the echo's)\n", pWhat,
                rFigures.P50, rFigures.P99, static_cast<long long>(rFigures.ReplyBytes),
                rEcho.P99 > 0 ? rFigures.P99 / rEcho.P99 : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    OxServerObjectFactory::GetFactory();
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString oldDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    qputenv("QUENVAR_DEVICE_DIR", QFile::encodeName(dir.path()));
    QString out, err;
    QTextStream o(&out), e(&err);
    constexpr int kBoxes = 8;
    constexpr int kMostBoxes = 32;
    for (int n = 0; n < kMostBoxes; ++n) {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("PhysicalDrive%1").arg(n));
        if (SimTool::Run({"create", path, "--drives", "100G,100G,200G,200G,300G"}, o, e) != 0) {
            e.flush();
            std::fprintf(stderr, "%s", qPrintable(err));
            return 1;
        }
    }

    BenchDaemon daemon;
    if (!daemon.Open())
        return 1;
    // The counts take turns, round after round, so that each sees the same
    // load of this shared machine; every count is scanned once and then
    // read again at each turn.
    const int rounds = argc > 1 ? qMax(QByteArray(argv[1]).toInt(), 3) : 15;
    const int counts[] = {1, kBoxes, kMostBoxes};
    std::vector<double> ms[3], cpu[3];
    for (int turn = 0; turn < rounds; ++turn) {
        for (int c = 0; c < 3; ++c) {
            daemon.SetNumDevicesToScan(quint32(counts[c]));
            daemon.ScanForDevices(true, true);
            // The scan's copy, then readings that fill the caches as a
            // daemon's first ones do.
            Snapshots(daemon, 7, quint32(counts[c]));
            const SnapshotFigures f = Snapshots(daemon, 3, quint32(counts[c]));
            ms[c].push_back(f.MedianMs);
            cpu[c].push_back(f.CpuMs);
        }
    }
    const double one = Median(ms[0]);
    for (int c = 0; c < 3; ++c) {
        const double median = Median(ms[c]);
        std::printf("full snapshot of %2d box%s: %7.2f ms, CPU %6.2f ms (%.2f x one box; best turn %.2f x)\n",
                    counts[c], counts[c] == 1 ? "  " : "es", median, Median(cpu[c]), median / one,
                    *std::min_element(ms[c].begin(), ms[c].end()) / *std::min_element(ms[0].begin(), ms[0].end()));
    }
    daemon.SetNumDevicesToScan(quint32(kBoxes));
    daemon.ScanForDevices(true, true);
    Snapshots(daemon, 7, quint32(kBoxes));

    // The daemon's server and a bare echo, both served by the main thread.
    OxServer server(0, &app, QHostAddress::LocalHost);
    pServer = &server;
    EchoServer echo;
    if (!echo.listen(QHostAddress::LocalHost, 0))
        return 1;
    OxNotifyPolicyCmd policyRead;
    OxConfigCmd configRead;
    const QByteArray policyRequest = Wire(policyRead);
    const QByteArray configRequest = Wire(configRead);
    constexpr int kTrips = 2000;

    std::atomic<bool> bStop{false};
    std::atomic<int> snapshots{0};
    std::unique_ptr<QThread> monitor(QThread::create([&] {
        // A connection belongs to the thread that opens it, as the monitor's.
        std::unique_ptr<OxDatabase> pEvents = OpenEventsDatabase(QStringLiteral("bench-monitor-events"));
        while (!bStop) {
            daemon.UpdateSystemSnapshot(pEvents.get(), true);
            ++snapshots;
        }
    }));

    // Each figure is taken in slices that alternate with those of its
    // echo, so that both see the same load of this busy machine.
    const quint16 daemonPort = server.serverPort();
    const quint16 echoPort = echo.serverPort();
    auto measure = [&](const QByteArray& rRequest, int trips, Figures& rDaemonFigures, Figures& rEchoFigures) {
        constexpr int kSlices = 5;
        std::vector<double> daemonUs, echoUs;
        for (int slice = 0; slice < kSlices; ++slice) {
            WhileServing([&] { RoundTrips(daemonPort, rRequest, trips / kSlices, daemonUs, rDaemonFigures); });
            echo.SetReplySize(rDaemonFigures.ReplyBytes);
            WhileServing([&] { RoundTrips(echoPort, rRequest, trips / kSlices, echoUs, rEchoFigures); });
        }
        Summarise(daemonUs, rDaemonFigures);
        Summarise(echoUs, rEchoFigures);
    };
    Figures idlePolicy, idleConfig, echoPolicy, echoConfig, busyPolicy, busyConfig, busyEchoPolicy, busyEchoConfig;
    measure(policyRequest, kTrips, idlePolicy, echoPolicy);
    measure(configRequest, kTrips, idleConfig, echoConfig);
    monitor->start();
    QElapsedTimer busy;
    busy.start();
    measure(policyRequest, kTrips, busyPolicy, busyEchoPolicy);
    measure(configRequest, kTrips, busyConfig, busyEchoConfig);
    const double busySeconds = double(busy.elapsed()) / 1000.0;
    bStop = true;
    monitor->wait();

    std::printf("client round trips on loopback, %d each:\n", kTrips);
    std::printf(" idle daemon:\n");
    Print("bare echo, policy-read sizes", echoPolicy, echoPolicy);
    Print("policy read", idlePolicy, echoPolicy);
    Print("bare echo, configuration-read sizes", echoConfig, echoConfig);
    Print("configuration read", idleConfig, echoConfig);
    std::printf(" while 8-box snapshots run back to back (%d in %.1f s):\n", snapshots.load(), busySeconds);
    Print("bare echo, policy-read sizes", busyEchoPolicy, busyEchoPolicy);
    Print("policy read", busyPolicy, busyEchoPolicy);
    Print("bare echo, configuration-read sizes", busyEchoConfig, busyEchoConfig);
    Print("configuration read", busyConfig, busyEchoConfig);
    std::printf("policy read p99 under snapshots: %.2f x the bare echo's (goal: within 2)\n",
                busyEchoPolicy.P99 > 0 ? busyPolicy.P99 / busyEchoPolicy.P99 : 0.0);
    std::printf("configuration read p99 under 8-box snapshots: %.2f x the bare echo's (goal: at most 1.5)\n",
                busyEchoConfig.P99 > 0 ? busyConfig.P99 / busyEchoConfig.P99 : 0.0);

    pServer = nullptr;
    QDir::setCurrent(oldDir);
    return 0;
}
