// The real quenvar-daemon process on simulated boxes: its start-up rows, the
// ways it ends (signals, a database that does not open, a port that is
// taken), the user configuration file, the default-password warning and the
// control options that reach a running instance.
#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cerrno>
#include <csignal>

#include <sys/stat.h>

#include "GiveUp.h"
#include "ConfigDatabase.h"
#include "DaemonFixture.h"
#include "OxDatabase.h"
#include "OxTestCmd.h"
#include "ThreadStacks.h"

namespace {

const QString kStartingUp = QStringLiteral("Quenvar Manager starting up...\n");
const QString kDefaultPasswordWarning = QStringLiteral("The default password is in effect");

// A test command answered by the server, or an empty text.
QString AskTestCommand(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(GiveUpMs(5000)))
        return QString();
    OxTestCmd command;
    QString text;
    {
        QTextStream stream(&text);
        command.WriteXML(stream);
    }
    socket.write(text.toUtf8() + "\n");
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    while (!reply.contains("</OxTestCmd>") && timer.elapsed() < GiveUpMs(10000)) {
        if (socket.state() != QAbstractSocket::ConnectedState && !socket.bytesAvailable())
            break;
        socket.waitForReadyRead(PollStepMs);
        reply += socket.readAll();
    }
    return QString::fromUtf8(reply);
}

// Milliseconds from SIGTERM until the daemon has ended; -1 when it did not
// end (its threads' stacks are printed after 5 s).
qint64 TimeStop(DaemonFixture& rDaemon)
{
    QElapsedTimer timer;
    timer.start();
    const int status = rDaemon.Stop(60000);
    return status == 0 ? timer.elapsed() : -1;
}

// What a stop may take: a second on a quiet machine, in every build (the
// sanitizer builds stop in well under a second too), and never below a few
// times what an idle daemon's stop took a moment before on the same
// machine, which is what the machine's load adds.
qint64 StopBound(qint64 iIdleStop)
{
    return qMax<qint64>(1000, 4 * iIdleStop);
}

void MakeBoxes(DaemonFixture& rDaemon)
{
    QVERIFY(rDaemon.Boxes().Create(0, {QStringLiteral("--serial"), QStringLiteral("PROC0001")}));
    QVERIFY(rDaemon.Boxes().Create(1, {QStringLiteral("--serial"), QStringLiteral("PROC0002")}));
}

} // namespace

class TestDaemonProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsListensAndStopsOnSigterm();
    void stopsOnSignal_data();
    void stopsOnSignal();
    void unopenableDatabase_data();
    void unopenableDatabase();
    void portTaken();
    void portNotANumber_data();
    void portNotANumber();
    void userConfigTitle();
    void storedPasswordNoWarning();
    void unopenableDeviceSaysWhy();
    void controlOptions();
    void mistypedOptionsWarn();
    void journalOnce_data();
    void journalOnce();
    void stopWhileTheEventLogIsHeld();
};

void TestDaemonProcess::startsListensAndStopsOnSigterm()
{
    DaemonFixture daemon;
    MakeBoxes(daemon);
    daemon.Environment().insert(QStringLiteral("QUENVAR_DEFAULT_PASSWORD"), QStringLiteral("Sekr1tWord"));
    QVERIFY(daemon.Start());
    QVERIFY(daemon.Port() != 0);

    const QStringList rows = daemon.EventMessages();
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows.first(), kStartingUp);
    QCOMPARE(rows.last(), QStringLiteral("listening on port %1...\n").arg(daemon.Port()));
    QCOMPARE(rows.count(kStartingUp), 1);

    // Clients are served.
    QVERIFY(AskTestCommand(daemon.Port()).contains(QLatin1String("OxTestCmd")));

    // The databases are the owner's only.
    for (const char* pFile : {"Ox_Events.db", "Ox_Config.db"}) {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(QDir(daemon.Dir()).filePath(QLatin1String(pFile))).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    // It stops on the signal (tst_daemon_monitor shows that a sleeping
    // monitor does not hold the stop up; bench_stop measures the time).
    QCOMPARE(daemon.Stop(), 0);

    const QString output = daemon.Output();
    QVERIFY2(output.contains(QLatin1String("The file Quenvar Config/UserConfig.xml is missing. \n")), qPrintable(output));
    QVERIFY2(output.contains(kDefaultPasswordWarning), qPrintable(output));
    QVERIFY(!output.contains(QLatin1String("Sekr1tWord")));
    // Options as the daemon knows them give no warning.
    QVERIFY2(!output.contains(QLatin1String("ignored")) && !output.contains(QLatin1String("reads as 0")),
             qPrintable(output));
    // Stopping adds no row and loses none.
    QCOMPARE(daemon.EventMessages(), rows);
}

