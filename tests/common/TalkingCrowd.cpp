/*
 * Keeps a crowd of TCP clients talking to a server from a worker thread. Client i binds to
 * AddressRangeNamespace::V4(i, 1) and sends a line end on each pass, about every 100 ms. A client
 * whose connection the server closes or that fails is closed, counted in iCuts, and opened again
 * after iPause milliseconds. iEstablished counts the clients that have sent at least once since
 * their last open. The destructor sets bStop and joins the thread.
 */
#include "TalkingCrowd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "AddressRangeNamespace.h"

TalkingCrowd::TalkingCrowd(quint16 uiPort, const QHostAddress& rServer, int iCount, int iPause)
    : Thread([=]() { Run(uiPort, rServer, iCount, iPause); })
{
}

TalkingCrowd::~TalkingCrowd()
{
    bStop = true;
    Thread.join();
}

void TalkingCrowd::Run(quint16 uiPort, const QHostAddress& rServer, int iCount, int iPause)
{
    sockaddr_in server {};
    server.sin_family = AF_INET;
    server.sin_port = htons(uiPort);
    server.sin_addr.s_addr = htonl(rServer.toIPv4Address());
    std::vector<int> sockets(size_t(iCount), -1);
    std::vector<bool> established(size_t(iCount), false);
    // When each that was cut may come back.
    std::vector<std::chrono::steady_clock::time_point> back(static_cast<size_t>(iCount));
    auto open = [&](int i) {
        const int iSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(AddressRangeNamespace::V4(i, 1).toIPv4Address());
        ::bind(iSocket, reinterpret_cast<sockaddr*>(&local), sizeof local);
        ::connect(iSocket, reinterpret_cast<sockaddr*>(&server), sizeof server);
        sockets[size_t(i)] = iSocket;
        established[size_t(i)] = false;
    };
    while (!bStop) {
        for (int i = 0; i < iCount; ++i) {
            int& rSocket = sockets[size_t(i)];
            if (rSocket >= 0) {
                char byte = 0;
                const ssize_t n = ::recv(rSocket, &byte, 1, MSG_DONTWAIT);
                // recv returning 0 means the server closed the connection; EAGAIN only means there
                // was nothing to read.
                bool bCut = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                if (!bCut) {
                    const bool bSent = ::send(rSocket, "\n", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
                    // ENOTCONN is not a cut, since it comes back while the nonblocking connect is
                    // still under way.
                    bCut = !bSent && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN;
                    // Once one byte has gone out, the client stays counted until it is reopened.
                    established[size_t(i)] = established[size_t(i)] || bSent;
                }
                if (!bCut)
                    continue;
                ::close(rSocket);
                rSocket = -1;
                ++iCuts;
                back[size_t(i)] = std::chrono::steady_clock::now() + std::chrono::milliseconds(iPause);
            }
            if (std::chrono::steady_clock::now() >= back[size_t(i)])
                open(i);
        }
        iEstablished = int(std::count(established.begin(), established.end(), true));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const int iSocket : sockets)
        if (iSocket >= 0)
            ::close(iSocket);
}
