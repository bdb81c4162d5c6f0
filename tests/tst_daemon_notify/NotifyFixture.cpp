/*
 * Gives the notification tests a daemon in a temporary working directory, a server that records
 * mails and may forward them to SMTP, and a client that collects the status reports. The
 * constructor changes into the fresh directory before the daemon opens its databases, so the
 * database files land there. The destructor tears down the server, then the daemon, then restores
 * the old directory. Serve publishes the server through pServer and the constructor publishes the
 * daemon through pDaemon, which TestMonitor and the test helpers read. The event helpers query the
 * events database directly, turning message text to and from its code-list form.
 */
#include "NotifyFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlQuery>

#include "ConfigDatabase.h"
#include "EventsDatabase.h"
#include "GiveUp.h"
#include "OxCodeList.h"
#include "OxEmailEvent.h"
#include "OxEmailNotifyCmd.h"
#include "OxEmailStatusCmd.h"
#include "OxNotifyEvent.h"

bool TestDaemon::OpenDatabases()
{
    // These connection names differ from the monitor's own ("monitor-events"), so both can be open
    // at once on different threads.
    pEventsDB = OpenEventsDatabase(QStringLiteral("daemon-events"));
    pConfigDB = OpenConfigDatabase(QStringLiteral("daemon-config"));
    return pEventsDB && pConfigDB;
}

RecordingServer::RecordingServer(OxDatabase* pEventsDB, bool bForward)
    : OxDaemonServer(0, pEventsDB, nullptr, QHostAddress::LocalHost), bForwardMail(bForward)
{
}

void RecordingServer::SendEmail(OxEmailEvent* pEvent)
{
    // The mail is recorded before it is forwarded, so it is kept even when sending fails.
    Mails.append({pEvent->GetServer(), pEvent->GetPort(), pEvent->GetFrom(), pEvent->GetTo(),
                  pEvent->GetCC(), pEvent->GetSubject(), pEvent->GetBody()});
    if (bForwardMail)
        OxDaemonServer::SendEmail(pEvent);
}

bool StatusClient::Connect(quint16 uiPort)
{
    bool bConnected = false;
    const QMetaObject::Connection waiting = QObject::connect(
        &Connex, &OxClientConnex::ConnectionEstablished, [&bConnected]() { bConnected = true; });
    QObject::connect(&Connex, &OxClientConnex::SentenceReady, [this](OxObject* pObject) {
        // Each received object is owned here and deleted at the end of the lambda, whatever its
        // type; only status commands are kept.
        std::unique_ptr<OxObject> pOwned(pObject);
        auto* pStatus = dynamic_cast<OxEmailStatusCmd*>(pObject);
        if (pStatus)
            Statuses.append({pStatus->GetSMTPServer(), int(pStatus->GetResult()),
                             pStatus->GetExecInfo()});
    });
    if (!Connex.ConnectToHost(QStringLiteral("127.0.0.1"), uiPort))
        return false;
    QElapsedTimer timer;
    timer.start();
    // The event loop is polled in 50 ms slices until the connection is up or the GiveUpMs limit
    // passes.
    while (!bConnected && timer.elapsed() < GiveUpMs(5000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QObject::disconnect(waiting);
    return bConnected;
}

NotifyFixture::NotifyFixture() : OldDir(QDir::currentPath())
{
    // If the directory cannot be made or entered, no daemon is made and bReady stays false.
    if (!WorkDir.isValid() || !QDir::setCurrent(WorkDir.path()))
        return;
    pTheDaemon = std::make_unique<TestDaemon>();
    bReady = pTheDaemon->OpenDatabases();
    pDaemon = pTheDaemon.get();
}

NotifyFixture::~NotifyFixture()
{
    // pServer is cleared before the server is destroyed, so no helper reaches a deleted server.
    pServer = nullptr;
    pTheServer.reset();
    // Mail clients that ended delete themselves later; let them go now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pDaemon = nullptr;
    pTheDaemon.reset();
    QDir::setCurrent(OldDir);
}

RecordingServer& NotifyFixture::Serve(bool bForward)
{
    // Assigning destroys any previous server; pServer then points at the new one.
    pTheServer = std::make_unique<RecordingServer>(EventsDB(), bForward);
    pServer = pTheServer.get();
    return *pTheServer;
}

bool NotifyFixture::StoreEmailSettings(const QList<Rule>& rRules, const QString& rServer, int iPort,
                                       const QString& rFrom, const QString& rTo,
                                       const QString& rCC)
{
    OxEmailNotifyCmd command;
    command.SetSMTPServer(rServer);
    command.SetSMTPPort(uint(iPort));
    command.SetFromAddress(rFrom);
    command.SetToAddress(rTo);
    command.SetCCAddress(rCC);
    for (const Rule& rRule : rRules)
        command.AddEvent(new OxNotifyEvent(rRule.iEventType, rRule.Template, rRule.iSchedule));
    return WriteEmailSettings(ConfigDB(), command);
}

bool NotifyFixture::InsertEventRow(const QString& rDate, const QString& rMessage)
{
    QSqlQuery query(EventsDB()->Connection());
    // Only the date and the message columns get values. The message is stored in code-list form,
    // which EventMessages decodes.
    query.prepare(QStringLiteral("INSERT INTO Events VALUES (?, '', '', '', ?)"));
    query.addBindValue(rDate);
    query.addBindValue(StringToCodeList(rMessage));
    return query.exec();
}

QStringList NotifyFixture::EventMessages() const
{
    QStringList messages;
    QSqlQuery query(EventsDB()->Connection());
    if (!query.exec(QStringLiteral("SELECT Message FROM Events ORDER BY rowid")))
        return messages;
    while (query.next())
        messages.append(CodeListToString(query.value(0).toString()));
    return messages;
}

QStringList NotifyFixture::SentEmailRows() const
{
    // Keeps only the records of decided mails; failure texts and other rows are dropped.
    return EventMessages().filter(QRegularExpression(QStringLiteral("^Sent Email for ")));
}

void NotifyFixture::ClearEvents()
{
    QSqlQuery query(EventsDB()->Connection());
    // The result of the delete is not checked.
    query.exec(QStringLiteral("DELETE FROM Events"));
}
