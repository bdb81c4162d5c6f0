/*
 * Serves the e-mail notification settings. A command carrying rules stores them through the daemon
 * and puts the change on record with the peer's address. A command with no rules is filled in from
 * what the daemon holds. A failed store answers with the daemon's reason and writes nothing to the
 * log.
 */
#include "OxServerEmailNotifyCmd.h"

#include "OxAssert.h"
#include "DaemonTranslation.h"
#include "Logging.h"
#include "OxDaemon.h"
#include "ServerCommandSupport.h"

OxServerEmailNotifyCmd::~OxServerEmailNotifyCmd() = default;

OxCommand::ExecResult OxServerEmailNotifyCmd::ServerSideExecute(OxServerConnex* pConnection)
{
    OX_ASSERT(pDaemon != 0);
    // The rule count chooses the path: one or more stores, while zero or a negative count only
    // reads.
    if (GetEventCount() > 0) {
        // Settings that were not stored (a port out of range, a database
        // that refuses the write) are not reported as stored.
        if (!pDaemon->SetEmailSettings(this)) {
            const QString why = pDaemon->GetStoreFailure();
            const QString text = QStringLiteral("The e-mail settings could not be stored.");
            SetExecInfo(why.isEmpty() ? text : text + QLatin1Char(' ') + why);
            return ExecFailed;
        }
        // Logged only after the store succeeded, so the record names settings that are in force.
        LogText(pDaemon->GetEventsDB(),
                DaemonTr("E-mail notification settings and rules changed by %1: server \"%2\", port %3, from "
                         "\"%4\", to \"%5\", copies to \"%6\"; notification rules: %7.\n")
                    .arg(PeerAddressText(pConnection), GetSMTPServer(), QString::number(GetSMTPPort()),
                         GetFromAddress(), GetToAddress(), GetCCAddress(), QString::number(GetEventCount())));
    } else {
        pDaemon->GetEmailSettings(this);
    }
    SetExecInfo(QStringLiteral("OxServerEmailNotifyCmd::ServerSideExecute(B)"));
    return ExecSuccess;
}
