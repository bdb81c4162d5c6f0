// The daemon's test mail: sent with the settings the command carries.

#include "OxDaemon.h"

#include <memory>

#include "OxEmailEvent.h"
#include "OxServer.h"
#include "OxTestEmailCmd.h"

bool OxDaemon::SendTestEmail(OxTestEmailCmd* pCommand, QString& rError)
{
    if (!pCommand || pCommand->GetFromAddress().isEmpty() || pCommand->GetToAddress().isEmpty()) {
        rError = QStringLiteral("Invalid 'From' address or 'To' address.  Unable to test email.");
        return false;
    }
    if (!pServer) {
        rError = QStringLiteral("Unable to test email: the daemon is not serving yet.");
        return false;
    }
    // The server's mail client reports the outcome to every client.
    pServer->Post(std::make_unique<OxEmailEvent>(
        pCommand->GetSMTPServer(), int(pCommand->GetSMTPPort()), pCommand->GetFromAddress(),
        pCommand->GetToAddress(), pCommand->GetCCAddress(), QStringLiteral("Quenvar Manager Test Event Message"),
        QStringLiteral("This is a test message to verify email notification")));
    return true;
}
