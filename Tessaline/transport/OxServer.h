#ifndef OXSERVER_H
#define OXSERVER_H

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTcpServer>

#include <memory>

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
// budget for all connections together, a limit on simultaneous connections
// and a lower one per computer, a time limit for a sentence that stays
// unfinished, and no accepting while the process has no descriptor to
// spare. A client that would pass a connection limit takes the place of the
// connection within that limit that has been idle longest without ever
// being answered; without such a connection the new client is closed at
// once. So connections opened and left idle lock nobody out.
//
// The connections take turns at running their requests (OxServerTurns).
class OxServer : public QTcpServer
{
    Q_OBJECT

public:
    // Far more than the managers that watch one daemon.
    static constexpr int DefaultMaxConnections = 256;
    // A computer with more connections than this is not one manager.
    static constexpr int DefaultMaxConnectionsPerPeer = 32;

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
    // The live connections in order of acceptance (not owned by the list).
    const QList<OxServerConnex*>& GetConnections() const { return Connections; }

    // The bounds; each applies to what comes after it is set.
    void SetBudgetLimit(qint64 iBytes);
    void SetMaxConnections(int iCount);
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

private:
    // Makes room for one more connection within iLimit connections of the
    // peer group (all connections when rGroup is null): true when there is
    // room, after closing the longest-idle connection that was never
    // answered if need be.
    bool MakeRoom(const QHostAddress& rGroup, int iLimit);

    bool bPaused = false;
    int iNextConnexNumber = 0;
    QList<OxServerConnex*> Connections;

    OxConnexBudget Budget;
    int iMaxConnections = DefaultMaxConnections;
    int iMaxPerPeer = DefaultMaxConnectionsPerPeer;
    std::unique_ptr<OxServerTurns> pTurns;
    int iSentenceTimeLimit;
    std::unique_ptr<OxAcceptor> pAcceptor;
};

#endif
