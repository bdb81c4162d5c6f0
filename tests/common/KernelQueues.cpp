/*
 * Queries the kernel through the socket's descriptor: SIOCOUTQ for bytes not yet sent or
 * acknowledged, FIONREAD for bytes not yet read, and TCP_INFO for total retransmissions. Each
 * gives -1 when the socket has no descriptor or the call fails.
 */
#include "KernelQueues.h"

#include <QAbstractSocket>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>

namespace {

qint64 Ask(const QAbstractSocket& rSocket, unsigned long ulRequest)
{
    // An int, the size these two ioctls write their count into.
    int n = 0;
    if (rSocket.socketDescriptor() < 0 || ::ioctl(int(rSocket.socketDescriptor()), ulRequest, &n) != 0)
        return -1;
    return n;
}

} // namespace

qint64 KernelUnsent(const QAbstractSocket& rSocket)
{
    return Ask(rSocket, SIOCOUTQ);
}

qint64 KernelUnread(const QAbstractSocket& rSocket)
{
    return Ask(rSocket, FIONREAD);
}

qint64 KernelRetransmissions(const QAbstractSocket& rSocket)
{
    tcp_info info {};
    socklen_t length = sizeof info;
    if (rSocket.socketDescriptor() < 0
        || ::getsockopt(int(rSocket.socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return -1;
    return info.tcpi_total_retrans;
}
