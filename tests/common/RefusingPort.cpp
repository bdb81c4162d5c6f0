/*
 * Binds a loopback TCP socket to a port the kernel picks and never calls listen, so connections to
 * that port are refused while the object lives. The destructor closes the socket.
 */
#include "RefusingPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

RefusingPort::RefusingPort()
{
    iSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (iSocket < 0)
        return;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    // With port 0, getsockname reads back the port the kernel chose; on any failure uiPort stays
    // 0.
    if (::bind(iSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::getsockname(iSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    uiPort = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    if (iSocket >= 0)
        ::close(iSocket);
}
