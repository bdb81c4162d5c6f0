// Round trip of one command through the daemon's server (a test command
// and its answer, over TCP on 127.0.0.1) next to a bare loopback echo of the
// same request in the same run: the same blocking client times every round
// trip against both servers, each running in a thread of its own, taking
// turns. Prints p50 and p99 of both and their ratios.
// Usage: bench_roundtrip [ROUND_TRIPS]

#include "BenchClient.h"
#include "BenchLoopback.h"
#include "OxServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// How the request and its answer end.
const QByteArray AnswerEnd = "</OxTestCmd>\n\n";

// The daemon's server in a thread of its own with its own event loop.
class ServerThread
{
public:
    ServerThread()
    {
        pThread.reset(QThread::create([this]() {
            OxServer server(0, nullptr, QHostAddress::LocalHost);
            uiPort = server.serverPort();
            bReady = true;
            // QThread::quit ends every event loop of the thread.
            QEventLoop loop;
            loop.exec();
        }));
        pThread->start();
        while (!bReady)
            QThread::msleep(1);
    }
    ~ServerThread()
    {
        pThread->quit();
        pThread->wait();
    }
    quint16 Port() const { return uiPort; }

private:
    std::unique_ptr<QThread> pThread;
    std::atomic<bool> bReady { false };
    std::atomic<quint16> uiPort { 0 };
};

// The bare loopback echo: a thread that sends back every byte it gets,
// with blocking calls and nothing else.
class EchoThread
{
public:
    EchoThread()
    {
        iListening = BenchLoopback::Listen(uiPort);
        Thread = std::thread([this]() {
            const int iPeer = BenchLoopback::Accept(iListening);
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(iPeer, buffer, sizeof buffer, 0)) > 0)
                ::send(iPeer, buffer, size_t(n), MSG_NOSIGNAL);
            ::close(iPeer);
        });
    }
    // The client closes first, which ends the thread.
    ~EchoThread()
    {
        Thread.join();
        ::close(iListening);
    }
    quint16 Port() const { return uiPort; }

private:
    int iListening = -1;
    quint16 uiPort = 0;
    std::thread Thread;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int iTotal = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
    const QByteArray request = BenchLoopback::TestRequest();

    EchoThread echoThread;
    ServerThread serverThread;
    std::vector<double> echoTimes, serverTimes;
    {
        // The clients close before the servers go (the echo ends with its
        // client).
        BenchClient echo(echoThread.Port());
        BenchClient server(serverThread.Port());
        for (int i = 0; i < 500; ++i) {
            echo.RoundTrip(request, AnswerEnd);
            server.RoundTrip(request, AnswerEnd);
        }
        // One after the other, so that whatever else the machine does
        // weighs on both alike.
        for (int i = 0; i < iTotal; ++i) {
            echoTimes.push_back(echo.RoundTrip(request, AnswerEnd));
            serverTimes.push_back(server.RoundTrip(request, AnswerEnd));
        }
    }

    const double dEcho50 = BenchLoopback::Percentile(echoTimes, 0.50);
    const double dEcho99 = BenchLoopback::Percentile(echoTimes, 0.99);
    const double dServer50 = BenchLoopback::Percentile(serverTimes, 0.50);
    const double dServer99 = BenchLoopback::Percentile(serverTimes, 0.99);
    std::printf("round trips: %d each, request %lld bytes\n", int(serverTimes.size()),
                static_cast<long long>(request.size()));
    std::printf("bare loopback echo: p50 %.1f us, p99 %.1f us\n", dEcho50, dEcho99);
    std::printf("command through the server: p50 %.1f us, p99 %.1f us\n", dServer50, dServer99);
    std::printf("ratio (server / echo): p50 %.2f, p99 %.2f\n", dServer50 / dEcho50,
                dServer99 / dEcho99);
    return 0;
}
