// Round trip of one command through the daemon's server (a test command
// and its answer, over TCP on 127.0.0.1) next to a bare loopback echo of the
// same request in the same run: the same blocking client times every round
// trip against both servers, each running in a thread of its own, taking
// turns. Prints p50 and p99 of both and their ratios.
// Usage: bench_roundtrip [ROUND_TRIPS]

#include "OxClientConnex.h"
#include "OxServer.h"
#include "OxTestCmd.h"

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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QByteArray Request()
{
    OxTestCmd command;
    return OxClientConnex::SentenceOf(command);
}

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
        iListening = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t iLength = sizeof address;
        if (::bind(iListening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(iListening, 1) != 0
            || ::getsockname(iListening, reinterpret_cast<sockaddr*>(&address), &iLength) != 0) {
            std::perror("echo");
            std::exit(1);
        }
        uiPort = ntohs(address.sin_port);
        Thread = std::thread([this]() {
            const int iPeer = ::accept(iListening, nullptr, nullptr);
            const int iOne = 1;
            ::setsockopt(iPeer, IPPROTO_TCP, TCP_NODELAY, &iOne, sizeof iOne);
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

// A plain blocking client: writes the request, reads until the answer's
// empty line.
class Client
{
public:
    explicit Client(quint16 uiPort)
    {
        iSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        const int iOne = 1;
        ::setsockopt(iSocket, IPPROTO_TCP, TCP_NODELAY, &iOne, sizeof iOne);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(uiPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(iSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::perror("connect");
            std::exit(1);
        }
    }
    ~Client() { ::close(iSocket); }

    // One round trip in microseconds.
    double RoundTrip(const QByteArray& rRequest)
    {
        const auto start = std::chrono::steady_clock::now();
        if (::send(iSocket, rRequest.constData(), size_t(rRequest.size()), 0) != rRequest.size()) {
            std::perror("send");
            std::exit(1);
        }
        char buffer[4096];
        char cLast = 0, cBeforeLast = 0;
        for (;;) {
            const ssize_t n = ::recv(iSocket, buffer, sizeof buffer, 0);
            if (n <= 0) {
                std::fprintf(stderr, "the server closed the connection\n");
                std::exit(1);
            }
            if (n >= 2) {
                cBeforeLast = buffer[n - 2];
                cLast = buffer[n - 1];
            } else {
                cBeforeLast = cLast;
                cLast = buffer[0];
            }
            if (cBeforeLast == '\n' && cLast == '\n')
                break;
        }
        const auto end = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::micro>(end - start).count();
    }

private:
    int iSocket = -1;
};

double Percentile(std::vector<double> samples, double dFraction)
{
    std::sort(samples.begin(), samples.end());
    const size_t i = std::min(samples.size() - 1, size_t(dFraction * double(samples.size())));
    return samples[i];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int iTotal = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
    const QByteArray request = Request();

    EchoThread echoThread;
    ServerThread serverThread;
    std::vector<double> echoTimes, serverTimes;
    {
        // The clients close before the servers go (the echo ends with its
        // client).
        Client echo(echoThread.Port());
        Client server(serverThread.Port());
        for (int i = 0; i < 500; ++i) {
            echo.RoundTrip(request);
            server.RoundTrip(request);
        }
        // One after the other, so that whatever else the machine does
        // weighs on both alike.
        for (int i = 0; i < iTotal; ++i) {
            echoTimes.push_back(echo.RoundTrip(request));
            serverTimes.push_back(server.RoundTrip(request));
        }
    }

    const double dEcho50 = Percentile(echoTimes, 0.50), dEcho99 = Percentile(echoTimes, 0.99);
    const double dServer50 = Percentile(serverTimes, 0.50), dServer99 = Percentile(serverTimes, 0.99);
    std::printf("round trips: %d each, request %lld bytes\n", int(serverTimes.size()),
                static_cast<long long>(request.size()));
    std::printf("bare loopback echo: p50 %.1f us, p99 %.1f us\n", dEcho50, dEcho99);
    std::printf("command through the server: p50 %.1f us, p99 %.1f us\n", dServer50, dServer99);
    std::printf("ratio (server / echo): p50 %.2f, p99 %.2f\n", dServer50 / dEcho50,
                dServer99 / dEcho99);
    return 0;
}
