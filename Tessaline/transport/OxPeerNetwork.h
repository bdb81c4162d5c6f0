#ifndef OXPEERNETWORK_H
#define OXPEERNETWORK_H

#include <QHostAddress>
#include <QPair>

// What counts as one network of peers, for every rule that limits a peer by
// where it comes from (the password checks' pauses, the server's caps on
// connections): an IPv4 /24, an IPv6 /64. A link-local address is a network
// of its own, since every host of a link shares fe80::/64.
class OxPeerNetwork
{
public:
    static QHostAddress NetworkOf(const QHostAddress& rAddress);
    // The wide network around a peer, an IPv4 /16 (an IPv4 address written
    // as IPv6 too) or an IPv6 /48, with its prefix length: a guesser
    // rotating through the narrow networks of one wide one stays inside it.
    static QPair<QHostAddress, int> WideNetworkOf(const QHostAddress& rAddress);
};

#endif
