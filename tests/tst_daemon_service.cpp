// Installing the daemon as a systemd service and removing it again, in a
// unit directory of the test's own, and systemd's rating of the unit; what
// the daemon tells the service manager (ready, alive, and nothing once its
// monitor hangs); what -version says of the service and the daemon; the
// control commands need no user configuration file; the usage and the
// manual page name everything the daemon reads.
#include <QtTest>

#include <cstring>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>

#include "GiveUp.h"
#include "DaemonClient.h"
#include "DaemonFixture.h"
#include "OxExitDaemonCmd.h"
#include "OxServiceUnit.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The service manager's end of the notification socket: a datagram socket
// at a path, read without waiting.
class NotifySocket
{
public:
    explicit NotifySocket(const QString& rPath)
        : Path(QFile::encodeName(rPath))
    {
        iFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (iFd < 0 || size_t(Path.size()) >= sizeof(address.sun_path))
            return;
        std::memcpy(address.sun_path, Path.constData(), size_t(Path.size()));
        bBound = ::bind(iFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~NotifySocket()
    {
        if (iFd >= 0)
            ::close(iFd);
        ::unlink(Path.constData());
    }
    bool IsBound() const { return bBound; }
    // The messages that arrived since the last call, in order.
    QStringList Take()
    {
        QStringList messages;
        char buffer[4096];
        for (;;) {
            const ssize_t length = ::recv(iFd, buffer, sizeof(buffer), 0);
            if (length < 0)
                break;
            messages << QString::fromUtf8(buffer, int(length));
        }
        Received += messages;
        return messages;
    }
    // Every message so far.
    QStringList All()
    {
        Take();
        return Received;
    }

private:
    QByteArray Path;
    int iFd = -1;
    bool bBound = false;
    QStringList Received;
};

QString ReadText(const QString& rPath)
{
    QFile file(rPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList Sources(const QString& rFolder, bool bRecursive)
{
    QStringList files;
    QDirIterator it(QDir(QStringLiteral(QUENVAR_SOURCE_DIR)).filePath(rFolder),
                    {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    bRecursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext())
        files << it.next();
    return files;
}

QStringList Matches(const QStringList& rFiles, const QRegularExpression& rPattern)
{
    QSet<QString> names;
    for (const QString& rFile : rFiles) {
        QRegularExpressionMatchIterator it = rPattern.globalMatch(ReadText(rFile));
        while (it.hasNext())
            names.insert(it.next().captured(1));
    }
    QStringList sorted(names.begin(), names.end());
    sorted.sort();
    return sorted;
}

// Every option the daemon compares (a quoted word that starts with a dash
// in its own code), and every QUENVAR_ variable it names or that the
// libraries it links read (a quoted name there): the usage test follows the
// code instead of a list of its own.
QStringList DaemonOptions()
{
    return Matches(Sources(QStringLiteral("daemon"), true),
                   QRegularExpression(QStringLiteral("\"(--?[A-Za-z][A-Za-z0-9-]*)\"")));
}

QStringList DaemonVariables()
{
    QStringList names = Matches(Sources(QStringLiteral("daemon"), true),
                                QRegularExpression(QStringLiteral("\\b(QUENVAR_[A-Z0-9_]+)\\b")));
    QStringList libraries;
    for (const char* pFolder : {"Tessaline", "HardwareInterface", "Policy", "support", "simulator"})
        libraries << Sources(QString::fromLatin1(pFolder), false);
    names << Matches(libraries, QRegularExpression(QStringLiteral("\"(QUENVAR_[A-Z0-9_]+)\"")));
    names.removeDuplicates();
    return names;
}

// The name stands as a word of its own: "-i" is not found inside "-install".
bool NamesWord(const QString& rText, const QString& rName)
{
    const QRegularExpression word(QStringLiteral("(^|[\\s\"(,\\[|])") + QRegularExpression::escape(rName)
                                  + QStringLiteral("($|[^A-Za-z0-9_-])"),
                                  QRegularExpression::MultilineOption);
    return word.match(rText).hasMatch();
}

// The words of a roff source as a reader sees them: escaped dashes plain,
// font changes and zero-width marks gone.
QString RoffWords(const QString& rSource)
{
    QString text = rSource;
    text.replace(QLatin1String("\\-"), QLatin1String("-"));
    text.remove(QRegularExpression(QStringLiteral("\\\\(f[BIRP]|f\\(..|&)")));
    return text;
}

// Whether systemd starts the unit's service again after the daemon ended
// with the status, by the unit's rules: Restart=on-failure restarts every
// status but 0, except those RestartPreventExitStatus names.
bool UnitRestarts(const QString& rUnit, int status)
{
    const QRegularExpression restart(QStringLiteral("^Restart=(.*)$"), QRegularExpression::MultilineOption);
    const QRegularExpression prevent(QStringLiteral("^RestartPreventExitStatus=(.*)$"),
                                     QRegularExpression::MultilineOption);
    if (restart.match(rUnit).captured(1) != QLatin1String("on-failure") || status == 0)
        return false;
    const QStringList prevented = prevent.match(rUnit).captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return !prevented.contains(QString::number(status));
}

} // namespace

class TestDaemonService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void usageFirstAndComplete();
    void installAndUninstall();
    void restartRules_data();
    void restartRules();
    void controlWithoutUserConfig_data();
    void controlWithoutUserConfig();
    void serviceControlGroup_data();
    void serviceControlGroup();
    void refusesWhatAUnitCannotCarry();
    void hardenedUnitInANewFolder();
    void watchdogFedWhileHealthy();
};

void TestDaemonService::usageFirstAndComplete()
{
    const QStringList options = DaemonOptions();
    const QStringList variables = DaemonVariables();
    // The collection itself works: the names every version of the daemon has.
    QVERIFY2(options.contains(QLatin1String("-polling-time")) && options.contains(QLatin1String("-install"))
                 && options.contains(QLatin1String("--help")),
             qPrintable(options.join(QLatin1Char(' '))));
    QVERIFY2(variables.contains(QLatin1String("QUENVAR_DAEMON_PORT"))
                 && variables.contains(QLatin1String("QUENVAR_DEVICE_DIR")),
             qPrintable(variables.join(QLatin1Char(' '))));

    // In a folder without the user configuration file, whose message would
    // otherwise come first.
    DaemonFixture daemon;
    QVERIFY(!QFileInfo::exists(QDir(daemon.Dir()).filePath(QStringLiteral("Quenvar Config/UserConfig.xml"))));
    for (const QString& rAsk : {QStringLiteral("--help"), QStringLiteral("-help"), QStringLiteral("-h")}) {
        QProcess tool;
        tool.setProcessEnvironment(daemon.Environment());
        tool.setWorkingDirectory(daemon.Dir());
        tool.start(DaemonFixture::Program(), {rAsk, QStringLiteral("-polling-tme")});
        QVERIFY(tool.waitForFinished(GiveUpMs(30000)));
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 0);
        const QString usage = QString::fromLocal8Bit(tool.readAllStandardOutput());
        QCOMPARE(QString::fromLocal8Bit(tool.readAllStandardError()), QString());
        QVERIFY2(usage.startsWith(QLatin1String("Usage: quenvar-daemon ")), qPrintable(usage));
        for (const QString& rName : options + variables)
            QVERIFY2(NamesWord(usage, rName), qPrintable(rName + QStringLiteral(" is not in the usage:\n") + usage));
        // Nothing was made: the usage starts no service.
        QVERIFY(!QFileInfo::exists(QDir(daemon.Dir()).filePath(QStringLiteral("Ox_Events.db"))));
    }

    // The manual page says the same.
    const QString manual = RoffWords(ReadText(QStringLiteral(QUENVAR_SOURCE_DIR "/man/quenvar-daemon.8")));
    QVERIFY(!manual.isEmpty());
    for (const QString& rName : options + variables)
        QVERIFY2(NamesWord(manual, rName), qPrintable(rName + QStringLiteral(" is not in quenvar-daemon.8")));
}

void TestDaemonService::installAndUninstall()
{
    DaemonFixture daemon;
    QTemporaryDir units;
    daemon.Environment().insert(QStringLiteral("QUENVAR_UNIT_DIR"), units.path());
    const QString unitPath = QDir(units.path()).filePath(QStringLiteral("quenvar-manager.service"));
    const QString linkPath =
        QDir(units.path()).filePath(QStringLiteral("multi-user.target.wants/quenvar-manager.service"));

    QString output;
    QCOMPARE(daemon.RunTool({QStringLiteral("-install"), QStringLiteral("-polling-time"), QStringLiteral("500"),
                             QStringLiteral("-show-debug"), QStringLiteral("-mode"), QStringLiteral("100%"),
                             QStringLiteral("-mode"), QStringLiteral("a \"b\" c")},
                            &output),
             0);
    QVERIFY2(output.contains(unitPath), qPrintable(output));

    QFile unit(unitPath);
    QVERIFY(unit.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(unit.readAll());
    const QString program = QFileInfo(DaemonFixture::Program()).canonicalFilePath();
    // The state lies in the state folder, whatever folder the install ran
    // in, and that folder gets the default user configuration file.
    const QString state = daemon.Environment().value(QStringLiteral("QUENVAR_STATE_DIR"));
    QVERIFY2(text.contains(QStringLiteral("\nWorkingDirectory=%1\n").arg(state)), qPrintable(text));
    QVERIFY2(output.contains(QStringLiteral("It keeps its databases in %1").arg(state)), qPrintable(output));
    const QString config = QDir(state).filePath(QStringLiteral("Quenvar Config/UserConfig.xml"));
    QVERIFY2(output.contains(QStringLiteral("A default user configuration file was written to %1.\n").arg(config)),
             qPrintable(output));
    QCOMPARE(ReadText(config), ReadText(QStringLiteral(QUENVAR_SOURCE_DIR "/support/UserConfig.xml")));
    QVERIFY2(text.contains(QStringLiteral("\nExecStart=%1 -exec -polling-time 500 -show-debug -mode 100%% -mode \"a \\\"b\\\" c\"\n")
                               .arg(program)),
             qPrintable(text));
    QVERIFY(text.contains(QLatin1String("\nRestart=on-failure\n")));
    // The service manager waits for the daemon's word that it serves, and
    // ends and starts again a daemon that stops saying it is alive.
    for (const char* pLine : {"\nType=notify\n", "\nNotifyAccess=main\n", "\nWatchdogSec=60s\n"})
        QVERIFY2(text.contains(QLatin1String(pLine)), qPrintable(text));
    QVERIFY(text.contains(QLatin1String("\nDescription=Quenvar Manager daemon (build date: 2006-01-31)\n")));
    QVERIFY(text.contains(QLatin1String("\nWantedBy=multi-user.target\n")));
    unit.close();
    QCOMPARE(QFileInfo(linkPath).symLinkTarget(), QFileInfo(unitPath).canonicalFilePath());

    const QString installedState = QStringLiteral("\nThe service is installed (%1).\nThe daemon is not running.\n")
                                       .arg(unitPath);
    QCOMPARE(daemon.RunTool({QStringLiteral("-version")}, &output), 0);
    QVERIFY2(output.endsWith(installedState), qPrintable(output));

    QCOMPARE(daemon.RunTool({QStringLiteral("--version")}, &output), 0);
    QVERIFY2(output.endsWith(installedState), qPrintable(output));

    // systemd itself accepts the unit, where its tools are at hand.
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        qInfo("systemd-analyze is not installed: the unit is not verified by systemd");
    else {
        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start(analyze, {QStringLiteral("verify"), unitPath});
        QVERIFY(verify.waitForFinished(GiveUpMs(60000)));
        const QString report = QString::fromLocal8Bit(verify.readAll());
        QVERIFY2(verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0, qPrintable(report));
        QVERIFY2(!report.contains(QLatin1String("quenvar-manager.service")), qPrintable(report));
    }

    // Installing again replaces the unit, and keeps the administrator's
    // own user configuration file.
    const QByteArray own = "<quenvar><statusscreentitlebar>Lab</statusscreentitlebar></quenvar>\n";
    {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(own);
    }
    QCOMPARE(daemon.RunTool({QStringLiteral("-i")}, &output), 0);
    QVERIFY(unit.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(unit.readAll()).contains(QStringLiteral("\nExecStart=%1 -exec\n").arg(program)));
    unit.close();
    QCOMPARE(ReadText(config).toUtf8(), own);
    QVERIFY2(!output.contains(QLatin1String("default user configuration")), qPrintable(output));

    QCOMPARE(daemon.RunTool({QStringLiteral("-uninstall")}, &output), 0);
    QVERIFY(!QFileInfo::exists(unitPath));
    QVERIFY(!QFileInfo(linkPath).isSymLink());
    QCOMPARE(daemon.RunTool({QStringLiteral("-u")}, &output), 1);
    QVERIFY2(output.contains(QLatin1String("could not be uninstalled")), qPrintable(output));
}

void TestDaemonService::restartRules_data()
{
    // How the daemon ends, and whether the service is to start again.
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("restarted");
    QTest::newRow("events database held by another program at start") << "events held" << true;
    QTest::newRow("port still held at start") << "port held" << true;
    QTest::newRow("stop asked for by a client") << "client stop" << false;
}

void TestDaemonService::restartRules()
{
    QFETCH(QString, end);
    QFETCH(bool, restarted);
    DaemonFixture daemon;
    QVERIFY(daemon.Boxes().Create(0));
    QTemporaryDir units;
    daemon.Environment().insert(QStringLiteral("QUENVAR_UNIT_DIR"), units.path());
    QCOMPARE(daemon.RunTool({QStringLiteral("-install")}), 0);
    const QString unit = ReadText(QDir(units.path()).filePath(QStringLiteral("quenvar-manager.service")));
    // A pause between the tries, so that a lock that passes is outlasted
    // without running into systemd's limit on starts.
    QVERIFY2(QRegularExpression(QStringLiteral("\nRestartSec=[1-9][0-9]*s\n")).match(unit).hasMatch(),
             qPrintable(unit));

    int status = -1;
    if (end == QLatin1String("events held")) {
        const QString name = QStringLiteral("another-program");
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            other.setDatabaseName(QDir(daemon.Dir()).filePath(QStringLiteral("Ox_Events.db")));
            QVERIFY(other.open());
            QSqlQuery lock(other);
            QVERIFY(lock.exec(QStringLiteral("CREATE TABLE Events (Date, BoxSN, DriveManufacturer, DriveSN, Message)")));
            QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            daemon.Launch({QStringLiteral("-exec")});
            status = daemon.WaitForExit(GiveUpMs(120000));
            QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
            other.close();
        }
        QSqlDatabase::removeDatabase(name);
        QVERIFY2(daemon.Output().contains(QLatin1String("Could not open events database (Ox_Events.db)")),
                 qPrintable(daemon.Output()));
    } else if (end == QLatin1String("port held")) {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::Any));
        daemon.Environment().insert(QStringLiteral("QUENVAR_DAEMON_PORT"), QString::number(holder.serverPort()));
        daemon.Launch({QStringLiteral("-exec")});
        status = daemon.WaitForExit(GiveUpMs(120000));
        QVERIFY2(daemon.Output().contains(QLatin1String("Unable to listen")), qPrintable(daemon.Output()));
    } else {
        QVERIFY(daemon.Start());
        DaemonClient client;
        QVERIFY(client.Connect(daemon.Port()));
        QVERIFY(client.Authorise(QStringLiteral("admin")));
        OxExitDaemonCmd stop;
        QVERIFY(client.Send(stop));
        status = daemon.WaitForExit(GiveUpMs(60000));
    }
    QVERIFY(status > 0);
    QCOMPARE(UnitRestarts(unit, status), restarted);
}

