/*
 * Maps a peer address to the network it is counted under by zeroing host bits. The narrow network
 * clears the last IPv4 byte or the last eight IPv6 bytes, and the wide one the last two or ten.
 */
#include "OxPeerNetwork.h"

QHostAddress OxPeerNetwork::NetworkOf(const QHostAddress& rAddress)
{
    if (rAddress.protocol() == QAbstractSocket::IPv4Protocol)
        return QHostAddress(rAddress.toIPv4Address() & 0xFFFFFF00u);
    // Non-IP addresses and link-local ones come back unchanged.
    if (rAddress.protocol() != QAbstractSocket::IPv6Protocol || rAddress.isLinkLocal())
        return rAddress;
    Q_IPV6ADDR bytes = rAddress.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes);
}

QPair<QHostAddress, int> OxPeerNetwork::WideNetworkOf(const QHostAddress& rAddress)
{
    bool bIPv4 = false;
    // An IPv4 address written as IPv6 also converts here.
    const quint32 uiIPv4 = rAddress.toIPv4Address(&bIPv4);
    if (bIPv4)
        return qMakePair(QHostAddress(uiIPv4 & 0xFFFF0000u), 16);
    Q_IPV6ADDR bytes = rAddress.toIPv6Address();
    for (int i = 6; i < 16; ++i)
        bytes[i] = 0;
    return qMakePair(QHostAddress(bytes), 48);
}
