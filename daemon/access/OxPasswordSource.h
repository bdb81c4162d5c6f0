#ifndef OXPASSWORDSOURCE_H
#define OXPASSWORDSOURCE_H

#include <QHostAddress>
#include <QString>

// Where a password check comes from, as the rules that slow down guessing
// tell sources apart:
//
// - a client elsewhere is its address (and the address's network,
//   OxPeerNetwork);
// - a client on this computer (a loopback address) is the user that runs
//   it, whatever loopback address it took: every user of this computer can
//   take any of them, so the address says nothing about who is knocking.
//   Every local client whose user cannot be told (OxPeerUser: a connection
//   already gone, or a computer where the kernel cannot be asked at all)
//   is one source together, "a user of this computer", as one source
//   elsewhere would be: never root, never trusted, and spending the budget
//   of all untrusted sources.
//
// A source is trusted once it has given the right password (OxTrustedSources);
// root on this computer is the administrator and trusted always.
class OxPasswordSource
{
public:
    // iUser: for a loopback peer, the user id at its end, -1 when unknown;
    // not looked at otherwise.
    static OxPasswordSource Of(const QHostAddress& rPeer, qint64 iUser);

    QHostAddress GetAddress() const { return Address; }
    bool IsLocal() const { return bLocal; }
    // The local user, -1 for a client elsewhere or a user not known.
    qint64 GetUser() const { return iUser; }
    // Root on this computer.
    bool IsAdministrator() const { return bLocal && iUser == 0; }
    // Whether the source is somebody the list of trusted sources can name:
    // an address elsewhere, or a local user the kernel told.
    bool CanBeTrusted() const { return !bLocal || iUser >= 0; }
    bool IsTrusted() const { return bTrusted; }
    void SetTrusted(bool bValue) { bTrusted = bValue && CanBeTrusted(); }
    // Whether the checks of the source spend the budget that all sources
    // not yet trusted share.
    bool SpendsOverallBudget() const { return !bTrusted; }

    // What the source is known by in the records of failures and in the
    // list of trusted sources: the address ("10.1.2.3", "fd11::1"), or
    // "uid:N" for a local user ("uid:?" when unknown).
    QString Key() const;
    // The key of the network whose line applies; empty for a local client,
    // which has no network of its own.
    QString NetworkKey() const;
    // The share of the overall budget the source waits in: the wide network
    // of an address elsewhere (OxPeerNetwork::WideNetworkOf), the user on
    // this computer. A guesser rotating through the narrow networks of one
    // wide one waits in one share beside everybody else.
    QString ShareKey() const;
    // For the event log: the address, and the user for a local client.
    QString Describe() const;
    // For the event log: the share, as "10.5.0.0/16", "fd11::/48", or as
    // Describe for a local client.
    QString DescribeShare() const;

    // Whether a key of the trusted list names somebody: an address, or a
    // local user the kernel told ("uid:?" names nobody).
    static bool IsTrustableKey(const QString& rKey);

private:
    QHostAddress Address;
    qint64 iUser = -1;
    bool bLocal = false;
    bool bTrusted = false;
};

#endif