void TestDaemonService::controlWithoutUserConfig_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("first");
    QTest::newRow("-version") << QStringList{"-version"} << 0 << "Quenvar Manager\n";
    QTest::newRow("-install") << QStringList{"-install"} << 0 << "The service Quenvar Manager is installed as ";
    QTest::newRow("-terminate") << QStringList{"-terminate"} << 1 << "The service Quenvar Manager is not running.\n";
}

void TestDaemonService::controlWithoutUserConfig()
{
    // The folder an administrator runs them from holds no user
    // configuration file: only the service body works with one.
    QFETCH(QStringList, arguments);
    DaemonFixture daemon;
    QTemporaryDir units;
    daemon.Environment().insert(QStringLiteral("QUENVAR_UNIT_DIR"), units.path());
    QVERIFY(!QFileInfo::exists(QDir(daemon.Dir()).filePath(QStringLiteral("Quenvar Config/UserConfig.xml"))));
    QString output;
    QTEST(daemon.RunTool(arguments, &output), "status");
    QFETCH(QString, first);
    QVERIFY2(output.startsWith(first), qPrintable(output));
    QVERIFY2(!output.contains(QLatin1String("UserConfig.xml is missing")), qPrintable(output));
}

void TestDaemonService::serviceControlGroup_data()
{
    QTest::addColumn<QByteArray>("cgroup");
    QTest::addColumn<bool>("underService");
    QTest::newRow("the unit's group") << QByteArray("0::/system.slice/quenvar-manager.service\n") << true;
    QTest::newRow("a group inside the unit's")
        << QByteArray("0::/system.slice/quenvar-manager.service/payload\n") << true;
    QTest::newRow("older hierarchies")
        << QByteArray("12:cpu,cpuacct:/\n1:name=systemd:/system.slice/quenvar-manager.service\n") << true;
    QTest::newRow("a login session") << QByteArray("0::/user.slice/user-0.slice/session-3.scope\n") << false;
    QTest::newRow("another unit") << QByteArray("0::/system.slice/quenvar-manager.service2\n") << false;
    QTest::newRow("a unit that ends alike") << QByteArray("0::/system.slice/old-quenvar-manager.service\n")
                                            << false;
    QTest::newRow("nothing") << QByteArray() << false;
}

