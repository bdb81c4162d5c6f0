// The real daemon on databases that something else empties, replaces,
// removes, fills or makes read-only: a settings database that cannot be
// read never lets the built-in password in and never stops the watching,
// one in the storage form where no password was ever set keeps the
// built-in one, every failure names its first cause, and an events
// database changed underneath keeps every later row.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include "GiveUp.h"
#include "DaemonClient.h"
#include "DaemonFixture.h"
#include "ImmutableFile.h"
#include "OxConfigCmd.h"
#include "OxNotifyPolicyCmd.h"
#include "OxPasswordInfoCmd.h"
#include "OxPasswordThrottle.h"
#include "ThrottleClock.h"

namespace {

const QString kBuiltIn = QStringLiteral("admin");
const QString kPassword = QStringLiteral("s3cret-pw");
const QString kDamageReport =
    QStringLiteral("The settings database Ox_Config.db cannot be trusted with the password");

// One check of the password on a connection of its own; null when no
// answer came.
std::unique_ptr<OxPasswordInfoCmd> Check(quint16 uiPort, const QString& rPassword)
{
    DaemonClient client;
    if (!client.Connect(uiPort))
        return nullptr;
    OxPasswordInfoCmd check;
    check.SetPassword(rPassword);
    return client.Ask(check);
}

bool ChangePassword(quint16 uiPort, const QString& rOld, const QString& rNew)
{
    DaemonClient client;
    OxPasswordInfoCmd change;
    change.SetPassword(rNew);
    change.SetChangePassword(true);
    std::unique_ptr<OxPasswordInfoCmd> pReply;
    return client.Connect(uiPort) && client.Authorise(rOld) && (pReply = client.Ask(change))
        && pReply->GetResult() == OxCommand::ExecSuccess;
}

// What the daemon says in its configuration about its events.
QString EventsNotRecorded(quint16 uiPort)
{
    DaemonClient client;
    OxConfigCmd read;
    std::unique_ptr<OxConfigCmd> pReply;
    if (!client.Connect(uiPort) || !(pReply = client.Ask(read)))
        return QStringLiteral("no answer");
    return pReply->GetEventsNotRecorded();
}

// The daemon's configuration as a client reads it; null without an answer.
std::unique_ptr<OxConfigCmd> ReadConfig(quint16 uiPort)
{
    DaemonClient client;
    OxConfigCmd read;
    return client.Connect(uiPort) ? client.Ask(read) : nullptr;
}

// The rebuild policy the daemon has in force; -1 without an answer.
int PolicyInForce(quint16 uiPort)
{
    DaemonClient client;
    OxNotifyPolicyCmd read;
    std::unique_ptr<OxNotifyPolicyCmd> pReply;
    if (!client.Connect(uiPort) || !(pReply = client.Ask(read)))
        return -1;
    return int(pReply->GetRebuildPolicy());
}

// What a file holds; a folder holds nothing.
QByteArray Contents(const QString& rPath)
{
    QFile file(rPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The statements run on a database file of the test's own.
bool RunOn(const QString& rFile, const QStringList& rStatements)
{
    const QString name = QStringLiteral("test-") + rFile;
    bool bDone = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(rFile);
        bDone = db.open();
        QSqlQuery query(db);
        for (const QString& rStatement : rStatements)
            bDone = bDone && query.exec(rStatement);
    }
    QSqlDatabase::removeDatabase(name);
    return bDone;
}

// A mount the test made, undone when it goes.
class Mount
{
public:
    // A file system of tmpfs of the size (in KiB) on the folder.
    bool Tmpfs(const QString& rFolder, int iKiB)
    {
        Target = QFile::encodeName(rFolder);
        const QByteArray options = "size=" + QByteArray::number(iKiB) + "k,mode=0700";
        bMounted = ::mount("tmpfs", Target.constData(), "tmpfs", 0, options.constData()) == 0;
        if (!bMounted)
            ErrorText = QString::fromLocal8Bit(std::strerror(errno));
        return bMounted;
    }
    QString Error() const { return ErrorText; }
    ~Mount()
    {
        if (bMounted)
            ::umount2(Target.constData(), MNT_DETACH);
    }

private:
    QByteArray Target;
    bool bMounted = false;
    QString ErrorText;
};

// The answer to a change of the rebuild policy on the client.
std::unique_ptr<OxNotifyPolicyCmd> ChangePolicy(DaemonClient& rClient, OxCommand::RebuildPolicy ePolicy)
{
    OxNotifyPolicyCmd install;
    install.SetInstall(true);
    install.SetRebuildPolicy(ePolicy);
    return rClient.Ask(install);
}

// The answer to a change of the password on the client.
std::unique_ptr<OxPasswordInfoCmd> AskChange(DaemonClient& rClient, const QString& rNew)
{
    OxPasswordInfoCmd change;
    change.SetPassword(rNew);
    change.SetChangePassword(true);
    return rClient.Ask(change);
}

// A change of the password and one of the rebuild policy on the client
// are refused, each saying the cause.
void ExpectChangesRefused(DaemonClient& rClient, const QString& rCause)
{
    std::unique_ptr<OxPasswordInfoCmd> pChange = AskChange(rClient, QStringLiteral("another-pw"));
    QVERIFY(pChange);
    QCOMPARE(int(pChange->GetResult()), int(OxCommand::ExecFailed));
    QCOMPARE(pChange->GetExecInfo(), QStringLiteral("Password storage failure. The settings database Ox_Config.db did "
                                                    "not store the new password: ")
                                         + rCause + QLatin1Char('.'));
    std::unique_ptr<OxNotifyPolicyCmd> pPolicy = ChangePolicy(rClient, OxCommand::ManualRebuild);
    QVERIFY(pPolicy);
    QCOMPARE(int(pPolicy->GetResult()), int(OxCommand::ExecFailed));
    QVERIFY2(pPolicy->GetExecInfo().endsWith(QStringLiteral("did not store the rebuild policy: ") + rCause
                                             + QLatin1Char('.')),
             qPrintable(pPolicy->GetExecInfo()));
}

// The result of one check of the password; -1 without an answer.
int CheckResult(quint16 uiPort, const QString& rPassword)
{
    std::unique_ptr<OxPasswordInfoCmd> pReply = Check(uiPort, rPassword);
    return pReply ? int(pReply->GetResult()) : -1;
}

void WriteFile(const QString& rPath, const QByteArray& rBytes)
{
    QFile file(rPath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(rBytes), qint64(rBytes.size()));
}

// How many of the texts contain all the parts.
int CountHolding(const QStringList& rTexts, const QStringList& rParts)
{
    return int(std::count_if(rTexts.cbegin(), rTexts.cend(), [&rParts](const QString& rText) {
        return std::all_of(rParts.cbegin(), rParts.cend(), [&rText](const QString& rPart) { return rText.contains(rPart); });
    }));
}

// How often the text is in the output.
int CountIn(const QString& rOutput, const QString& rText)
{
    return int(rOutput.count(rText));
}

// A check of the password refused as the settings file cannot be read,
// with the reason holding the cause.
void ExpectLookupFailure(quint16 uiPort, const QString& rPassword, const QString& rCause)
{
    std::unique_ptr<OxPasswordInfoCmd> pReply = Check(uiPort, rPassword);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecFailed));
    QVERIFY2(pReply->GetExecInfo().startsWith(QStringLiteral("Password lookup failure. ") + kDamageReport)
                 && pReply->GetExecInfo().contains(rCause),
             qPrintable(pReply->GetExecInfo()));
}

} // namespace

