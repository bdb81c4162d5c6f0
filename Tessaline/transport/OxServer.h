#ifndef OXSERVER_H
#define OXSERVER_H

#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>
#include <QTcpServer>

#include <memory>
#include <mutex>

#include "OxCommand.h"
#include "OxConnexBudget.h"

class OxAcceptor;
class OxServerConnex;
class OxServerTurns;
class OxEmailEvent;

// The daemon's TCP server: one OxServerConnex per client, texts to every
// client, and the main thread's receiving point for the events that other
// threads post (a text for every client, an e-mail to send).
//
// It serves on within fixed bounds whatever its clients do: one memory
// budget for all connections together, a limit on simultaneous connections,
// far lower ones per address and per network (OxPeerNetwork: an IPv4 /24,
// an IPv6 /64, where one host may hold any number of addresses), a time
// limit for a sentence that stays unfinished, and no accepting while the
// process has no descriptor to spare.
//
// A newcomer beyond a limit takes the place of a connection that has not
// given the password: of its own address when the address is at its limit,
// of its own network when the network is, of anybody's when the server is
// full. A connection that never sent a whole request goes first, then one
// whose request waits for its answer, then one that was answered; among
// equals, one of the network that holds the most, then the one that has
// asked for nothing longest (line ends and other bytes that make no
// request do not count).
// A connection that gave the password, or that a server built on this one
// marks as known-good once its client proved itself on it
// (OxServerConnex::SetKnownGood), is never given up for a newcomer; a
// client's address alone never keeps a place, but one vouched for
// (IsVouchedFor) goes after the others:
// whoever opens connections, answered or not, talking or not, cuts off no
// session that has logged in, and locks out no newcomer while anybody has
// not. Sending line ends keeps no connection in before a newcomer that has
// just come.
//
// Admission is the server's own business, so the kernel's queue of
// connection requests is as long as the system allows: a short one would
// only drop the requests of a crowd, and make a newcomer among it wait for
// its own retries.
//
// The connections take turns at running their requests (OxServerTurns).
class OxServer : public QTcpServer
{
    Q_OBJECT

public:
    // Far more than the managers that watch one daemon.
    static constexpr int DefaultMaxConnections = 256;
    // An address with more connections than this is not one manager (nor
    // a few behind one router), and sixteen such addresses fill the server.
    static constexpr int DefaultMaxConnectionsPerPeer = 16;
    // A network is a few such addresses: an office behind several routers,
    // a host with many addresses of its own.
    static constexpr int DefaultMaxConnectionsPerNetwork = 64;

    // Listens on every local address (tests pass the loopback address); ends
    // the process with status 1 when the port cannot be bound.
    explicit OxServer(quint16 uiPort, QObject* pParent = nullptr,
                      const QHostAddress& rAddress = QHostAddress::Any);
    ~OxServer() override;

    virtual void Pause();
    virtual void Resume();
    // Starts a mail client for the event; it reports through EmailStatus.
    virtual void SendEmail(OxEmailEvent* pEvent);
    // Sends the text to every connection, authenticated or not.
    virtual void Broadcast(const QString& rText);
    // Hands an event (a broadcast, a mail) to the server from any thread;
    // it is carried out in the server's thread.
    void Post(std::unique_ptr<QEvent> pEvent);
    // The live connections in order of acceptance (not owned by the list).
    const QList<OxServerConnex*>& GetConnections() const { return Connections; }

    // The bounds; each applies to what comes after it is set.
    void SetBudgetLimit(qint64 iBytes);
    void SetMaxConnections(int iCount);
    void SetMaxConnectionsPerPeer(int iCount);
    void SetMaxConnectionsPerNetwork(int iCount);
    void SetSentenceTimeLimit(int iMilliseconds);
    // How often accepting looks for free descriptors while it waits.
    void SetDescriptorRetryInterval(int iMilliseconds);
    const OxConnexBudget& GetBudget() const { return Budget; }

public slots:
    virtual void ForgetConnex(OxServerConnex* pConnex);
    virtual void EmailStatus(const QString& rServer, OxCommand::ExecResult eResult,
                             const QString& rText);

signals:
    void ServerRunning(OxServer* pServer, bool bRunning);

protected:
    void customEvent(QEvent* pEvent) override;
    // Each accepted client becomes a connection unless the server is paused
    // or serves as many connections as it may.
    void incomingConnection(qintptr iSocket) override;
    // Whether the client of a new connection is vouched for (it gave the
    // right password before, elsewhere): its connection goes after the
    // others when room is made, but it keeps no place for that alone. None
    // is here.
    virtual bool IsVouchedFor(const OxServerConnex& rConnex);
    // Whether a command that needs the password is refused to a connection
    // that has not given it. The library's own server keeps no password
    // and carries every command out; the daemon's guards them.
    virtual bool GuardsPasswords() const;

private:
    // Makes room for one more connection from the address within the
    // limits, closing a connection without the password if need be; false
    // when the new client is not to be served.
    bool MakeRoom(const QHostAddress& rPeer);

    // Qt's event queue hands a posted event over under a lock of its own,
    // which tools that check threads for races do not see; this one is
    // taken around each post and before each posted event is read, so that
    // they see what the posting thread wrote happen before it is read.
    std::mutex HandOver;

    bool bPaused = false;
    int iNextConnexNumber = 0;
    QList<OxServerConnex*> Connections;
    // Every connection made and not yet deleted, ended ones that wait for
    // their deletion included: they use the turns and the budget, so what
    // is left of them goes with the server.
    QSet<QObject*> Made;

    OxConnexBudget Budget;
    int iMaxConnections = DefaultMaxConnections;
    int iMaxPerPeer = DefaultMaxConnectionsPerPeer;
    int iMaxPerNetwork = DefaultMaxConnectionsPerNetwork;
    std::unique_ptr<OxServerTurns> pTurns;
    int iSentenceTimeLimit;
    std::unique_ptr<OxAcceptor> pAcceptor;
};

#endif
