#include "OxPeerUser.h"

#include <cerrno>
#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The address in the form the kernel's table holds it: an IPv4 address
// given in IPv6 form turned back into IPv4.
bool Fill(const QHostAddress& rAddress, int iFamily, quint32* pWords)
{
    bool bIPv4 = false;
    const quint32 uiIPv4 = rAddress.toIPv4Address(&bIPv4);
    if (iFamily == AF_INET) {
        if (!bIPv4)
            return false;
        pWords[0] = htonl(uiIPv4);
        return true;
    }
    const Q_IPV6ADDR bytes = rAddress.toIPv6Address();
    std::memcpy(pWords, bytes.c, 16);
    return true;
}

// An address as the kernel's answer gives it, in the answer's family.
QHostAddress AddressOf(quint8 uiFamily, const quint32* pWords)
{
    if (uiFamily == AF_INET)
        return QHostAddress(ntohl(pWords[0]));
    return QHostAddress(reinterpret_cast<const quint8*>(pWords));
}

// Closes the descriptor when it goes.
struct Descriptor
{
    int iFd;
    ~Descriptor()
    {
        if (iFd >= 0)
            ::close(iFd);
    }
};

} // namespace

OxPeerUser::OxPeerUser(const QString& rTablesDir)
    : Tables(rTablesDir),
      eWay(HasSocketDiagnostics() ? SocketDiagnostics : Tables.IsReadable() ? TcpTables : NoWay)
{
}

qint64 OxPeerUser::Of(const QHostAddress& rPeer, quint16 uiPeerPort, const QHostAddress& rLocal,
                      quint16 uiLocalPort) const
{
    switch (eWay) {
    case SocketDiagnostics: return FromSocketDiagnostics(rPeer, uiPeerPort, rLocal, uiLocalPort);
    // The peer's own socket: its end is the peer's address, its far end
    // this one.
    case TcpTables: return Tables.OwnerOf(rPeer, uiPeerPort, rLocal, uiLocalPort);
    case NoWay: break;
    }
    return -1;
}

bool OxPeerUser::HasSocketDiagnostics()
{
    const Descriptor socket{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    return socket.iFd >= 0;
}

qint64 OxPeerUser::FromSocketDiagnostics(const QHostAddress& rPeer, quint16 uiPeerPort, const QHostAddress& rLocal,
                                         quint16 uiLocalPort)
{
    bool bIPv4 = false;
    rPeer.toIPv4Address(&bIPv4);
    const int iFamily = bIPv4 ? AF_INET : AF_INET6;
    struct
    {
        nlmsghdr Header;
        inet_diag_req_v2 Request;
    } message {};
    message.Header.nlmsg_len = sizeof message;
    message.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.Header.nlmsg_flags = NLM_F_REQUEST;
    message.Header.nlmsg_seq = 1;
    message.Request.sdiag_family = quint8(iFamily);
    message.Request.sdiag_protocol = IPPROTO_TCP;
    message.Request.idiag_states = ~0u;
    // The peer's socket: its own end is the peer's address, its far end
    // this one.
    message.Request.id.idiag_sport = htons(uiPeerPort);
    message.Request.id.idiag_dport = htons(uiLocalPort);
    message.Request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.Request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (!Fill(rPeer, iFamily, message.Request.id.idiag_src) || !Fill(rLocal, iFamily, message.Request.id.idiag_dst))
        return -1;

    const Descriptor socket{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (socket.iFd < 0)
        return -1;
    // The kernel answers at once; this only keeps a wedged answer from
    // holding the serving thread.
    const timeval limit{0, 200000};
    ::setsockopt(socket.iFd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.iFd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel)
        != ssize_t(sizeof message))
        return -1;

    alignas(nlmsghdr) char buffer[4096];
    ssize_t iLength = 0;
    do {
        iLength = ::recv(socket.iFd, buffer, sizeof buffer, 0);
    } while (iLength < 0 && errno == EINTR);
    if (iLength <= 0)
        return -1;
    for (auto* pHeader = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(pHeader, quint32(iLength));
         pHeader = NLMSG_NEXT(pHeader, iLength)) {
        if (pHeader->nlmsg_type != SOCK_DIAG_BY_FAMILY
            || pHeader->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return -1;
        const auto* pAnswer = static_cast<const inet_diag_msg*>(NLMSG_DATA(pHeader));
        // A peer that reached an IPv4 address through an IPv6 socket is
        // found by its IPv4 form but answered in its IPv6 (mapped) form: the
        // addresses are compared as addresses, whatever form each is in.
        const auto same = [](const QHostAddress& rA, const QHostAddress& rB) {
            return rA.isEqual(rB, QHostAddress::ConvertV4MappedToIPv4);
        };
        if (pAnswer->id.idiag_sport != message.Request.id.idiag_sport
            || pAnswer->id.idiag_dport != message.Request.id.idiag_dport
            || !same(AddressOf(pAnswer->idiag_family, pAnswer->id.idiag_src), rPeer)
            || !same(AddressOf(pAnswer->idiag_family, pAnswer->id.idiag_dst), rLocal))
            return -1;
        // Without an inode the socket belongs to no process any more, and
        // the owner the kernel gives is not the one that made it.
        if (pAnswer->idiag_inode == 0)
            return -1;
        return qint64(pAnswer->idiag_uid);
    }
    return -1;
}
