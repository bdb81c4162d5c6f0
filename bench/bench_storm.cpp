// A cheap request's round trip while a drive flaps, next to a bare echo in
// the same run: the real daemon on a simulated box pushes a new snapshot to
// every client at each change while one client keeps asking it a test
// command; the same client asks a bare loopback echo that is sent pushes of
// the same size at the same moments. Without TCP_NODELAY an answer that
// follows a push waits for the client's delayed acknowledgement (tens of
// milliseconds). Prints p50 and p99 of both and their ratios (goal: the
// daemon's p99 at most twice the echo's).
//
// Then, in the same run, a bystander's configuration read alone and beside
// a rescan flood (SCANNERS clients on other addresses, each asking for a
// rescan again as soon as its answer is in): p50 and p99 of both, their
// ratio (goal: p99 beside the flood within 50 ms), and how many rescans
// the flood asked for against how many reached the boxes (the event log's
// "Device ... found" rows; goal: one reading at once, then at most one
// every 2 s).
// Usage: bench_storm [ROUND_TRIPS [SCANNERS]]

#include "BenchClient.h"
#include "BenchLoopback.h"
#include "DaemonFixture.h"
#include "DriveFlapper.h"
#include "HardwareInterface.h"
#include "OxBox.h"
#include "OxClientConnex.h"
#include "OxConfigCmd.h"
#include "OxPolicy.h"
#include "OxScanDevicesCmd.h"
#include "OxTestCmd.h"
#include "SimTool.h"

#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How the answer to the test command and a push (a new configuration) end.
const QByteArray AnswerEnd = "</OxTestCmd>\n\n";
const QByteArray PushEnd = "</OxConfigCmd>\n\n";

// A text of the size that ends as rEnd.
QByteArray Filler(qsizetype iSize, const QByteArray& rEnd)
{
    return QByteArray(qMax<qsizetype>(0, iSize - rEnd.size()), 'x') + rEnd;
}

// The bare echo: answers every request with a text as long as the daemon's
// answer, and sends a push whenever the storm asks for one, from one thread
// with blocking calls and nothing else. Its socket has TCP_NODELAY.
class EchoServer
{
public:
    explicit EchoServer(qsizetype iAnswerSize)
        : Answer(Filler(iAnswerSize, AnswerEnd))
    {
        iListening = BenchLoopback::Listen(uiPort);
        if (::pipe(iWake) != 0) {
            std::perror("echo");
            std::exit(1);
        }
        Thread = std::thread([this]() { Serve(); });
    }
    ~EchoServer()
    {
        Thread.join();
        ::close(iListening);
        ::close(iWake[0]);
        ::close(iWake[1]);
    }
    quint16 Port() const { return uiPort; }
    // A push of this many bytes goes out now.
    void Push(qsizetype iBytes)
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Pushes.push_back(Filler(iBytes, PushEnd));
        }
        const char c = 1;
        (void)!::write(iWake[1], &c, 1);
    }

private:
    void Serve()
    {
        const int iPeer = BenchLoopback::Accept(iListening);
        QByteArray received;
        char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{iPeer, POLLIN, 0}, {iWake[0], POLLIN, 0}};
            ::poll(fds, 2, -1);
            if (fds[1].revents & POLLIN) {
                char c;
                (void)!::read(iWake[0], &c, 1);
                std::vector<QByteArray> pushes;
                {
                    std::lock_guard<std::mutex> lock(Mutex);
                    pushes.swap(Pushes);
                }
                for (const QByteArray& rPush : pushes)
                    ::send(iPeer, rPush.constData(), size_t(rPush.size()), MSG_NOSIGNAL);
            }
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = ::recv(iPeer, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                received.append(buffer, n);
                qsizetype iEnd;
                while ((iEnd = received.indexOf("\n\n")) >= 0) {
                    received.remove(0, iEnd + 2);
                    ::send(iPeer, Answer.constData(), size_t(Answer.size()), MSG_NOSIGNAL);
                }
            }
        }
        ::close(iPeer);
    }

    QByteArray Answer;
    int iListening = -1;
    int iWake[2] = {-1, -1};
    quint16 uiPort = 0;
    std::mutex Mutex;
    std::vector<QByteArray> Pushes;
    std::thread Thread;
};

