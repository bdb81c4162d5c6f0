#include "ConnectionFlood.h"

#include <QElapsedTimer>

#include <chrono>
#include <deque>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "AddressRangeNamespace.h"

ConnectionFlood::ConnectionFlood(quint16 uiPort, const QHostAddress& rServer, int iPerSecond, int iLifetime)
    : Thread([=]() { Run(uiPort, rServer, iPerSecond, iLifetime); })
{
}

ConnectionFlood::~ConnectionFlood()
{
    bStop = true;
    Thread.join();
}

void ConnectionFlood::Run(quint16 uiPort, const QHostAddress& rServer, int iPerSecond, int iLifetime)
{
    sockaddr_in server {};
    server.sin_family = AF_INET;
    server.sin_port = htons(uiPort);
    server.sin_addr.s_addr = htonl(rServer.toIPv4Address());
    std::deque<std::pair<qint64, int>> open;
    QElapsedTimer clock;
    clock.start();
    int n = 0;
    while (!bStop) {
        const qint64 iNow = clock.elapsed();
        // Networks 20000 and up, host by host: an address never used twice.
        for (; n < iNow * iPerSecond / 1000; ++n) {
            const int iSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (iSocket < 0)
                break;
            sockaddr_in local {};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(AddressRangeNamespace::V4(20000 + n / 250, 1 + n % 250).toIPv4Address());
            ::bind(iSocket, reinterpret_cast<sockaddr*>(&local), sizeof local);
            ::connect(iSocket, reinterpret_cast<sockaddr*>(&server), sizeof server);
            open.emplace_back(iNow, iSocket);
            ++iOpened;
        }
        while (!open.empty() && open.front().first + iLifetime <= iNow) {
            ::close(open.front().second);
            open.pop_front();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (const auto& rOpen : open)
        ::close(rOpen.second);
}
