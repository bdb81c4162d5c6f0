#ifndef OXPEERNETWORK_H
#define OXPEERNETWORK_H

#include <QHostAddress>

// What counts as one network of peers, for every rule that limits a peer by
// where it comes from (the password checks' pauses, the server's caps on
// connections): an IPv4 /24, an IPv6 /64. A link-local address is a network
// of its own, since every host of a link shares fe80::/64.
class OxPeerNetwork
{
public:
    static QHostAddress NetworkOf(const QHostAddress& rAddress);
};

#endif
