#include "OxPeerNetwork.h"

QHostAddress OxPeerNetwork::NetworkOf(const QHostAddress& rAddress)
{
    if (rAddress.protocol() == QAbstractSocket::IPv4Protocol)
        return QHostAddress(rAddress.toIPv4Address() & 0xFFFFFF00u);
    if (rAddress.protocol() != QAbstractSocket::IPv6Protocol || rAddress.isLinkLocal())
        return rAddress;
    Q_IPV6ADDR bytes = rAddress.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes);
}
