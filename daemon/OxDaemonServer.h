#ifndef OXDAEMONSERVER_H
#define OXDAEMONSERVER_H

#include <QHash>
#include <QHostAddress>
#include <QPointer>

#include "OxPasswordChecker.h"
#include "OxPasswordThrottle.h"
#include "OxServer.h"

class OxDatabase;
class OxServerConnex;
class OxServerPasswordInfoCmd;

// The daemon's TCP server. Besides telling every client the outcome of each
// mail, it writes a mail that could not be delivered to the event log, so a
// failure is on record even when no client was connected to see it.
//
// It also checks the passwords that clients send. A check costs tens of
// milliseconds of hashing, which runs on a thread of its own so that the
// other clients are served meanwhile; the answer still goes back in order
// on its connection (the connection holds its later requests back). Failed
// checks slow down further checks from the same computer (OxPasswordThrottle),
// and while no password is set the built-in one is taken only from this
// computer.
class OxDaemonServer : public OxServer
{
    Q_OBJECT

public:
    // Hashes run on at most this many threads at once.
    static constexpr int HashThreads = 2;

    // pEventsDB: the main thread's events connection (the server runs in
    // the main thread); may be null, which writes nothing.
    OxDaemonServer(quint16 uiPort, OxDatabase* pEventsDB, QObject* pParent = nullptr,
                   const QHostAddress& rAddress = QHostAddress::Any);
    ~OxDaemonServer() override;

    // Checks the password the command carries for the client on pConnex:
    // the command's answer is deferred on the connection and written once
    // the check is done. Called from the command's execution.
    void CheckPassword(OxServerPasswordInfoCmd* pCommand, OxServerConnex* pConnex);

public slots:
    void EmailStatus(const QString& rServer, OxCommand::ExecResult eResult,
                     const QString& rText) override;

private:
    // A check under way; only its number leaves this thread.
    struct PendingCheck
    {
        QPointer<OxServerConnex> pConnex;
        OxServerPasswordInfoCmd* pCommand;
        QHostAddress Peer;
        QString Stored;
        QString Password;
    };

    // The check's hash, once its time slot has come (bWaited: after a
    // wait; else still within the command's execution).
    void RunCheck(quint64 uiCheck, bool bWaited);
    void CheckDone(quint64 uiCheck, bool bValid);

    OxDatabase* pEventsDB;
    OxPasswordThrottle Throttle;
    QHash<quint64, PendingCheck> Pending;
    quint64 uiNextCheck = 0;
    // Last, so that it is gone (its hashes finished) before the rest.
    OxPasswordChecker Checker;
};

#endif
