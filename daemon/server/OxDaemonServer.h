#ifndef OXDAEMONSERVER_H
#define OXDAEMONSERVER_H

#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "OxFailedCheckRows.h"
#include "OxPasswordChecker.h"
#include "OxPasswordClock.h"
#include "OxPasswordSource.h"
#include "OxPeerUser.h"
#include "OxPeerUserLookups.h"
#include "OxPasswordThrottle.h"
#include "OxRescanGate.h"
#include "OxServer.h"
#include "OxTrustedSources.h"

class OxDatabase;
class OxServerConnex;
class OxServerPasswordInfoCmd;
class OxServerScanDevicesCmd;
class OxSystem;

// The daemon's TCP server. Besides telling every client the outcome of each
// mail, it writes a mail that could not be delivered to the event log, so a
// failure is on record even when no client was connected to see it.
//
// It also checks the passwords that clients send: every check goes through
// CheckPassword. A check costs tens of milliseconds of hashing, which runs
// on threads of their own so that the other clients are served meanwhile;
// the answer still goes back in order on its connection (the connection
// holds its later requests back). Failed checks pause further checks from
// their source, its network, or all sources not yet trusted
// (OxPasswordThrottle): a paused check is answered at once, unhashed. A
// source that gives the right password is trusted from then on
// (OxTrustedSources), unless it is a local client whose user could not be
// told; the connection it gave it on is known-good from then on (it keeps
// its place for a newcomer), and no connection is before. When the budget
// of all untrusted sources runs out, the event log says so, and again when
// it is over, with how many checks were refused and from where; the failed
// checks are counted in rows of the event log by network and hour, so that
// an attack does not flood it (OxFailedCheckRows). Where the
// kernel's socket diagnostics are not available, the daemon says so at
// start and reads local users from the kernel's tables of TCP sockets;
// where those cannot be read either, it says that every local client is
// then one source to it. A check whose
// connection ends is dropped; one whose
// client only stops sending is still answered. While no password is set
// the built-in one is taken only from this computer.
//
// A rescan is answered with a reading that began after it was asked, and
// readings for rescans start at most once an interval (OxRescanGate): one
// that must wait for the next reading answers later, as a password check
// does.
class OxDaemonServer : public OxServer
{
    Q_OBJECT

public:
    // Hashes run on at most this many threads at once for trusted
    // sources, and as many for the others.
    static constexpr int HashThreads = 2;
    // Loopback addresses that vouch for their connections, at most.
    static constexpr int MaxLocalVouched = 16;

    // pEventsDB: the main thread's events connection (the server runs in
    // the main thread); may be null, which writes nothing.
    OxDaemonServer(quint16 uiPort, OxDatabase* pEventsDB, QObject* pParent = nullptr,
                   const QHostAddress& rAddress = QHostAddress::Any);
    ~OxDaemonServer() override;

    // Checks the password the command carries for the client on pConnex:
    // the command's answer is deferred on the connection and written once
    // the check is done, or set at once when the check is not run. Called
    // from the command's execution.
    void CheckPassword(OxServerPasswordInfoCmd* pCommand, OxServerConnex* pConnex);
    // The rescan the command asks for on pConnex: answered now with a
    // reading taken now, or deferred until the next reading for rescans.
    // The command's result (which a deferred answer does not use).
    OxCommand::ExecResult Rescan(OxServerScanDevicesCmd* pCommand, OxServerConnex* pConnex);
    // The password was changed by the client on pConnex: of the sources
    // that knew the old one, only the client's stays trusted.
    void PasswordChanged(const OxServerConnex* pConnex);
    // The client on pConnex asked to stop the daemon without having given
    // the password on that connection: the event log counts it
    // (OxFailedCheckRows).
    void StopRefused(const OxServerConnex* pConnex);

public slots:
    void EmailStatus(const QString& rServer, OxCommand::ExecResult eResult,
                     const QString& rText) override;

protected:
    // A client elsewhere whose address gave the right password before: its
    // connection goes after the guessers' when room is made, and is kept
    // only once the password is given on it. A client on this computer is
    // known only once it asks for a check, which takes a question to the
    // kernel (a slow one where its tables must be read): meanwhile a
    // loopback address from which root or a trusted user last gave the
    // right password vouches for its connections as well
    // (MaxLocalVouched addresses), until that user gives a wrong one there.
    bool IsVouchedFor(const OxServerConnex& rConnex) override;
    bool GuardsPasswords() const override { return true; }

private:
    // A check under way; only its number leaves this thread.
    struct PendingCheck
    {
        QPointer<OxServerConnex> pConnex;
        OxServerPasswordInfoCmd* pCommand;
        OxPasswordSource Source;
        QMetaObject::Connection Gone;
    };

    // A check whose source waits for the kernel's tables (OxPeerUserLookups).
    struct PendingLookup
    {
        QPointer<OxServerConnex> pConnex;
        OxServerPasswordInfoCmd* pCommand;
        QMetaObject::Connection Gone;
    };

    // Where the client on the connection checks from, trusted or not.
    OxPasswordSource SourceOf(const OxServerConnex* pConnex);
    // The same for a client at rPeer run by iUser (-1: not known).
    OxPasswordSource SourceFor(const QHostAddress& rPeer, qint64 iUser);
    // Checks the password for the source; bDeferred: the answer waits
    // already (the source was looked up first), so an answer set at once
    // is written at once.
    void Check(OxServerPasswordInfoCmd* pCommand, OxServerConnex* pConnex, const OxPasswordSource& source,
               bool bDeferred);
    // The kernel's tables told who holds a connection's far end.
    void UserTold(quint64 uiQuestion, qint64 iUser);
    void LookupGone(quint64 uiQuestion);
    // Whether the source gave the right password within the trusted
    // sources' time (the list is read from the database at its first use).
    bool IsOnTrustedList(const OxPasswordSource& rSource);
    // A local source's check ended: the list of vouching loopback
    // addresses learns of it.
    void LocalOutcome(const OxPasswordSource& rSource, bool bValid);
    // A check of the source ended as a failure (hashed, or refused for the
    // source); the event log counts it (OxFailedCheckRows).
    void Failed(const OxPasswordSource& rSource, qint64 iNow);
    void CheckDone(quint64 uiCheck, bool bValid);
    // The connection of the check has ended: a check that has not started
    // is dropped; one under way still counts when it is done.
    void ClientGone(quint64 uiCheck);
    // Writes the event rows of the overall budget's episode: its start, and
    // its end once it is over (OxFailedCheckRows).
    void ReportOverallEpisode(qint64 iNow);

    OxDatabase* pEventsDB;
    // Tells the users of local clients; where that takes the kernel's
    // tables, a password check asks them on their own thread.
    OxPeerUser PeerUsers;
    OxPeerUserLookups UserLookups;
    // The time of the password checks' pauses and turns.
    OxPasswordClock Clock;
    // Looks for the end of an episode of the overall budget while one lasts.
    QTimer EpisodeTimer;
    OxPasswordThrottle Throttle;
    OxFailedCheckRows FailedRows;
    OxTrustedSources Trusted;
    QHash<quint64, PendingCheck> Pending;
    quint64 uiNextCheck = 0;
    QHash<quint64, PendingLookup> Lookups;
    quint64 uiNextQuestion = 0;
    // Loopback addresses, in their IPv4 form where they have one, with the
    // trusted user that last gave the right password from each, the
    // latest last.
    QList<QPair<QString, qint64>> LocalVouched;
    OxRescanGate Rescans;
    // Last, so that it is gone (its hashes finished) before the rest.
    OxPasswordChecker Checker;
};

#endif