void TestDaemonProcess::stopsOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    // A closed terminal or a quit key ends it as a stop does, not by the
    // signal's default action, which would leave its PID file behind.
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGQUIT") << int(SIGQUIT);
}

void TestDaemonProcess::stopsOnSignal()
{
    QFETCH(int, signal);
    DaemonFixture daemon;
    MakeBoxes(daemon);
    QVERIFY(daemon.Start());
    const QString pidFile = QDir(daemon.Dir()).filePath(QStringLiteral("quenvar-manager.pid"));
    QVERIFY(QFileInfo::exists(pidFile));
    QCOMPARE(::kill(pid_t(daemon.Pid()), signal), 0);
    QCOMPARE(daemon.WaitForExit(GiveUpMs(5000)), 0);
    QVERIFY(!QFileInfo::exists(pidFile));
}

void TestDaemonProcess::unopenableDatabase_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QStringList>("rows");
    // Without its events database the daemon ends, to be started again;
    // without its settings database it watches on (tst_daemon_damage).
    QTest::newRow("events") << "Ox_Events.db" << "Could not open events database (Ox_Events.db)\n" << QStringList();
    QTest::newRow("config") << "Ox_Config.db" << "Could not open config database (Ox_Config.db)\n"
                            << QStringList{kStartingUp, QStringLiteral("The settings database Ox_Config.db cannot be "
                                                                       "trusted with the password")};
}

void TestDaemonProcess::unopenableDatabase()
{
    QFETCH(QString, file);
    QFETCH(QString, report);
    QFETCH(QStringList, rows);

    DaemonFixture daemon;
    MakeBoxes(daemon);
    // A directory where the file should be cannot be opened, even by root.
    QVERIFY(QDir(daemon.Dir()).mkdir(file));
    if (file == QLatin1String("Ox_Config.db")) {
        QVERIFY(daemon.Start());
        QVERIFY2(daemon.Output().contains(report), qPrintable(daemon.Output()));
        const QStringList messages = daemon.EventMessages();
        QVERIFY(messages.size() > rows.size());
        for (int i = 0; i < rows.size(); ++i)
            QVERIFY2(messages.at(i).startsWith(rows.at(i)), qPrintable(messages.at(i)));
        QCOMPARE(daemon.Stop(), 0);
        return;
    }
    daemon.Launch(QStringList{QStringLiteral("-exec")} + DaemonFixture::DefaultOptions());
    // A start that failed on a database is tried again by the service unit.
    QCOMPARE(daemon.WaitForExit(), 75);
    const QString output = daemon.Output();
    QVERIFY2(output.contains(report), qPrintable(output));
    QCOMPARE(daemon.EventMessages(), rows);
}

void TestDaemonProcess::portTaken()
{
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::Any, 0));
    DaemonFixture daemon;
    MakeBoxes(daemon);
    daemon.Environment().insert(QStringLiteral("QUENVAR_DAEMON_PORT"), QString::number(other.serverPort()));
    daemon.Launch(QStringList{QStringLiteral("-exec")} + DaemonFixture::DefaultOptions());
    QCOMPARE(daemon.WaitForExit(), 1);
    // The port is bound after the first scan.
    QCOMPARE(daemon.EventMessages(), (QStringList{kStartingUp, QStringLiteral("Device 0/PROC0001 found...\n"),
                                                  QStringLiteral("Device 1/PROC0002 found...\n")}));
    // Nothing is left to say it runs.
    QVERIFY(!QFile::exists(QDir(daemon.Dir()).filePath(QStringLiteral("quenvar-manager.pid"))));
    QString output;
    QCOMPARE(daemon.RunTool({QStringLiteral("-version")}, &output), 0);
    QVERIFY2(output.contains(QLatin1String("The daemon is not running.")), qPrintable(output));
}

void TestDaemonProcess::portNotANumber_data()
{
    QTest::addColumn<QString>("port");
    QTest::newRow("letters") << QStringLiteral("abc");
    QTest::newRow("beyond 65535") << QStringLiteral("99999");
    QTest::newRow("negative") << QStringLiteral("-1");
    QTest::newRow("empty") << QString();
}

