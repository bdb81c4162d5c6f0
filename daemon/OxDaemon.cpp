#include "OxDaemon.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include "ConfigDatabase.h"
#include "DaemonTranslation.h"
#include "DaemonEnvironment.h"
#include "EventsDatabase.h"
#include "HardwareInterface.h"
#include "Logging.h"
#include "OxDaemonOptions.h"
#include "OxEmailNotifyCmd.h"
#include "OxEventLog.h"
#include "OxPassword.h"
#include "OxServer.h"
#include "OxSystem.h"
#include "ProcessSettings.h"
#include "ProductIdentity.h"
#include "RawDeviceClaim.h"

#include <syslog.h>

OxDaemon* pDaemon = nullptr;
OxServer* pServer = nullptr;

void OxDaemon::WarnIfDefaultPassword()
{
    QString stored;
    bool bDefault = false;
    if (!ReadPassword(pConfigDB.get(), stored, DaemonDefaultPassword(), &bDefault)) {
        ReportConfigDamage(ConfigDatabaseDamage(pConfigDB.get()));
        return;
    }
    if (bDefault || OxPassword::Matches(stored, DaemonDefaultPassword()))
        LogMessage(DaemonTr("The default password is in effect: any client can authorise itself with it. "
                      "Set a password with the manager.\n"),
                   Warning);
}

QString OxDaemon::ReportConfigDamage(const QString& rDamage)
{
    const QString text =
        DaemonTr("The settings database %1 cannot be trusted with the password (%2): every password check "
                 "fails until the file is removed with the daemon stopped; the built-in password then "
                 "applies again.")
            .arg(QString::fromLatin1(ConfigDatabaseFile),
                 rDamage.isEmpty() ? DaemonTr("the password cannot be read") : rDamage);
    LogToSystem(LOG_ERR, text);
    LogText(pEventsDB.get(), text + QStringLiteral("\n"));
    return text;
}

int OxDaemon::LookUpPassword(QString& rStored, bool* pBuiltIn, QString* pReason)
{
    if (!ReadPassword(pConfigDB.get(), rStored, DaemonDefaultPassword(), pBuiltIn)) {
        // One fresh connection, in case this one has gone bad; never a fresh
        // file, which would hold the built-in password.
        pConfigDB.reset();
        pConfigDB = OpenConfigDatabase(ConfigConnectionName, false);
        if (!pConfigDB || !ReadPassword(pConfigDB.get(), rStored, DaemonDefaultPassword(), pBuiltIn)) {
            const QString text = ReportConfigDamage(pConfigDB ? ConfigDatabaseDamage(pConfigDB.get())
                                                              : DaemonTr("it cannot be opened"));
            if (pReason)
                *pReason = text;
            return -1;
        }
    }
    return 1;
}

bool OxDaemon::SetPassword(const QString& rText)
{
    if (!OxPassword::IsLongEnough(rText))
        return false;
    return WritePassword(pConfigDB.get(), OxPassword::WithoutBlanks(rText));
}

int OxDaemon::GetRebuildPolicy()
{
    QMutexLocker lock(&SettingsMutex);
    return RebuildPolicy;
}

bool OxDaemon::SetRebuildPolicy(int policy)
{
    const auto named = static_cast<OxCommand::RebuildPolicy>(policy);
    QString program;
    OxCommand::RebuildPolicy previous = OxCommand::ManualRebuild;
    {
        QMutexLocker lock(&SettingsMutex);
        if (named == RebuildPolicy)
            return true;
        previous = RebuildPolicy;
        RebuildPolicy = named;
        program = NotifyProgram;
    }
    if (WriteRebuildPolicy(pConfigDB.get(), policy, program))
        return true;
    // Not stored, so not in force either: the next start would read the old
    // one back.
    QMutexLocker lock(&SettingsMutex);
    if (RebuildPolicy == named)
        RebuildPolicy = previous;
    return false;
}

QString OxDaemon::GetNotifyProgram()
{
    QMutexLocker lock(&SettingsMutex);
    return NotifyProgram;
}

bool OxDaemon::SetNotifyProgram(const QString& rProgram)
{
    int policy = 0;
    QString previous;
    {
        QMutexLocker lock(&SettingsMutex);
        if (rProgram == NotifyProgram)
            return true;
        previous = NotifyProgram;
        NotifyProgram = rProgram;
        policy = RebuildPolicy;
    }
    if (WriteRebuildPolicy(pConfigDB.get(), policy, rProgram))
        return true;
    QMutexLocker lock(&SettingsMutex);
    if (NotifyProgram == rProgram)
        NotifyProgram = previous;
    return false;
}

bool OxDaemon::GetEmailSettings(OxEmailNotifyCmd* pCommand)
{
    return pCommand && ReadEmailSettings(pConfigDB.get(), *pCommand);
}

bool OxDaemon::SetEmailSettings(OxEmailNotifyCmd* pCommand)
{
    return pCommand && WriteEmailSettings(pConfigDB.get(), *pCommand);
}

OxEventLog* OxDaemon::GetEventLog()
{
    return pEventsDB ? ReadEventLog(pEventsDB.get()) : nullptr;
}