class TestDaemonDamage : public QObject
{
    Q_OBJECT

private slots:
    void emptiedSettingsRefuseBuiltIn_data();
    void emptiedSettingsRefuseBuiltIn();
    void unreadableSettingsKeepWatching_data();
    void unreadableSettingsKeepWatching();
    void storageFormWithoutPassword_data();
    void storageFormWithoutPassword();
    void damageWhileRunningReportedOncePerCause();
    void lookupFailuresArePaced();
    void fullDiskNamesItsCause();
    void readOnlySettingsStillCheck();
    void lockedSettingsAtStart();
    void eventsFileChangedUnderneath_data();
    void eventsFileChangedUnderneath();
};

void TestDaemonDamage::emptiedSettingsRefuseBuiltIn_data()
{
    QTest::addColumn<bool>("running");
    QTest::newRow("emptied while the daemon runs") << true;
    QTest::newRow("emptied while it is stopped") << false;
}

void TestDaemonDamage::emptiedSettingsRefuseBuiltIn()
{
    QFETCH(bool, running);
    DaemonFixture daemon;
    QVERIFY(daemon.Boxes().Create(0));
    QVERIFY(daemon.Start());
    QVERIFY(ChangePassword(daemon.Port(), kBuiltIn, kPassword));
    const QString config = QDir(daemon.Dir()).filePath(QStringLiteral("Ox_Config.db"));

    if (!running)
        QCOMPARE(daemon.Stop(), 0);
    {
        QFile file(config);
        QVERIFY(file.resize(0));
    }
    if (!running)
        QVERIFY(daemon.Start());

    // Neither the built-in password nor the one stored opens the door, and
    // the answer says why.
    for (const QString& rPassword : {kBuiltIn, kPassword}) {
        std::unique_ptr<OxPasswordInfoCmd> pReply = Check(daemon.Port(), rPassword);
        QVERIFY(pReply);
        QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecFailed));
        QVERIFY2(pReply->GetExecInfo().startsWith(QStringLiteral("Password lookup failure. ") + kDamageReport),
                 qPrintable(pReply->GetExecInfo()));
    }
    // Nothing was made in the emptied file, and the daemon says so loudly.
    QCOMPARE(QFileInfo(config).size(), qint64(0));
    QTRY_VERIFY2_WITH_TIMEOUT(daemon.Output().contains(kDamageReport), qPrintable(daemon.Output()), GiveUpMs(30000));

    // The way back is the administrator's: stop, remove the file, start.
    QCOMPARE(daemon.Stop(), 0);
    QVERIFY(QFile::remove(config));
    QVERIFY(daemon.Start());
    std::unique_ptr<OxPasswordInfoCmd> pReply = Check(daemon.Port(), kBuiltIn);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonDamage::unreadableSettingsKeepWatching_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("overwritten with garbage") << "garbage";
    QTest::newRow("cut in half") << "cut";
    QTest::newRow("a folder in its place") << "folder";
}