void TestDaemonProcess::portNotANumber()
{
    QFETCH(QString, port);
    // Were the default port free, a daemon meant to stay off it would land
    // there; it ends before it opens or serves anything instead.
    DaemonFixture daemon;
    MakeBoxes(daemon);
    daemon.Environment().insert(QStringLiteral("QUENVAR_DAEMON_PORT"), port);
    daemon.Launch(QStringList{QStringLiteral("-exec")} + DaemonFixture::DefaultOptions());
    QCOMPARE(daemon.WaitForExit(), 2);
    const QString output = daemon.Output();
    QVERIFY2(output.contains(QStringLiteral("QUENVAR_DAEMON_PORT is not a port number (0 to 65535): \"%1\"").arg(port)),
             qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("51115")), qPrintable(output));
    QCOMPARE(daemon.EventMessages(), QStringList());
}

void TestDaemonProcess::userConfigTitle()
{
    DaemonFixture daemon;
    MakeBoxes(daemon);
    QDir dir(daemon.Dir());
    QVERIFY(dir.mkdir(QStringLiteral("Quenvar Config")));
    QFile config(dir.filePath(QStringLiteral("Quenvar Config/UserConfig.xml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("<quenvar><statusscreentitlebar>Acme Storage</statusscreentitlebar>"
                 "<allowadvancedconfig>TRUE</allowadvancedconfig></quenvar>");
    config.close();

    QString version;
    QCOMPARE(daemon.RunTool({QStringLiteral("-version")}, &version), 0);
    QVERIFY2(version.startsWith(QLatin1String("Acme Storage\nAcme Storage daemon (build date: 2006-01-31)\n")),
             qPrintable(version));

    QVERIFY(daemon.Start());
    QCOMPARE(daemon.EventMessages().value(0), QStringLiteral("Acme Storage starting up...\n"));
    QCOMPARE(daemon.Stop(), 0);
    QVERIFY(!daemon.Output().contains(QLatin1String("UserConfig.xml")));
}

void TestDaemonProcess::storedPasswordNoWarning()
{
    DaemonFixture daemon;
    MakeBoxes(daemon);
    {
        const QString old = QDir::currentPath();
        QDir::setCurrent(daemon.Dir());
        std::unique_ptr<OxDatabase> pConfig = OpenConfigDatabase(QStringLiteral("prepare"));
        QVERIFY(pConfig && WritePassword(pConfig.get(), QStringLiteral("chosen1")));
        QDir::setCurrent(old);
    }
    QVERIFY(daemon.Start());
    QCOMPARE(daemon.Stop(), 0);
    QVERIFY(!daemon.Output().contains(kDefaultPasswordWarning));
}

void TestDaemonProcess::unopenableDeviceSaysWhy()
{
    DaemonFixture daemon;
    MakeBoxes(daemon);
    // The path of device 2 is a folder, which no disk can be opened from.
    const QString folder = daemon.Boxes().Path(2);
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(daemon.Start(DaemonFixture::DefaultOptions() + QStringList{QStringLiteral("-show-debug")}));
    // The daemon inherits this process's locale, so the system's text of
    // the error is the same on both sides.
    const QString expected = QStringLiteral("Unable to open device #2\nReason: open %1: %2\n")
                                 .arg(folder, qt_error_string(EISDIR));
    QTRY_VERIFY2_WITH_TIMEOUT(daemon.Output().contains(expected), qPrintable(daemon.Output().right(3000)),
                              GiveUpMs(30000));
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonProcess::controlOptions()
{
    DaemonFixture daemon;
    MakeBoxes(daemon);

    // Nothing runs yet.
    for (const QStringList& rArguments : {QStringList{"-terminate"}, QStringList{"-pause"}, QStringList{"-r"},
                                          QStringList{"-command", "3"}}) {
        QString output;
        QCOMPARE(daemon.RunTool(rArguments, &output), 1);
        QVERIFY2(output.contains(QLatin1String("The service Quenvar Manager is not running.")), qPrintable(output));
    }
    QString output;
    QCOMPARE(daemon.RunTool({QStringLiteral("-version")}, &output), 0);
    QVERIFY2(output.contains(QLatin1String("Quenvar Manager daemon (build date: 2006-01-31)")), qPrintable(output));
    QVERIFY2(output.endsWith(QLatin1String("\nThe service is not installed.\nThe daemon is not running.\n")),
             qPrintable(output));
    QCOMPARE(daemon.RunTool({QStringLiteral("-command"), QStringLiteral("x")}, &output), 2);

    QVERIFY(daemon.Start());
    QCOMPARE(daemon.RunTool({QStringLiteral("-v")}, &output), 0);
    // Started by hand, not by systemd: the unit is not what runs it.
    QVERIFY2(output.endsWith(QStringLiteral("\nThe service is not installed.\n"
                                            "The daemon is running outside the service, as process %1.\n")
                                 .arg(daemon.Pid())),
             qPrintable(output));

    // Paused: a new client is closed at once; resumed: served again.
    QCOMPARE(daemon.RunTool({QStringLiteral("-pause")}, &output), 0);
    QVERIFY2(output.contains(QLatin1String("Sent pause")), qPrintable(output));
    QTRY_VERIFY_WITH_TIMEOUT(AskTestCommand(daemon.Port()).isEmpty(), GiveUpMs(10000));
    QCOMPARE(daemon.RunTool({QStringLiteral("-resume")}, &output), 0);
    QTRY_VERIFY_WITH_TIMEOUT(AskTestCommand(daemon.Port()).contains(QLatin1String("OxTestCmd")), GiveUpMs(10000));

    // A command code reaches the instance, which goes on.
    QCOMPARE(daemon.RunTool({QStringLiteral("-command"), QStringLiteral("7")}, &output), 0);
    QVERIFY2(output.contains(QLatin1String("Sent command 7")), qPrintable(output));
    QVERIFY(!AskTestCommand(daemon.Port()).isEmpty());

    QCOMPARE(daemon.RunTool({QStringLiteral("-terminate")}, &output), 0);
    QVERIFY2(output.contains(QLatin1String("has stopped")), qPrintable(output));
    QCOMPARE(daemon.WaitForExit(GiveUpMs(5000)), 0);
    QVERIFY(!QFile::exists(QDir(daemon.Dir()).filePath(QStringLiteral("quenvar-manager.pid"))));
    QCOMPARE(daemon.RunTool({QStringLiteral("-t")}, &output), 1);
}

void TestDaemonProcess::mistypedOptionsWarn()
{
    DaemonFixture daemon;
    MakeBoxes(daemon);
    // Read as ever: a value that is not a number reads as 0, so that no
    // device number is probed; but each is named once on the standard error
    // stream. (An unknown word starts nothing at all: tst_daemon_faults.)
    QVERIFY(daemon.Start({QStringLiteral("-polling-time"), QStringLiteral("500"), QStringLiteral("-num-devices-to-scan"),
                          QStringLiteral("abc"), QStringLiteral("-num-skip-cycles")}));
    QCOMPARE(daemon.Stop(), 0);
    const QString output = daemon.Output();
    for (const QString& rWarning :
         {QStringLiteral("-num-devices-to-scan: \"abc\" is not a number; it reads as 0\n"),
          QStringLiteral("-num-skip-cycles has no value; it reads as 0\n")})
        QVERIFY2(output.count(rWarning) == 1, qPrintable(rWarning + QStringLiteral(" once in:\n") + output));
    const QStringList rows = daemon.EventMessages();
    QVERIFY2(!rows.join(QString()).contains(QLatin1String("found...")), qPrintable(rows.join(QString())));
}

void TestDaemonProcess::journalOnce_data()
{
    QTest::addColumn<bool>("journal"); // JOURNAL_STREAM names the stream the daemon writes to
    QTest::newRow("the journal's stream") << true;
    QTest::newRow("inherited by a redirected stream") << false;
}

void TestDaemonProcess::journalOnce()
{
    QFETCH(bool, journal);

    DaemonFixture daemon;
    const QString errorFile = QDir(daemon.Dir()).filePath(QStringLiteral("journal.txt"));
    QFile(errorFile).open(QIODevice::WriteOnly);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(errorFile).constData(), &st), 0);
    QProcessEnvironment environment = daemon.Environment();
    environment.insert(QStringLiteral("JOURNAL_STREAM"),
                       QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino) + (journal ? 0 : 1)));

    // What systemd does: the standard error stream is the journal's.
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(daemon.Dir());
    process.setStandardErrorFile(errorFile);
    process.start(DaemonFixture::Program(),
                  QStringList{QStringLiteral("-exec"), QStringLiteral("-num-skip-cycles"), QStringLiteral("x")}
                      + DaemonFixture::DefaultOptions());
    QTRY_VERIFY_WITH_TIMEOUT(daemon.EventMessages().join(QString()).contains(QLatin1String("listening on port")),
                             GiveUpMs(30000));
    process.terminate();
    QVERIFY(ThreadStacks::WaitForEnd(process, DaemonFixture::StopTimeoutMs()));
    QCOMPARE(process.exitCode(), 0);

    const QString text = QString::fromLocal8Bit([&] {
        QFile file(errorFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    const QString unknown = QStringLiteral("-num-skip-cycles: \"x\" is not a number; it reads as 0\n");
    QCOMPARE(text.count(kDefaultPasswordWarning), 1);
    QCOMPARE(text.count(unknown), 1);
    // Under the journal each line carries its priority (4: warning), as the
    // journal reads it; any other stream gets the plain text.
    const QString priority = journal ? QStringLiteral("<4>") : QString();
    QVERIFY2(text.contains(QStringLiteral("\n") + priority + kDefaultPasswordWarning)
                 || text.startsWith(priority + kDefaultPasswordWarning),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\n") + priority + unknown) || text.startsWith(priority + unknown),
             qPrintable(text));
    QCOMPARE(text.contains(QLatin1String("<4>")), journal);
}

void TestDaemonProcess::stopWhileTheEventLogIsHeld()
{
    DaemonFixture daemon;
    MakeBoxes(daemon);
    // The same daemon stopped idle: what the machine's load makes of a stop.
    QVERIFY(daemon.Start());
    const qint64 iIdleStop = TimeStop(daemon);
    QVERIFY(iIdleStop >= 0);
    QVERIFY(daemon.Start());

    // Another program reads the event log and keeps its read open (a backup
    // or an administrator's query): the daemon's next row waits for it.
    const QString journal = QDir(daemon.Dir()).filePath(QStringLiteral("Ox_Events.db-journal"));
    const QString connection = QStringLiteral("held-event-log");
    {
        QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        reader.setDatabaseName(QDir(daemon.Dir()).filePath(QStringLiteral("Ox_Events.db")));
        QVERIFY(reader.open());
        QSqlQuery read(reader);
        const auto hold = [&read]() {
            return read.exec(QStringLiteral("BEGIN")) && read.exec(QStringLiteral("SELECT count(*) FROM Events"))
                && read.next();
        };
        const auto letGo = [&read]() {
            read.finish();
            return read.exec(QStringLiteral("COMMIT"));
        };
        // Pulls a drive: the monitor writes its rows and waits to commit
        // them, its journal there while it waits.
        const auto pull = [&daemon, &journal](const char* pSlot) {
            return daemon.Boxes().Tool({QStringLiteral("unplug"), daemon.Boxes().Path(0), QLatin1String(pSlot)}) == 0
                && QTest::qWaitFor([&journal]() { return QFileInfo::exists(journal); }, GiveUpMs(30000));
        };

        // A reader that lets go in time gets the rows in: the daemon waits
        // for it (here longer than SQLite waits at a time).
        const int iRowsBefore = daemon.EventMessages().size();
        QVERIFY(hold());
        QVERIFY(pull("1"));
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 5 * OxDatabase::kBusyStepMs) {
            QVERIFY2(QFileInfo::exists(journal), "the daemon gave its rows up while it should wait");
            QTest::qWait(5);
        }
        QVERIFY(letGo());
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(journal), GiveUpMs(30000));
        QTRY_VERIFY_WITH_TIMEOUT(daemon.EventMessages().size() > iRowsBefore, GiveUpMs(30000));

        // A stop does not wait for it.
        QVERIFY(hold());
        QVERIFY(pull("2"));
        const qint64 iStop = TimeStop(daemon);
        QVERIFY2(iStop >= 0, "the daemon did not stop");
        qInfo("stopped in %lld ms while a reader held the event log; idle in %lld ms", iStop, iIdleStop);
        QVERIFY2(iStop <= StopBound(iIdleStop),
                 qPrintable(QStringLiteral("the stop took %1 ms, an idle one %2 ms").arg(iStop).arg(iIdleStop)));
        QVERIFY(letGo());
    }
    QSqlDatabase::removeDatabase(connection);
}

QTEST_GUILESS_MAIN(TestDaemonProcess)
#include "tst_daemon_process.moc"
