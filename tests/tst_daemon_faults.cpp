// The real quenvar-daemon where an administrator's machine misbehaves or a
// command line is mistyped: a box that stumbles is watched again without a
// client's rescan; a user configuration file that is no file, is huge or
// holds an overlong title does not hold up the start; an unknown option
// starts nothing; a refused stop request says why; the record of a change
// holds the values as they were sent, signs and all.
#include <QtTest>

#include <QDir>
#include <QFile>

#include <memory>

#include <sys/stat.h>
#include <sys/types.h>

#include "GiveUp.h"
#include "DaemonClient.h"
#include "DaemonFixture.h"
#include "OxConfigCmd.h"
#include "OxEmailNotifyCmd.h"
#include "OxExitDaemonCmd.h"
#include "OxSystem.h"

namespace {

const QString kUserConfig = QStringLiteral("Quenvar Config/UserConfig.xml");
const QString kUserConfigError = QStringLiteral(
    "There are errors reading Quenvar Config/UserConfig.xml.  Some of the user defined configuration might not be "
    "set.\n");
const QString kStartingUp = QStringLiteral("Quenvar Manager starting up...\n");
const QString kPidFile = QStringLiteral("quenvar-manager.pid");

void MakeBoxes(DaemonFixture& rDaemon)
{
    QVERIFY(rDaemon.Boxes().Create(0, {QStringLiteral("--serial"), QStringLiteral("FLT00001")}));
    QVERIFY(rDaemon.Boxes().Create(1, {QStringLiteral("--serial"), QStringLiteral("FLT00002")}));
}

// Whether the daemon's configuration read holds the box.
bool ReadHoldsBox(DaemonClient& rClient, const QString& rSerial)
{
    OxConfigCmd read;
    std::unique_ptr<OxConfigCmd> pReply = rClient.Ask(read);
    auto* pSystem = pReply ? dynamic_cast<OxSystem*>(pReply->GetObject()) : nullptr;
    return pSystem && pSystem->FindBox(rSerial);
}

// The position of the first row at or after iFrom that contains the text;
// -1 when none does.
qsizetype RowWith(const QStringList& rRows, const QString& rText, qsizetype iFrom = 0)
{
    for (qsizetype i = qMax<qsizetype>(iFrom, 0); i < rRows.size(); ++i)
        if (rRows[i].contains(rText))
            return i;
    return -1;
}

bool MakeUserConfigFolder(const DaemonFixture& rDaemon)
{
    return QDir(rDaemon.Dir()).mkpath(QStringLiteral("Quenvar Config"));
}

} // namespace

class TestDaemonFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyReadsBoxComesBackWithoutRescan();
    void userConfigThatCannotBeRead_data();
    void userConfigThatCannotBeRead();
    void overlongTitleKeepsThePidFile();
    void unknownOptionStartsNothing_data();
    void unknownOptionStartsNothing();
    void refusedStopSaysWhy();
    void changeRecordedAsSent();
};