void TestDaemonDamage::unreadableSettingsKeepWatching()
{
    QFETCH(QString, damage);
    DaemonFixture daemon;
    QVERIFY(daemon.Boxes().Create(0, {QStringLiteral("--drives"), QStringLiteral("10G,10G,-,-,-")}));
    const QString config = QDir(daemon.Dir()).filePath(QStringLiteral("Ox_Config.db"));
    if (damage == QLatin1String("cut")) {
        // A file the daemon made and used, with a password and a policy.
        QVERIFY(daemon.Start());
        QVERIFY(ChangePassword(daemon.Port(), kBuiltIn, kPassword));
        QCOMPARE(daemon.Stop(), 0);
        QFile file(config);
        const qint64 size = file.size();
        QVERIFY(size > 0);
        QVERIFY(file.resize(size / 2));
    } else if (damage == QLatin1String("garbage")) {
        WriteFile(config, QByteArray(8192, '\x5a'));
    } else {
        QVERIFY(QDir().mkdir(config));
    }
    const QByteArray before = Contents(config);

    // The daemon starts and watches, once: no end and no start again.
    QVERIFY(daemon.Start());
    const int known = daemon.EventMessages().size();
    QCOMPARE(daemon.Boxes().Tool({QStringLiteral("unplug"), daemon.Boxes().Path(0), QStringLiteral("1")}), 0);
    const QString pullRow = QStringLiteral("HandleStatusChange/drives called....\n");
    QTRY_VERIFY2_WITH_TIMEOUT(daemon.EventMessages().mid(known).contains(pullRow),
                              qPrintable(daemon.Output()), GiveUpMs(30000));

    // Every check fails closed, with the reason; so does the built-in
    // password.
    for (const QString& rPassword : {kBuiltIn, kPassword}) {
        std::unique_ptr<OxPasswordInfoCmd> pReply = Check(daemon.Port(), rPassword);
        QVERIFY(pReply);
        QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecFailed));
        QVERIFY2(pReply->GetExecInfo().startsWith(QStringLiteral("Password lookup failure. ") + kDamageReport),
                 qPrintable(pReply->GetExecInfo()));
    }
    // Every configuration a client reads says so; the defaults are in force.
    std::unique_ptr<OxConfigCmd> pRead = ReadConfig(daemon.Port());
    QVERIFY(pRead);
    QVERIFY2(pRead->GetSettingsProblem().startsWith(kDamageReport), qPrintable(pRead->GetSettingsProblem()));
    QCOMPARE(pRead->GetEventsNotRecorded(), QString());
    QCOMPARE(PolicyInForce(daemon.Port()), int(OxCommand::RebuildOnlyIfNeeded));
    QVERIFY2(daemon.Output().contains(kDamageReport), qPrintable(daemon.Output()));
    QVERIFY(daemon.EventMessages().join(QString()).contains(kDamageReport));
    // The file is left as it was: it holds the password.
    QCOMPARE(Contents(config), before);
    QVERIFY(daemon.IsRunning());
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonDamage::storageFormWithoutPassword_data()
{
    QTest::addColumn<QStringList>("passwordRows");
    QTest::newRow("no password row") << QStringList();
    QTest::newRow("an empty password value")
        << QStringList{QStringLiteral("INSERT INTO SystemInfo VALUES ('Password', '')")};
}