void TestDaemonService::serviceControlGroup()
{
    QFETCH(QByteArray, cgroup);
    const OxServiceUnit unit(QStringLiteral("/nonexistent"), QStringLiteral("quenvar-manager"));
    QTEST(unit.IsUnitControlGroup(cgroup), "underService");
    // This test runs under no such unit.
    QVERIFY(!unit.RunsProcess(QCoreApplication::applicationPid()));
}

void TestDaemonService::refusesWhatAUnitCannotCarry()
{
    DaemonFixture daemon;
    QTemporaryDir units;
    daemon.Environment().insert(QStringLiteral("QUENVAR_UNIT_DIR"), units.path());
    QString output;
    QCOMPARE(daemon.RunTool({QStringLiteral("-install"), QStringLiteral("-mode"), QStringLiteral("two\nlines")},
                            &output),
             1);
    QVERIFY2(output.contains(QLatin1String("could not be installed")), qPrintable(output));
    QVERIFY(QDir(units.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // A unit directory that cannot be made (a file stands in its way) is
    // reported, naming it, not ignored.
    QFile blocker(QDir(units.path()).filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unreachable = QDir(units.path()).filePath(QStringLiteral("file/dir"));
    daemon.Environment().insert(QStringLiteral("QUENVAR_UNIT_DIR"), unreachable);
    QCOMPARE(daemon.RunTool({QStringLiteral("-install")}, &output), 1);
    QVERIFY2(output.contains(QLatin1String("could not be installed")), qPrintable(output));
    QVERIFY2(output.contains(unreachable + QStringLiteral(": the unit folder does not exist and cannot be created")),
             qPrintable(output));
}

void TestDaemonService::hardenedUnitInANewFolder()
{
    // The unit folder is not there yet: it is made, as systemd's tools do.
    DaemonFixture daemon;
    QTemporaryDir scratch;
    const QString folder = QDir(scratch.path()).filePath(QStringLiteral("etc/systemd/system"));
    daemon.Environment().insert(QStringLiteral("QUENVAR_UNIT_DIR"), folder);
    QString output;
    QCOMPARE(daemon.RunTool({QStringLiteral("-install")}, &output), 0);
    const QString unitPath = QDir(folder).filePath(QStringLiteral("quenvar-manager.service"));
    QVERIFY2(QFileInfo::exists(unitPath), qPrintable(output));

    // systemd's own rating of what the service may reach.
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed: the unit's exposure is not rated");
    QProcess rating;
    rating.setProcessChannelMode(QProcess::MergedChannels);
    rating.start(analyze, {QStringLiteral("security"), QStringLiteral("--offline=yes"), unitPath});
    QVERIFY(rating.waitForFinished(GiveUpMs(60000)));
    const QString report = QString::fromUtf8(rating.readAll());
    const QRegularExpressionMatch level =
        QRegularExpression(QStringLiteral("Overall exposure level for quenvar-manager.service: ([0-9.]+)"))
            .match(report);
    QVERIFY2(level.hasMatch(), qPrintable(report));
    qInfo("exposure of the service unit: %s", qPrintable(level.captured(1)));
    QVERIFY2(level.captured(1).toDouble() <= 5.0, qPrintable(report));
}

void TestDaemonService::watchdogFedWhileHealthy()
{
    // The daemon under a service manager with a watchdog of 0.6 s, played
    // by the test.
    DaemonFixture daemon;
    QVERIFY(daemon.Boxes().Create(0));
    NotifySocket manager(QDir(daemon.Dir()).filePath(QStringLiteral("notify")));
    QVERIFY(manager.IsBound());
    const QString hang = QDir(daemon.Dir()).filePath(QStringLiteral("monitor-hang"));
    daemon.Environment().insert(QStringLiteral("NOTIFY_SOCKET"), QDir(daemon.Dir()).filePath(QStringLiteral("notify")));
    daemon.Environment().insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("600000"));
    daemon.Environment().insert(QStringLiteral("QUENVAR_MONITOR_HANG"), hang);
    QVERIFY(daemon.Start());

    // Ready once it listens, then alive, again and again, while both of its
    // threads run.
    QTRY_VERIFY_WITH_TIMEOUT(manager.All().count(QStringLiteral("WATCHDOG=1")) >= 4, GiveUpMs(30000));
    const QStringList healthy = manager.All();
    QCOMPARE(healthy.first(), QStringLiteral("READY=1"));
    QCOMPARE(healthy.count(QStringLiteral("READY=1")), 1);
    QCOMPARE(healthy.count(QStringLiteral("WATCHDOG=1")), healthy.size() - 1);

    // The monitor hangs: once the daemon says that it no longer feeds the
    // watchdog, nothing more comes, through three more of its ticks, while
    // it still serves its clients.
    {
        QFile file(hang);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString withheld = QStringLiteral("The monitor has shown no life for");
    QTRY_VERIFY_WITH_TIMEOUT(daemon.Output().count(withheld) >= 1, GiveUpMs(30000));
    QVERIFY2(daemon.Output().contains(QStringLiteral("The monitor hangs while")), qPrintable(daemon.Output()));
    manager.Take();
    QTRY_VERIFY_WITH_TIMEOUT(daemon.Output().count(withheld) >= 4, GiveUpMs(30000));
    QCOMPARE(manager.Take(), QStringList());
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));
    QVERIFY(client.Authorise(QStringLiteral("admin")));
    QCOMPARE(manager.Take(), QStringList());

    // The monitor goes on: so does the feeding.
    const qsizetype fed = manager.All().size();
    QVERIFY(QFile::remove(hang));
    QTRY_VERIFY2_WITH_TIMEOUT(manager.All().mid(fed).contains(QStringLiteral("WATCHDOG=1")),
                              qPrintable(daemon.Output()), GiveUpMs(30000));
    QCOMPARE(daemon.Stop(), 0);
    QVERIFY(manager.All().contains(QStringLiteral("STOPPING=1")));
}

QTEST_GUILESS_MAIN(TestDaemonService)
#include "tst_daemon_service.moc"
