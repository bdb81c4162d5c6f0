#include "BenchLoopback.h"

#include "OxClientConnex.h"
#include "OxTestCmd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void NoDelay(int iSocket)
{
    const int iOne = 1;
    ::setsockopt(iSocket, IPPROTO_TCP, TCP_NODELAY, &iOne, sizeof iOne);
}

} // namespace

QByteArray BenchLoopback::TestRequest()
{
    OxTestCmd command;
    return OxClientConnex::SentenceOf(command);
}

int BenchLoopback::Connect(quint16 uiPort, quint32 uiFrom)
{
    const int iSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    NoDelay(iSocket);
    if (uiFrom != 0) {
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(uiFrom);
        if (::bind(iSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            std::perror("bind");
            std::exit(1);
        }
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uiPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(iSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    return iSocket;
}

int BenchLoopback::Listen(quint16& ruiPort)
{
    const int iListening = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero from value-initialisation, so bind takes a free one and getsockname
    // reads it back.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t iLength = sizeof address;
    if (::bind(iListening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(iListening, 1) != 0
        || ::getsockname(iListening, reinterpret_cast<sockaddr*>(&address), &iLength) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    ruiPort = ntohs(address.sin_port);
    return iListening;
}

int BenchLoopback::Accept(int iListening)
{
    const int iPeer = ::accept(iListening, nullptr, nullptr);
    NoDelay(iPeer);
    return iPeer;
}

double BenchLoopback::Percentile(std::vector<double> samples, double dFraction)
{
    std::sort(samples.begin(), samples.end());
    // The index is the fraction times the count, capped at the last sample. With 300 samples, 0.99
    // gives 297 and 0.50 gives 150; 1.0 would give 300 and is capped to 299.
    const size_t i = std::min(samples.size() - 1, size_t(dFraction * double(samples.size())));
    return samples[i];
}
