#ifndef OXSERVER_H
#define OXSERVER_H

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTcpServer>

#include "OxCommand.h"

class OxServerConnex;
class OxEmailEvent;

// The daemon's TCP server: one OxServerConnex per client, texts to every
// client, and the main thread's receiving point for the events that other
// threads post (a text for every client, an e-mail to send).
class OxServer : public QTcpServer
{
    Q_OBJECT

public:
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

public slots:
    virtual void ForgetConnex(OxServerConnex* pConnex);
    virtual void EmailStatus(const QString& rServer, OxCommand::ExecResult eResult,
                             const QString& rText);

signals:
    void ServerRunning(OxServer* pServer, bool bRunning);

protected:
    void customEvent(QEvent* pEvent) override;
    // Each accepted client becomes a connection unless the server is paused.
    void incomingConnection(qintptr iSocket) override;

private:
    bool bPaused = false;
    int iNextConnexNumber = 0;
    QList<OxServerConnex*> Connections;
};

#endif
