#ifndef NOTIFYFIXTURE_H
#define NOTIFYFIXTURE_H

// The daemon's notification paths in this process: a daemon object with the
// main thread's two connections in a fresh working directory, a server that
// can record the mails handed to it, and a client that collects the mail
// status reports every client receives.

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "OxClientConnex.h"
#include "OxCommand.h"
#include "OxDaemon.h"
#include "OxDaemonServer.h"
#include "OxMonitor.h"

class OxDatabase;
class OxEmailEvent;

// The daemon with its main-thread connections open, as its body leaves them.
class TestDaemon : public OxDaemon
{
public:
    bool OpenDatabases();
};

// One mail the server was handed.
struct PostedMail
{
    QString Server;
    int Port = 0;
    QString From;
    QString To;
    QString CC;
    QString Subject;
    QString Body;
};

// The daemon's server on 127.0.0.1 and a port the system picks. It records
// every mail handed to it and, when bForward is set, sends it for real.
class RecordingServer : public OxDaemonServer
{
public:
    RecordingServer(OxDatabase* pEventsDB, bool bForward);
    void SendEmail(OxEmailEvent* pEvent) override;

    QList<PostedMail> Mails;

private:
    bool bForwardMail;
};

// One mail status report as a client received it.
struct ReceivedStatus
{
    QString Server;
    int Result = -1;
    QString Text;
};

// A client of the server that keeps the mail status reports it receives.
class StatusClient
{
public:
    // Connects and waits for the connection; false when it failed.
    bool Connect(quint16 uiPort);
    QList<ReceivedStatus> Statuses;

private:
    OxClientConnex Connex;
};

// A keeper of no boxes with nothing around it, for a monitor made without a
// daemon.
struct LooseKeeper
{
    OxBoxKeeper Keeper{OxBoxKeeper::Service{}};
};

// A monitor handed what the daemon hands its own: the keeper and the service
// of pDaemon while one is set (made after the fixture), else a keeper of its
// own and nothing else.
class TestMonitor : private LooseKeeper, public OxMonitor
{
public:
    TestMonitor()
        : OxMonitor(pDaemon ? pDaemon->Boxes() : Keeper, pDaemon ? pDaemon->MonitorService() : OxMonitorService{})
    {
    }
};

// A fresh working directory (where the daemon's database files lie), the
// daemon object as pDaemon, and helpers over its events table. pServer and
// pDaemon are cleared at the end.
class NotifyFixture
{
public:
    NotifyFixture();
    ~NotifyFixture();
    NotifyFixture(const NotifyFixture&) = delete;
    NotifyFixture& operator=(const NotifyFixture&) = delete;

    bool IsReady() const { return bReady; }
    QString Dir() const { return WorkDir.path(); }
    TestDaemon& Daemon() { return *pTheDaemon; }
    OxDatabase* EventsDB() const { return pTheDaemon->GetEventsDB(); }
    OxDatabase* ConfigDB() const { return pTheDaemon->GetConfigDB(); }

    // Makes the recording server pServer; forwarding sends mails for real.
    RecordingServer& Serve(bool bForward);

    // The SMTP settings and rules {event, template, schedule} as the manager
    // stores them.
    struct Rule
    {
        int iEventType;
        QString Template;
        int iSchedule;
    };
    bool StoreEmailSettings(const QList<Rule>& rRules, const QString& rServer = QString(),
                            int iPort = 25, const QString& rFrom = QString(),
                            const QString& rTo = QString(), const QString& rCC = QString());

    // A row of the events table with the given date text.
    bool InsertEventRow(const QString& rDate, const QString& rMessage);
    // The messages of the events table in row order, decoded.
    QStringList EventMessages() const;
    // Those that record a decided mail.
    QStringList SentEmailRows() const;
    // Removes every row of the events table.
    void ClearEvents();

private:
    QTemporaryDir WorkDir;
    QString OldDir;
    std::unique_ptr<TestDaemon> pTheDaemon;
    std::unique_ptr<RecordingServer> pTheServer;
    bool bReady = false;
};

#endif
