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
//   A local client whose user the kernel cannot tell is "a user of this
//   computer" of its own, never root.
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
    bool IsTrusted() const { return bTrusted; }
    void SetTrusted(bool bValue) { bTrusted = bValue; }

    // What the source is known by in the records of failures and in the
    // list of trusted sources: the address ("10.1.2.3", "fd11::1"), or
    // "uid:N" for a local user ("uid:?" when unknown).
    QString Key() const;
    // The key of the network whose line applies; empty for a local user,
    // which has no network of its own.
    QString NetworkKey() const;
    // For the event log: the address, and the user for a local client.
    QString Describe() const;

private:
    QHostAddress Address;
    qint64 iUser = -1;
    bool bLocal = false;
    bool bTrusted = false;
};

#endif
