#include "OxDaemonServer.h"

#include "Logging.h"

OxDaemonServer::OxDaemonServer(quint16 uiPort, OxDatabase* pEvents, QObject* pParent,
                               const QHostAddress& rAddress)
    : OxServer(uiPort, pParent, rAddress), pEventsDB(pEvents)
{
}

OxDaemonServer::~OxDaemonServer() = default;

void OxDaemonServer::EmailStatus(const QString& rServer, OxCommand::ExecResult eResult,
                                 const QString& rText)
{
    if (eResult != OxCommand::ExecSuccess)
        LogText(pEventsDB, rText + QLatin1Char('\n'));
    OxServer::EmailStatus(rServer, eResult, rText);
}