void TestDaemonDamage::storageFormWithoutPassword()
{
    // The settings database of an installation where no password was ever
    // set: its tables, a policy, and no password.
    QFETCH(QStringList, passwordRows);
    DaemonFixture daemon;
    QVERIFY(daemon.Boxes().Create(0));
    const QString config = QDir(daemon.Dir()).filePath(QStringLiteral("Ox_Config.db"));
    QVERIFY(RunOn(config, QStringList{QStringLiteral("CREATE TABLE SystemInfo (Item, Value)"),
                                      QStringLiteral("CREATE TABLE NotifyEventInfo (Name, Message, Schedule)"),
                                      QStringLiteral("INSERT INTO SystemInfo VALUES ('RebuildPolicy', '0')")}
                              + passwordRows));
    QVERIFY(daemon.Start());

    // The built-in password lets in a client on this computer, and the
    // stored policy is in force.
    QCOMPARE(CheckResult(daemon.Port(), kBuiltIn), int(OxCommand::ExecSuccess));
    QCOMPARE(CheckResult(daemon.Port(), QStringLiteral("not-the-password")), int(OxCommand::ExecRestricted));
    QCOMPARE(PolicyInForce(daemon.Port()), int(OxCommand::ManualRebuild));
    std::unique_ptr<OxConfigCmd> pRead = ReadConfig(daemon.Port());
    QVERIFY(pRead);
    QCOMPARE(pRead->GetSettingsProblem(), QString());
    // A password set now is the one from then on.
    QVERIFY(ChangePassword(daemon.Port(), kBuiltIn, kPassword));
    QCOMPARE(CheckResult(daemon.Port(), kBuiltIn), int(OxCommand::ExecRestricted));
    QVERIFY2(!daemon.Output().contains(kDamageReport), qPrintable(daemon.Output()));
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonDamage::damageWhileRunningReportedOncePerCause()
{
    DaemonFixture daemon;
    ThrottleClock clock(daemon);
    QVERIFY(daemon.Boxes().Create(0));
    QVERIFY(daemon.Start());
    QVERIFY(ChangePassword(daemon.Port(), kBuiltIn, kPassword));
    const QString config = QDir(daemon.Dir()).filePath(QStringLiteral("Ox_Config.db"));
    const QByteArray sound = Contents(config);
    QVERIFY(!sound.isEmpty());
    const QString garbage = QStringLiteral("not a database");
    const QString emptied = QStringLiteral("holds no settings table");
    const auto rows = [&daemon](const QString& rCause) {
        return CountHolding(daemon.EventMessages(), {kDamageReport, rCause});
    };
    const auto logged = [&daemon](const QString& rCause) {
        return CountHolding(daemon.Output().split(QLatin1Char('\n')), {kDamageReport, rCause});
    };

    // Damage found while the daemon runs on settings it read: every check
    // answers with it, the logs have it once, and the manager's red line
    // says it.
    WriteFile(config, QByteArray(8192, '\x5a'));
    for (int i = 0; i < 3; ++i)
        ExpectLookupFailure(daemon.Port(), kPassword, garbage);
    QCOMPARE(rows(garbage), 1);
    std::unique_ptr<OxConfigCmd> pRead = ReadConfig(daemon.Port());
    QVERIFY(pRead);
    QVERIFY2(pRead->GetSettingsProblem().startsWith(kDamageReport) && pRead->GetSettingsProblem().contains(garbage),
             qPrintable(pRead->GetSettingsProblem()));
    QVERIFY2(pRead->GetSettingsProblem().contains(QLatin1String("with the settings it read from the file before")),
             qPrintable(pRead->GetSettingsProblem()));
    QTRY_VERIFY2_WITH_TIMEOUT(logged(garbage) > 0, qPrintable(daemon.Output()), GiveUpMs(30000));
    const int once = logged(garbage);

    // Another cause is reported again, once.
    {
        QFile file(config);
        QVERIFY(file.resize(0));
    }
    for (int i = 0; i < 2; ++i)
        ExpectLookupFailure(daemon.Port(), kPassword, emptied);
    QCOMPARE(rows(emptied), 1);
    QCOMPARE(rows(garbage), 1);
    // The log has the second cause after the first, so all of the first is
    // in what was read once the second is.
    QTRY_VERIFY2_WITH_TIMEOUT(logged(emptied) > 0, qPrintable(daemon.Output()), GiveUpMs(30000));
    QCOMPARE(logged(garbage), once);
    QCOMPARE(logged(emptied), once);
    pRead = ReadConfig(daemon.Port());
    QVERIFY(pRead);
    QVERIFY2(pRead->GetSettingsProblem().contains(emptied), qPrintable(pRead->GetSettingsProblem()));

    // The file restored: the password holds (once the pause its failures
    // earned is over) and the red line goes.
    WriteFile(config, sound);
    clock.Advance(OxPasswordThrottle::MaxDelay);
    QCOMPARE(CheckResult(daemon.Port(), kPassword), int(OxCommand::ExecSuccess));
    pRead = ReadConfig(daemon.Port());
    QVERIFY(pRead);
    QCOMPARE(pRead->GetSettingsProblem(), QString());
    // The same damage after a sound file is reported again.
    WriteFile(config, QByteArray(8192, '\x5a'));
    ExpectLookupFailure(daemon.Port(), kPassword, garbage);
    ExpectLookupFailure(daemon.Port(), kPassword, garbage);
    QCOMPARE(rows(garbage), 2);
    QVERIFY(daemon.IsRunning());
    QCOMPARE(daemon.Stop(), 0);
    QCOMPARE(logged(garbage), 2 * once);
}

void TestDaemonDamage::lookupFailuresArePaced()
{
    // A check that cannot read the file may hold the serving thread for the
    // lock's wait: a client is paced as for wrong passwords.
    DaemonFixture daemon;
    ThrottleClock clock(daemon);
    QVERIFY(daemon.Boxes().Create(0));
    QVERIFY(daemon.Start());
    const QString config = QDir(daemon.Dir()).filePath(QStringLiteral("Ox_Config.db"));
    WriteFile(config, QByteArray(8192, '\x5a'));
    for (int i = 0; i < OxPasswordThrottle::FreeFailures; ++i)
        ExpectLookupFailure(daemon.Port(), kBuiltIn, QStringLiteral("not a database"));
    std::unique_ptr<OxPasswordInfoCmd> pPaused = Check(daemon.Port(), kBuiltIn);
    QVERIFY(pPaused);
    QCOMPARE(int(pPaused->GetResult()), int(OxCommand::ExecRestricted));
    QVERIFY2(pPaused->GetExecInfo().contains(QLatin1String("paused")), qPrintable(pPaused->GetExecInfo()));
    QVERIFY(pPaused->GetRetryAfter() > 0);
    // Once the pause is over the file is tried again.
    clock.Advance(qint64(pPaused->GetRetryAfter()));
    ExpectLookupFailure(daemon.Port(), kBuiltIn, QStringLiteral("not a database"));
    QCOMPARE(CountHolding(daemon.EventMessages(), {kDamageReport}), 1);
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonDamage::fullDiskNamesItsCause()
{
    // The daemon's databases on a small file system that fills up.
    QTemporaryDir work;
    Mount small;
    if (!small.Tmpfs(work.path(), 2048))
        QSKIP(qPrintable(QStringLiteral("no file system can be mounted here: ") + small.Error()));
    DaemonFixture daemon;
    QVERIFY(daemon.Boxes().Create(0));
    daemon.SetWorkingDirectory(work.path());
    QVERIFY(daemon.Start());
    DaemonClient admin;
    QVERIFY(admin.Connect(daemon.Port()));
    QVERIFY(admin.Authorise(kBuiltIn));

    {
        QFile filler(QDir(work.path()).filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }

    // A row of the serving thread: the event the file did not take is
    // reported with the cause.
    std::unique_ptr<OxPasswordInfoCmd> pWrong = Check(daemon.Port(), QStringLiteral("not-the-password"));
    QVERIFY(pWrong);
    QCOMPARE(int(pWrong->GetResult()), int(OxCommand::ExecRestricted));
    QTRY_VERIFY2_WITH_TIMEOUT(daemon.Output().contains(QLatin1String("Event not recorded in Ox_Events.db (database or "
                                                                     "disk is full)")),
                              qPrintable(daemon.Output()), GiveUpMs(30000));
    // What the clients are shown in red.
    std::unique_ptr<OxConfigCmd> pRead = ReadConfig(daemon.Port());
    QVERIFY(pRead);
    QVERIFY2(pRead->GetEventsNotRecorded().contains(QLatin1String("database or disk is full")),
             qPrintable(pRead->GetEventsNotRecorded()));
    QVERIFY2(!daemon.Output().contains(QLatin1String("cannot rollback")), qPrintable(daemon.Output()));

    // The changes that are refused say why, and the log says it as an error.
    ExpectChangesRefused(admin, QStringLiteral("database or disk is full"));
    QCOMPARE(PolicyInForce(daemon.Port()), int(OxCommand::RebuildOnlyIfNeeded));
    QTRY_VERIFY2_WITH_TIMEOUT(daemon.Output().contains(QLatin1String("did not store the rebuild policy")),
                              qPrintable(daemon.Output()), GiveUpMs(30000));
    // The built-in password still holds: nothing was changed.
    QCOMPARE(CheckResult(daemon.Port(), kBuiltIn), int(OxCommand::ExecSuccess));
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonDamage::readOnlySettingsStillCheck()
{
    DaemonFixture daemon;
    QVERIFY(daemon.Boxes().Create(0));
    QVERIFY(daemon.Start());
    QVERIFY(ChangePassword(daemon.Port(), kBuiltIn, kPassword));
    const QString config = QDir(daemon.Dir()).filePath(QStringLiteral("Ox_Config.db"));
    // Read-only for the daemon, which runs as root, while it runs.
    ImmutableFile readOnly;
    if (!readOnly.Make(config))
        QSKIP(qPrintable(QStringLiteral("the file cannot be made read-only here: ") + readOnly.Error()));

    // The right password is taken, a wrong one not.
    DaemonClient admin;
    QVERIFY(admin.Connect(daemon.Port()));
    QVERIFY(admin.Authorise(kPassword));
    QCOMPARE(CheckResult(daemon.Port(), kBuiltIn), int(OxCommand::ExecRestricted));
    // A change is refused, saying that the file is read-only.
    ExpectChangesRefused(admin, QStringLiteral("the file is read-only"));
    // The password is still the one stored.
    QCOMPARE(CheckResult(daemon.Port(), kPassword), int(OxCommand::ExecSuccess));
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonDamage::lockedSettingsAtStart()
{
    DaemonFixture daemon;
    QVERIFY(daemon.Boxes().Create(0));
    QVERIFY(daemon.Start());
    QVERIFY(ChangePassword(daemon.Port(), kBuiltIn, kPassword));
    {
        DaemonClient admin;
        QVERIFY(admin.Connect(daemon.Port()));
        QVERIFY(admin.Authorise(kPassword));
        std::unique_ptr<OxNotifyPolicyCmd> pPolicy = ChangePolicy(admin, OxCommand::ManualRebuild);
        QVERIFY(pPolicy);
        QCOMPARE(int(pPolicy->GetResult()), int(OxCommand::ExecSuccess));
    }
    QCOMPARE(daemon.Stop(), 0);
    const QString config = QDir(daemon.Dir()).filePath(QStringLiteral("Ox_Config.db"));

    // Another program holds the file through the start, past the wait.
    const QString name = QStringLiteral("another-program");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(config);
        QVERIFY(other.open());
        QSqlQuery lock(other);
        QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(daemon.Start());
        std::unique_ptr<OxPasswordInfoCmd> pReply = Check(daemon.Port(), kPassword);
        QVERIFY(pReply);
        QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecFailed));
        QVERIFY2(pReply->GetExecInfo().contains(QLatin1String("database is locked")), qPrintable(pReply->GetExecInfo()));
        // A lock is no damage: the file is not to be restored or removed.
        QVERIFY2(pReply->GetExecInfo().contains(QLatin1String("is held locked by another program"))
                     && pReply->GetExecInfo().contains(QLatin1String("each check tries the file again"))
                     && !pReply->GetExecInfo().contains(QLatin1String("removed")),
                 qPrintable(pReply->GetExecInfo()));
        QCOMPARE(PolicyInForce(daemon.Port()), int(OxCommand::RebuildOnlyIfNeeded));
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        other.close();
    }
    QSqlDatabase::removeDatabase(name);

    // Once the lock is gone the file's password and policy apply.
    QCOMPARE(CheckResult(daemon.Port(), kPassword), int(OxCommand::ExecSuccess));
    QCOMPARE(PolicyInForce(daemon.Port()), int(OxCommand::ManualRebuild));
    std::unique_ptr<OxConfigCmd> pRead = ReadConfig(daemon.Port());
    QVERIFY(pRead);
    QCOMPARE(pRead->GetSettingsProblem(), QString());
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonDamage::eventsFileChangedUnderneath_data()
{
    // What happens to Ox_Events.db while the daemon runs.
    QTest::addColumn<QString>("change");
    QTest::newRow("emptied") << "emptied";
    QTest::newRow("overwritten with garbage") << "garbage in place";
    QTest::newRow("replaced by garbage") << "replaced by garbage";
    QTest::newRow("removed") << "removed";
    QTest::newRow("removed and made again empty") << "removed and made again";
}

void TestDaemonDamage::eventsFileChangedUnderneath()
{
    QFETCH(QString, change);
    DaemonFixture daemon;
    QVERIFY(daemon.Boxes().Create(0, {QStringLiteral("--drives"), QStringLiteral("10G,10G,-,-,-")}));
    // The monitor writes nothing until the change is made and the serving
    // thread has met it: a row the monitor commits as the file is cut
    // would write the file whole again.
    const QString monitorGo = QDir(daemon.Dir()).filePath(QStringLiteral("monitor-go"));
    daemon.Environment().insert(QStringLiteral("QUENVAR_MONITOR_HOLD"), monitorGo);
    QVERIFY(daemon.Start());
    const QString events = QDir(daemon.Dir()).filePath(QStringLiteral("Ox_Events.db"));
    const QByteArray garbage(8192, '\x5a');

    if (change == QLatin1String("emptied")) {
        QFile file(events);
        QVERIFY(file.resize(0));
    } else if (change == QLatin1String("garbage in place")) {
        WriteFile(events, garbage);
    } else if (change == QLatin1String("replaced by garbage")) {
        const QString other = events + QStringLiteral(".new");
        WriteFile(other, garbage);
        // In one step, as a program that saves a file in place does.
        QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(events).constData()), 0);
    } else {
        QVERIFY(QFile::remove(events));
        if (change == QLatin1String("removed and made again"))
            WriteFile(events, QByteArray());
    }

    // A row of the serving thread, then rows of the monitor's.
    std::unique_ptr<OxPasswordInfoCmd> pWrong = Check(daemon.Port(), QStringLiteral("not-the-password"));
    QVERIFY(pWrong);
    QCOMPARE(int(pWrong->GetResult()), int(OxCommand::ExecRestricted));
    WriteFile(monitorGo, QByteArray());
    QCOMPARE(daemon.Boxes().Tool({QStringLiteral("unplug"), daemon.Boxes().Path(0), QStringLiteral("1")}), 0);

    auto indexOf = [&daemon](const QString& rStart) {
        const QStringList messages = daemon.EventMessages();
        for (int i = 0; i < messages.size(); ++i) {
            if (messages.at(i).startsWith(rStart))
                return i;
        }
        return -1;
    };
    const QString wrongRow = QStringLiteral("Invalid passwords from ");
    const QString pullRow = QStringLiteral("HandleStatusChange/drives called....");
    QTRY_VERIFY2_WITH_TIMEOUT(indexOf(pullRow) >= 0,
                              qPrintable(daemon.Output() + daemon.EventMessages().join(QLatin1Char('|'))), GiveUpMs(30000));
    QVERIFY2(indexOf(wrongRow) >= 0, qPrintable(daemon.EventMessages().join(QLatin1Char('|'))));
    QVERIFY(indexOf(wrongRow) < indexOf(pullRow));
    // Both threads write the file now under the name, and say nothing is
    // waiting.
    QTRY_COMPARE_WITH_TIMEOUT(EventsNotRecorded(daemon.Port()), QString(), GiveUpMs(30000));
    QCOMPARE(daemon.Stop(), 0);
    // What the daemon wrote stays in the file under the name.
    QVERIFY(indexOf(pullRow) > indexOf(wrongRow));
    QVERIFY(indexOf(wrongRow) >= 0);
    // An emptied file is said to have lost what it held.
    if (change == QLatin1String("emptied"))
        QVERIFY2(daemon.Output().contains(QLatin1String("Ox_Events.db was emptied while the daemon ran")),
                 qPrintable(daemon.Output()));
    // A file that is no database is kept aside for the administrator.
    if (change == QLatin1String("replaced by garbage"))
        QVERIFY2(QFileInfo::exists(events + QStringLiteral(".damaged")), qPrintable(daemon.Output()));
}

QTEST_GUILESS_MAIN(TestDaemonDamage)
#include "tst_daemon_damage.moc"
