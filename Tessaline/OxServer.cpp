/*
 * Runs the daemon's listening socket. Each accepted client becomes an OxServerConnex that stays in
 * a list until it signals DestroyConnex, and texts are broadcast over that list. Events posted
 * from other threads arrive in customEvent, and mail status comes back through EmailStatus, which
 * broadcasts it as OxEmailStatusCmd XML.
 */
#include "OxServer.h"

#include "OxBroadcastEvent.h"
#include "OxEmailEvent.h"
#include "OxEmailStatusCmd.h"
#include "OxServerConnex.h"
#include "OxSmtp.h"

#include <QTcpSocket>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

OxServer::OxServer(quint16 uiPort, QObject* pParent, const QHostAddress& rAddress)
    : QTcpServer(pParent)
{
    // Asks the OS to queue at most one pending connection.
    setListenBacklogSize(1);
    if (!listen(rAddress, uiPort)) {
        std::fprintf(stderr, "Unable to listen on TCP port %u: %s\n", unsigned(uiPort),
                     qPrintable(errorString()));
        std::fflush(stderr);
        std::exit(1);
    }
    emit ServerRunning(this, true);
}

OxServer::~OxServer()
{
    while (!Connections.isEmpty())
        delete Connections.takeFirst();
    iNextConnexNumber = 0;
    emit ServerRunning(this, false);
}

void OxServer::incomingConnection(qintptr iSocket)
{
    if (bPaused) {
        // Not served: closed at once rather than left hanging.
        QTcpSocket refused;
        if (refused.setSocketDescriptor(iSocket)) {
            refused.disconnectFromHost();
            // abort drops the socket when disconnectFromHost did not finish at once; the temporary
            // socket then closes as it goes out of scope.
            if (refused.state() != QAbstractSocket::UnconnectedState)
                refused.abort();
        }
        return;
    }
    // Numbers start at 0 and rise by one for each accepted client; they are reset only in the
    // destructor.
    auto* pConnex = new OxServerConnex(iSocket, iNextConnexNumber++);
    Connections.append(pConnex);
    connect(pConnex, &OxServerConnex::DestroyConnex, this, &OxServer::ForgetConnex);
}

void OxServer::Pause()
{
    bPaused = true;
}

void OxServer::Resume()
{
    bPaused = false;
}

void OxServer::ForgetConnex(OxServerConnex* pConnex)
{
    if (pConnex)
        Connections.removeAll(pConnex);
}

void OxServer::Broadcast(const QString& rText)
{
    // A client cut off while sending leaves the list under way.
    const QList<OxServerConnex*> targets = Connections;
    for (OxServerConnex* pConnex : targets) {
        // Connections removed while an earlier Send ran are skipped.
        if (Connections.contains(pConnex))
            pConnex->Send(rText);
    }
}

void OxServer::customEvent(QEvent* pEvent)
{
    if (!pEvent)
        return;
    // The static casts rely on the type number alone matching the event class.
    if (pEvent->type() == OxBroadcastEvent::EventType)
        Broadcast(static_cast<OxBroadcastEvent*>(pEvent)->GetText());
    else if (pEvent->type() == OxEmailEvent::EventType)
        SendEmail(static_cast<OxEmailEvent*>(pEvent));
}

void OxServer::SendEmail(OxEmailEvent* pEvent)
{
    if (!pEvent)
        return;
    // The mail client runs by itself and deletes itself when it is done.
    auto* pSmtp = new OxSmtp(pEvent->GetServer(), pEvent->GetPort(), pEvent->GetFrom(),
                             pEvent->GetTo(), pEvent->GetCC(), pEvent->GetSubject(),
                             pEvent->GetBody());
    connect(pSmtp, &OxSmtp::StatusString, this, &OxServer::EmailStatus);
}

void OxServer::EmailStatus(const QString& rServer, OxCommand::ExecResult eResult,
                           const QString& rText)
{
    OxEmailStatusCmd status;
    status.SetSMTPServer(rServer);
    status.SetResult(eResult);
    status.SetExecInfo(rText);
    QString text;
    {
        // The inner scope destroys the stream, flushing its buffer into text before the text is
        // broadcast.
        QTextStream stream(&text);
        status.WriteXML(stream);
    }
    Broadcast(text);
}
