/*
 * Reads the daemon's settings (password, rebuild policy, notification program, e-mail settings)
 * from the settings database, stores changes back, and reports a database that cannot be trusted.
 * The rebuild policy, the notification program and SettingsProblem are shared with other threads
 * under SettingsMutex; the damage and store-failure texts stay on the main thread. A password read
 * that succeeds goes through ConfigSound, which takes the stored settings by LoadSettings and ends
 * damage reporting. One that fails reopens the connection once and then reports through
 * ReportConfigDamage. A setter whose write fails records why through StoreFailed, whose false
 * becomes the setter's result.
 */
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

// Declared extern in OxDaemon.h; both stay null until they are set.
OxDaemon* pDaemon = nullptr;
OxServer* pServer = nullptr;

void OxDaemon::WarnIfDefaultPassword()
{
    // A database that did not open was reported as it was opened.
    if (!pConfigDB)
        return;
    QString stored;
    bool bDefault = false;
    // bDefault is set only when no password is stored; the Matches test below also warns when the
    // stored password equals the built-in one.
    if (!ReadPassword(pConfigDB.get(), stored, DaemonDefaultPassword(), &bDefault)) {
        // An empty damage text is allowed here: ReportConfigDamage then gives the cause as the
        // password that cannot be read.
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
    // Example: an empty rDamage gives the cause "the password cannot be read", so the
    // once-per-cause check below still has a cause to compare.
    const QString cause = rDamage.isEmpty() ? DaemonTr("the password cannot be read") : rDamage;
    const QString file = QString::fromLatin1(ConfigDatabaseFile);
    // While the settings were read, the ones in force are those; before,
    // the defaults are.
    const QString meanwhile =
        bSettingsLoaded
            ? DaemonTr("Meanwhile the daemon watches the boxes with the settings it read from the file before, "
                       "and keeps in memory what the file does not take.")
            : DaemonTr("Meanwhile the daemon watches the boxes with the default settings (rebuild policy automatic "
                       "only if needed, no notification program) and keeps the records of its copies in memory "
                       "only.");
    // A lock passes by itself; damage is the administrator's to mend.
    const QString text =
        IsConfigLockCause(cause)
            ? DaemonTr("The settings database %1 is held locked by another program (%2): every password check "
                       "fails while it is, and each check tries the file again. %3")
                  .arg(file, cause, meanwhile)
            : DaemonTr("The settings database %1 cannot be trusted with the password (%2): every password check "
                       "fails until the file is restored, or removed with the daemon stopped (the built-in "
                       "password then applies again, and the stored settings are lost). %3")
                  .arg(file, cause, meanwhile);
    {
        // Under the lock because GetSettingsProblem may be called from any thread.
        QMutexLocker lock(&SettingsMutex);
        SettingsProblem = text;
    }
    // Once per cause: every check meets the damage again, and a client
    // must not be able to fill the logs with it.
    if (cause != ReportedConfigDamage) {
        // The cause is compared, not the whole text. A text that changes only because
        // bSettingsLoaded changed is therefore not logged again.
        ReportedConfigDamage = cause;
        LogToSystem(LOG_ERR, text);
        LogText(pEventsDB.get(), text + QStringLiteral("\n"));
    }
    return text;
}

void OxDaemon::ConfigSound()
{
    // A file restored while the daemon ran: its settings apply now.
    LoadSettings();
    // Cleared so that a later damage is logged again, even one with the same cause as before.
    ReportedConfigDamage.clear();
    // When LoadSettings stopped early on damage, bSettingsLoaded stays false and the problem text
    // stays for clients.
    if (bSettingsLoaded) {
        QMutexLocker lock(&SettingsMutex);
        SettingsProblem.clear();
    }
}

void OxDaemon::LoadSettings()
{
    // Runs at most once per process: after a successful load, on a missing connection, or while
    // ConfigDatabaseDamage reports something, it returns without touching the settings.
    if (bSettingsLoaded || !pConfigDB || !ConfigDatabaseDamage(pConfigDB.get()).isEmpty())
        return;
    int policy = OxCommand::RebuildOnlyIfNeeded;
    QString program;
    {
        // Copied out under the lock, so that the database read below runs without holding
        // SettingsMutex while the monitor thread may take it.
        QMutexLocker lock(&SettingsMutex);
        policy = RebuildPolicy;
        program = NotifyProgram;
    }
    ReadRebuildPolicy(pConfigDB.get(), policy, program);
    {
        QMutexLocker lock(&SettingsMutex);
        RebuildPolicy = static_cast<OxCommand::RebuildPolicy>(policy);
        NotifyProgram = program;
        SettingsProblem.clear();
    }
    // Read at the start only: copies started while the file could not be
    // read are recorded in memory, and their records go to the file once it
    // takes them, never the other way round.
    if (!pMonitor)
        pBoxes->LoadCopyRecords();
    else
        LogToSystem(LOG_NOTICE, DaemonTr("The settings database %1 can be read again: its password, rebuild "
                                         "policy (%2) and notification program are in force.")
                                    .arg(QString::fromLatin1(ConfigDatabaseFile), QString::number(policy)));
    bSettingsLoaded = true;
}

QString OxDaemon::GetSettingsProblem() const
{
    QMutexLocker lock(&SettingsMutex);
    return SettingsProblem;
}

bool OxDaemon::StoreFailed(const QString& rWhat)
{
    QString why;
    // With no connection, the reason is the problem text already reported, or a generic one when
    // there is none.
    if (!pConfigDB)
        why = GetSettingsProblem().isEmpty() ? DaemonTr("it cannot be opened") : GetSettingsProblem();
    else if (pConfigDB->FailedAsReadOnly())
        why = DaemonTr("the file is read-only");
    else
        why = pConfigDB->GetLastError().isEmpty() ? DaemonTr("the write failed") : pConfigDB->GetLastError();
    // Kept for GetStoreFailure and written both to the system log and to the event log.
    StoreFailure = DaemonTr("The settings database %1 did not store the %2: %3.")
                       .arg(QString::fromLatin1(ConfigDatabaseFile), rWhat, why);
    LogToSystem(LOG_ERR, StoreFailure);
    LogText(pEventsDB.get(), StoreFailure + QStringLiteral("\n"));
    return false;
}

int OxDaemon::LookUpPassword(QString& rStored, bool* pBuiltIn, QString* pReason)
{
    if (!ReadPassword(pConfigDB.get(), rStored, DaemonDefaultPassword(), pBuiltIn)) {
        // One fresh connection, in case this one has gone bad; never a fresh
        // file, which would hold the built-in password.
        pConfigDB.reset();
        QString openError;
        // This passes false where the start-up open in run passes true.
        pConfigDB = OpenConfigDatabase(ConfigConnectionName, false, &openError);
        if (!pConfigDB || !ReadPassword(pConfigDB.get(), rStored, DaemonDefaultPassword(), pBuiltIn)) {
            // The damage text comes from the database when it opened, otherwise from the open
            // error.
            const QString text = ReportConfigDamage(
                pConfigDB ? ConfigDatabaseDamage(pConfigDB.get())
                          : DaemonTr("it cannot be read: %1").arg(openError.isEmpty() ? DaemonTr("it cannot be opened")
                                                                                      : openError));
            if (pReason)
                *pReason = text;
            return -1;
        }
    }
    // Reached on every successful read, so a file restored while the daemon runs is taken up at
    // the next password check.
    ConfigSound();
    return 1;
}

bool OxDaemon::SetPassword(const QString& rText)
{
    // A password that is too short gives false without setting StoreFailure.
    if (!OxPassword::IsLongEnough(rText))
        return false;
    // The stored form has its blanks removed by OxPassword::WithoutBlanks.
    if (!WritePassword(pConfigDB.get(), OxPassword::WithoutBlanks(rText)))
        return StoreFailed(DaemonTr("new password"));
    StoreFailure.clear();
    return true;
}

int OxDaemon::GetRebuildPolicy()
{
    QMutexLocker lock(&SettingsMutex);
    return RebuildPolicy;
}

template <typename T>
bool OxDaemon::StorePolicyRow(T& rSetting, const T& value, const QString& rWhat)
{
    T previous = value;
    int policy = 0;
    QString program;
    {
        QMutexLocker lock(&SettingsMutex);
        // An unchanged value returns true without writing to the database.
        if (rSetting == value)
            return true;
        previous = rSetting;
        rSetting = value;
        policy = RebuildPolicy;
        program = NotifyProgram;
    }
    // Written outside the lock, with the policy and the program together as one row, both taken
    // from the values in force after the change.
    if (WriteRebuildPolicy(pConfigDB.get(), policy, program)) {
        StoreFailure.clear();
        return true;
    }
    // Not stored, so not in force either: the next start would read the old
    // one back.
    {
        QMutexLocker lock(&SettingsMutex);
        // Restored only when no other change came in between. Example: the policy goes 0→1, the
        // write fails, and meanwhile it was set to 2: it stays 2.
        if (rSetting == value)
            rSetting = previous;
    }
    return StoreFailed(rWhat);
}

bool OxDaemon::SetRebuildPolicy(int policy)
{
    return StorePolicyRow(RebuildPolicy, static_cast<OxCommand::RebuildPolicy>(policy), DaemonTr("rebuild policy"));
}

QString OxDaemon::GetNotifyProgram()
{
    QMutexLocker lock(&SettingsMutex);
    return NotifyProgram;
}

bool OxDaemon::SetNotifyProgram(const QString& rProgram)
{
    return StorePolicyRow(NotifyProgram, rProgram, DaemonTr("notification program"));
}

bool OxDaemon::GetEmailSettings(OxEmailNotifyCmd* pCommand)
{
    // A null command gives false.
    return pCommand && ReadEmailSettings(pConfigDB.get(), *pCommand);
}

bool OxDaemon::SetEmailSettings(OxEmailNotifyCmd* pCommand)
{
    if (!pCommand)
        return false;
    // The port is checked before anything is written. The message is kept for the answer but is
    // not logged, unlike the write failures that go through StoreFailed.
    if (pCommand->GetSMTPPort() < 1 || pCommand->GetSMTPPort() > 65535) {
        StoreFailure = DaemonTr("The mail server's port %1 is not a port number (1 to 65535).")
                           .arg(pCommand->GetSMTPPort());
        return false;
    }
    if (!WriteEmailSettings(pConfigDB.get(), *pCommand))
        return StoreFailed(DaemonTr("e-mail settings"));
    StoreFailure.clear();
    return true;
}

OxEventLog* OxDaemon::GetEventLog()
{
    // Null while the events connection is not open.
    return pEventsDB ? ReadEventLog(pEventsDB.get()) : nullptr;
}