void TestDaemonFaults::emptyReadsBoxComesBackWithoutRescan()
{
    DaemonFixture daemon;
    MakeBoxes(daemon);
    QVERIFY(daemon.Start());
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));
    // The first request for the e-mail settings stores the default rules,
    // under which a box's removal is logged and mailed every time.
    OxEmailNotifyCmd settings;
    QVERIFY(client.Ask(settings));
    QTRY_VERIFY_WITH_TIMEOUT(ReadHoldsBox(client, QStringLiteral("FLT00001")), GiveUpMs(30000));

    // The box answers its next reads with nothing: the reading that meets
    // the first fails the device, and the probes after it read no box.
    const qsizetype known = daemon.EventMessages().size();
    QCOMPARE(daemon.Boxes().Tool({QStringLiteral("fault"), daemon.Boxes().Path(0), QStringLiteral("zero-read"),
                                  QStringLiteral("3")}),
             0);
    QTRY_VERIFY_WITH_TIMEOUT(RowWith(daemon.EventMessages(), QStringLiteral("Closing all devices."), known) >= 0,
                             GiveUpMs(30000));
    // No client asks for a rescan: the monitor finds the box again by itself.
    QTRY_VERIFY_WITH_TIMEOUT(ReadHoldsBox(client, QStringLiteral("FLT00001")), GiveUpMs(60000));

    const QStringList rows = daemon.EventMessages();
    const qsizetype failed = RowWith(rows, QStringLiteral("Found failed device, ID/SN of 0/FLT00001"), known);
    QVERIFY2(failed >= 0, qPrintable(rows.mid(known).join(QString())));
    const qsizetype closed = RowWith(rows, QStringLiteral("Closing all devices."), failed);
    QVERIFY(closed > failed);
    // The probe after it read no box there, and said so once.
    const QString empty = QStringLiteral("Device 0/FLT00001 held a box and reads none now; it is probed again.");
    QVERIFY2(RowWith(rows, empty, closed) > closed, qPrintable(rows.mid(known).join(QString())));
    QCOMPARE(rows.join(QString()).count(empty), 1);
    // Its going is recorded as a box's removal, as a pulled box's would be.
    QVERIFY2(RowWith(rows, QStringLiteral("Box Removed"), known) >= 0, qPrintable(rows.mid(known).join(QString())));
    // Never taken for a disk without a box.
    QVERIFY2(RowWith(rows, QStringLiteral("Device 0/ found, but it's not"), known) < 0,
             qPrintable(rows.mid(known).join(QString())));
    QVERIFY(RowWith(rows, QStringLiteral("OxDaemon::ScanForDevices()"), known) < 0);
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonFaults::userConfigThatCannotBeRead_data()
{
    QTest::addColumn<QString>("kind");
    // A pipe blocks a reader until someone writes to it.
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    // A title of 100 MB, which a reader would take in whole.
    QTest::newRow("huge file") << QStringLiteral("huge");
    QTest::newRow("folder") << QStringLiteral("folder");
}

void TestDaemonFaults::userConfigThatCannotBeRead()
{
    QFETCH(QString, kind);
    DaemonFixture daemon;
    MakeBoxes(daemon);
    QVERIFY(MakeUserConfigFolder(daemon));
    const QString path = QDir(daemon.Dir()).filePath(kUserConfig);
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<quenvar><statusscreentitlebar>");
        const QByteArray block(1 << 20, 'A');
        for (int i = 0; i < 100; ++i)
            QCOMPARE(file.write(block), block.size());
        file.write("</statusscreentitlebar></quenvar>");
    }

    QVERIFY(daemon.Start(DaemonFixture::DefaultOptions(), 30000));
    QVERIFY(QFile::exists(QDir(daemon.Dir()).filePath(kPidFile)));
    // The defaults, and the file named as one with errors.
    QCOMPARE(daemon.EventMessages().value(0), kStartingUp);
    QString version;
    QCOMPARE(daemon.RunTool({QStringLiteral("-version")}, &version), 0);
    QVERIFY2(version.contains(QStringLiteral("The daemon is running outside the service, as process %1.")
                                  .arg(daemon.Pid())),
             qPrintable(version));
    QCOMPARE(daemon.Stop(), 0);
    QVERIFY2(daemon.Output().contains(kUserConfigError), qPrintable(daemon.Output()));
}

void TestDaemonFaults::overlongTitleKeepsThePidFile()
{
    DaemonFixture daemon;
    MakeBoxes(daemon);
    QVERIFY(MakeUserConfigFolder(daemon));
    QFile file(QDir(daemon.Dir()).filePath(kUserConfig));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<quenvar><statusscreentitlebar>" + QByteArray(300, 'T') + "</statusscreentitlebar></quenvar>");
    file.close();

    QVERIFY(daemon.Start());
    // The title is refused, so the service keeps its own name, and with it
    // a PID file through which the control commands reach it.
    QCOMPARE(daemon.EventMessages().value(0), kStartingUp);
    QVERIFY(QFile::exists(QDir(daemon.Dir()).filePath(kPidFile)));
    QString output;
    QCOMPARE(daemon.RunTool({QStringLiteral("-terminate")}, &output), 0);
    QVERIFY2(output.contains(QLatin1String("has stopped")), qPrintable(output));
    QCOMPARE(daemon.WaitForExit(), 0);
    QVERIFY2(daemon.Output().contains(kUserConfigError), qPrintable(daemon.Output()));
}