// The event log's rows of boxes found by a rescan.
int FoundRows(const DaemonFixture& rDaemon)
{
    const QStringList rows = rDaemon.EventMessages();
    return int(std::count_if(rows.cbegin(), rows.cend(),
                             [](const QString& rRow) { return rRow.startsWith(QStringLiteral("Device ")); }));
}

// The bystander's configuration reads beside iScanners clients that ask
// for rescans without pause.
void RescanFlood(DaemonFixture& rDaemon, int iScanners, int iRoundTrips)
{
    OxConfigCmd read;
    const QByteArray readRequest = OxClientConnex::SentenceOf(read);
    const QByteArray readEnd = "</OxConfigCmd>\n\n";
    OxScanDevicesCmd rescan;
    const QByteArray rescanRequest = OxClientConnex::SentenceOf(rescan);
    const QByteArray rescanEnd = "</OxScanDevicesCmd>\n\n";

    BenchClient bystander(rDaemon.Port());
    std::vector<double> alone, beside;
    for (int i = 0; i < iRoundTrips; ++i)
        alone.push_back(bystander.RoundTrip(readRequest, readEnd));

    const int iRowsBefore = FoundRows(rDaemon);
    std::atomic<bool> bStop {false};
    std::atomic<int> iRescans {0};
    // One after the other, each answered once before the next knocks, so
    // that every scanner is in before the flood starts. A test command, not
    // a rescan: rescans asked for one after the other wait for a reading
    // each.
    const QByteArray testRequest = BenchLoopback::TestRequest();
    std::vector<std::unique_ptr<BenchClient>> clients;
    for (int i = 0; i < iScanners; ++i) {
        // Fourteen clients to an address and four addresses to a network
        // (127.0.1.10 and up), within what each may hold.
        const quint32 uiFrom = (127u << 24) | (quint32(1 + i / 56) << 8) | quint32(10 + (i / 14) % 4);
        clients.push_back(std::make_unique<BenchClient>(rDaemon.Port(), QByteArray(), uiFrom));
        clients.back()->RoundTrip(testRequest, AnswerEnd);
    }
    std::vector<std::thread> scanners;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& pClient : clients) {
        scanners.emplace_back([&, pScanner = pClient.get()]() {
            while (!bStop) {
                pScanner->RoundTrip(rescanRequest, rescanEnd);
                ++iRescans;
            }
        });
    }
    for (int i = 0; i < iRoundTrips; ++i)
        beside.push_back(bystander.RoundTrip(readRequest, readEnd));
    bStop = true;
    for (std::thread& rThread : scanners)
        rThread.join();
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int iRows = FoundRows(rDaemon) - iRowsBefore;

    const double dAlone50 = BenchLoopback::Percentile(alone, 0.50);
    const double dAlone99 = BenchLoopback::Percentile(alone, 0.99);
    const double dBeside50 = BenchLoopback::Percentile(beside, 0.50);
    const double dBeside99 = BenchLoopback::Percentile(beside, 0.99);
    // The first rescan reads at once, every later reading 2 s after the one
    // before.
    const int iAllowed = 1 + int(dSeconds / 2.0);
    std::printf("rescan flood: %d clients asked for %d rescans in %.1f s; %d reached the boxes "
                "(rows of boxes found; goal: at most %d, one at once and then one every 2 s)\n",
                iScanners, int(iRescans), dSeconds, iRows, iAllowed);
    std::printf("configuration read alone:        p50 %8.1f us   p99 %8.1f us\n", dAlone50, dAlone99);
    std::printf("configuration read beside flood: p50 %8.1f us   p99 %8.1f us\n", dBeside50, dBeside99);
    std::printf("ratio beside/alone:  p50 %8.2f      p99 %8.2f   (goal: p99 beside <= 50000 us)\n",
                dBeside50 / dAlone50, dBeside99 / dAlone99);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int iTotal = argc > 1 ? std::max(100, std::atoi(argv[1])) : 3000;
    const int iScanners = argc > 2 ? std::max(1, std::atoi(argv[2])) : 224;
    const QByteArray request = BenchLoopback::TestRequest();

    DaemonFixture daemon;
    const QString box = daemon.Boxes().Path(0);
    // A box with mirrored volumes, so that every pulled or returned drive
    // changes what the daemon reports.
    bool bBox = daemon.Boxes().Create(0, {QStringLiteral("--drives"), QStringLiteral("10G,10G,-,-,-")});
    if (bBox) {
        HardwareInterface hw;
        std::unique_ptr<OxBox> pBox(hw.Open(0, false) ? hw.GetBoxInfo() : nullptr);
        OxPolicy policy;
        QString message;
        bBox = pBox && policy.CreateConfiguration(pBox.get(), OxPolicy::VolumeSafe, message)
            && hw.WriteConfiguration(pBox.get(), false);
    }
    if (!bBox
        || !daemon.Start({QStringLiteral("-polling-time"), QStringLiteral("50"),
                          QStringLiteral("-num-skip-cycles"), QStringLiteral("0"),
                          QStringLiteral("-num-devices-to-scan"), QStringLiteral("2")})) {
        std::fprintf(stderr, "bench_storm: the daemon did not start\n");
        return 1;
    }

    BenchClient toDaemon(daemon.Port(), PushEnd);
    // The echo's answer is as long as the daemon's.
    qsizetype iAnswerSize = 0;
    {
        OxTestCmd answer;
        answer.ServerSideExecute(nullptr);
        iAnswerSize = OxClientConnex::SentenceOf(answer).size();
    }
    EchoServer echo(iAnswerSize);
    std::vector<double> echoTimes, daemonTimes;
    int iFlaps = 0;
    {
        BenchClient toEcho(echo.Port(), PushEnd);
        for (int i = 0; i < 200; ++i) {
            toEcho.RoundTrip(request, AnswerEnd);
            toDaemon.RoundTrip(request, AnswerEnd);
        }
        // The storm: a drive of the box is pulled and put back again and
        // again; each change reaches the daemon's clients as a push, and
        // the echo's client gets a push of the same size at once.
        std::atomic<qsizetype> iPushSize {16 * 1024};
        auto pStorm = std::make_unique<DriveFlapper>(box, 150, [&]() { echo.Push(iPushSize); });
        // One after the other, so that the storm weighs on both alike.
        for (int i = 0; i < iTotal; ++i) {
            daemonTimes.push_back(toDaemon.RoundTrip(request, AnswerEnd));
            if (toDaemon.LastPushSize() > 0)
                iPushSize = toDaemon.LastPushSize();
            echoTimes.push_back(toEcho.RoundTrip(request, AnswerEnd));
            std::this_thread::sleep_for(std::chrono::microseconds(500 + (i * 397) % 1500));
        }
        iFlaps = pStorm->Flaps();
        pStorm.reset();
        std::printf("storm: %d drive changes, %d pushes of about %lld bytes to the daemon's "
                    "client\n",
                    int(iFlaps), toDaemon.Pushes(), static_cast<long long>(toDaemon.LastPushSize()));
    }
    const double dEcho50 = BenchLoopback::Percentile(echoTimes, 0.50);
    const double dEcho99 = BenchLoopback::Percentile(echoTimes, 0.99);
    const double dDaemon50 = BenchLoopback::Percentile(daemonTimes, 0.50);
    const double dDaemon99 = BenchLoopback::Percentile(daemonTimes, 0.99);
    std::printf("bare echo:          p50 %8.1f us   p99 %8.1f us\n", dEcho50, dEcho99);
    std::printf("daemon test command: p50 %8.1f us   p99 %8.1f us\n", dDaemon50, dDaemon99);
    std::printf("ratio daemon/echo:  p50 %8.2f      p99 %8.2f   (goal: p99 <= 2)\n",
                dDaemon50 / dEcho50, dDaemon99 / dEcho99);
    RescanFlood(daemon, iScanners, 300);
    daemon.Stop();
    return 0;
}
