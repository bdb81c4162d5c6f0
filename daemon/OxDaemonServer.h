#ifndef OXDAEMONSERVER_H
#define OXDAEMONSERVER_H

#include <QHostAddress>

#include "OxServer.h"

class OxDatabase;

// The daemon's TCP server. Besides telling every client the outcome of each
// mail, it writes a mail that could not be delivered to the event log, so a
// failure is on record even when no client was connected to see it.
class OxDaemonServer : public OxServer
{
    Q_OBJECT

public:
    // pEventsDB: the main thread's events connection (the server runs in
    // the main thread); may be null, which writes nothing.
    OxDaemonServer(quint16 uiPort, OxDatabase* pEventsDB, QObject* pParent = nullptr,
                   const QHostAddress& rAddress = QHostAddress::Any);
    ~OxDaemonServer() override;

public slots:
    void EmailStatus(const QString& rServer, OxCommand::ExecResult eResult,
                     const QString& rText) override;

private:
    OxDatabase* pEventsDB;
};

#endif