void TestDaemonFaults::unknownOptionStartsNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");
    QTest::newRow("--hlep alone") << QStringList{"--hlep"} << QStringLiteral("--hlep");
    QTest::newRow("-exec --hlep") << QStringList{"-exec", "--hlep"} << QStringLiteral("--hlep");
    QTest::newRow("mistyped option with its value")
        << QStringList{"-exec", "-polling-tme", "500"} << QStringLiteral("-polling-tme");
    QTest::newRow("a word that follows no option")
        << QStringList{"-exec", "-polling-time", "500", "600"} << QStringLiteral("600");
    QTest::newRow("-install with a mistyped option")
        << QStringList{"-install", "-show-debgu"} << QStringLiteral("-show-debgu");
}

void TestDaemonFaults::unknownOptionStartsNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    DaemonFixture daemon;
    MakeBoxes(daemon);
    const QString units = QDir(daemon.Dir()).filePath(QStringLiteral("units"));
    daemon.Environment().insert(QStringLiteral("QUENVAR_UNIT_DIR"), units);
    const QStringList before = QDir(daemon.Dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    daemon.Launch(arguments);
    QCOMPARE(daemon.WaitForExit(), 2);
    const QString output = daemon.Output();
    QVERIFY2(output.contains(QStringLiteral("\"%1\"").arg(named)), qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("Usage: quenvar-daemon [COMMAND] [OPTION...]")), qPrintable(output));
    // Said before the user configuration file is looked for.
    QVERIFY2(!output.contains(QLatin1String("is missing")), qPrintable(output));
    // No database, PID file, claim on a box or unit: nothing was opened.
    QCOMPARE(QDir(daemon.Dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

void TestDaemonFaults::refusedStopSaysWhy()
{
    DaemonFixture daemon;
    MakeBoxes(daemon);
    QVERIFY(daemon.Start());
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));
    OxExitDaemonCmd stop;
    std::unique_ptr<OxExitDaemonCmd> pReply = client.Ask(stop);
    QVERIFY(pReply);
    QCOMPARE(pReply->GetResult(), OxCommand::ExecRestricted);
    QVERIFY2(!pReply->GetExecInfo().isEmpty(), "the refusal came without its reason");
    // The request itself stays the bare element.
    QCOMPARE(DaemonClient::WireText(stop), QByteArray("<OxExitDaemonCmd />\n\n"));
    QVERIFY(daemon.IsRunning());
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonFaults::changeRecordedAsSent()
{
    // Values that hold what a text template would take for its own places.
    DaemonFixture daemon;
    MakeBoxes(daemon);
    QVERIFY(daemon.Start());
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));
    QVERIFY(client.Authorise(QStringLiteral("admin")));
    OxEmailNotifyCmd settings;
    settings.SetSMTPServer(QStringLiteral("mail%3host"));
    settings.SetSMTPPort(2525);
    settings.SetFromAddress(QStringLiteral("a%1b@example.org"));
    settings.SetToAddress(QStringLiteral("c%2d@example.org"));
    settings.SetCCAddress(QStringLiteral("%7"));
    settings.AddDefaultEvents();
    std::unique_ptr<OxEmailNotifyCmd> pReply = client.Ask(settings);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    const QString row = QStringLiteral("E-mail notification settings and rules changed by 127.0.0.1: server "
                                       "\"mail%3host\", port 2525, from \"a%1b@example.org\", to "
                                       "\"c%2d@example.org\", copies to \"%7\"; notification rules: 12.\n");
    QTRY_VERIFY2_WITH_TIMEOUT(daemon.EventMessages().contains(row),
                              qPrintable(daemon.EventMessages().join(QLatin1Char('|'))), GiveUpMs(30000));
    QCOMPARE(daemon.Stop(), 0);
}

QTEST_GUILESS_MAIN(TestDaemonFaults)
#include "tst_daemon_faults.moc"
