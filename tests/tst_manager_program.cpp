// The quenvar-manager program itself, started as a user or a script would
// start it: its command line (--help, --version, an unknown option, with and
// without a display), the picture setting for machines without a display
// when the first configuration brings a question nobody answers, the user
// configuration file is missing or no daemon answers, and the programs as
// installed.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include "GiveUp.h"
#include "ManagerFixture.h"
#include "OxPhysDrive.h"
#include "ProductIdentity.h"
#include "RefusingPort.h"

using namespace ManagerFixture;

namespace {

const QString Program = QStringLiteral(QUENVAR_MANAGER_BINARY_DIR "/quenvar-manager");

// The environment a test runs the program in: the test's own, drawing off
// screen unless told otherwise.
QProcessEnvironment ProgramEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// The program's environment in picture mode, the picture drawn to rPicture
// (any older one removed first).
QProcessEnvironment PictureEnvironment(const QString& rPicture)
{
    QFile::remove(rPicture);
    QProcessEnvironment environment = ProgramEnvironment();
    environment.insert(QString::fromLatin1(guiSystemDisplay::ScreenshotVariable), rPicture);
    return environment;
}

struct Outcome
{
    bool bEnded = false;
    int iExitCode = -1;
    QString strOut;
    QString strErr;
};

// Runs the program to its end, or kills it after iMilliseconds.
Outcome Run(const QStringList& rArguments, const QProcessEnvironment& rEnvironment,
            const QString& rWorkingDir = QString(), int iMilliseconds = 15000)
{
    QProcess program;
    program.setProcessEnvironment(rEnvironment);
    if (!rWorkingDir.isEmpty())
        program.setWorkingDirectory(rWorkingDir);
    program.start(Program, rArguments);
    Outcome outcome;
    if (!program.waitForStarted(GiveUpMs(30000)))
        return outcome;
    outcome.bEnded = QTest::qWaitFor([&]() { return program.state() == QProcess::NotRunning; },
                                     iMilliseconds);
    if (!outcome.bEnded) {
        program.kill();
        program.waitForFinished(GiveUpMs(30000));
    }
    outcome.iExitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    outcome.strOut = QString::fromLocal8Bit(program.readAllStandardOutput());
    outcome.strErr = QString::fromLocal8Bit(program.readAllStandardError());
    return outcome;
}

// A user configuration file in the folder, which titles the windows "Lab
// Storage".
bool WriteUserConfig(const QTemporaryDir& rDir)
{
    QFile config(rDir.filePath(QStringLiteral("Quenvar Config/UserConfig.xml")));
    return QDir(rDir.path()).mkpath(QStringLiteral("Quenvar Config")) && config.open(QIODevice::WriteOnly)
        && config.write("<quenvar><statusscreentitlebar>Lab Storage</statusscreentitlebar></quenvar>\n") > 0;
}

// Answers every configuration request with one box.
void AnswerConfig(ScriptedServer& rServer, OxCommand& rCommand)
{
    if (rCommand.GetType() == OxConfigCmdType)
        SendConfig(rServer, {QStringLiteral("DEMO0001")});
}

} // namespace

class TestManagerProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandLine_data();
    void commandLine();
    void pictureWhileAQuestionWaits_data();
    void pictureWhileAQuestionWaits();
    void pictureWithoutUserConfig();
    void pictureWithoutADaemon();
    void installedTree();
};

void TestManagerProgram::initTestCase()
{
    ApplyOemIdentity();
    QVERIFY(QFile::exists(Program));
}

void TestManagerProgram::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withDisplay");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const QString usage = QStringLiteral(
        "Usage: quenvar-manager [HOST [PORT]]\n"
        "Shows and configures the boxes that a daemon on HOST (default localhost) watches,\n"
        "reached on TCP port PORT (default 51115).\n"
        "  -h, --help     print this text and end\n"
        "  -v, --version  print the version and end\n"
        "The options of the Qt toolkit (such as -platform or -style) are taken as well.\n"
        "Environment:\n"
        "  QUENVAR_MANAGER_SCREENSHOT=FILE  save a picture of the main window (PNG) to FILE\n"
        "      once the boxes are shown, or once the daemon could not be reached, and end;\n"
        "      with QT_QPA_PLATFORM=offscreen it needs no display\n");
    const QString version = QStringLiteral("quenvar-manager version %1\n").arg(GetProductVersion());
    QTest::newRow("--help") << QStringList{"--help"} << true << 0 << usage << QString();
    QTest::newRow("-h after the host") << QStringList{"somehost", "-h"} << true << 0 << usage
                                       << QString();
    QTest::newRow("--version") << QStringList{"--version"} << true << 0 << version << QString();
    QTest::newRow("-v") << QStringList{"-v"} << true << 0 << version << QString();
    // Both need no display: they are answered before the toolkit starts.
    QTest::newRow("--help without a display") << QStringList{"--help"} << false << 0 << usage
                                              << QString();
    QTest::newRow("--version without a display") << QStringList{"--version"} << false << 0
                                                 << version << QString();
    const QString unknown = QStringLiteral(
        "quenvar-manager: unknown option '%1'\nTry 'quenvar-manager --help' for more information.\n");
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << true << 2 << QString()
                                    << unknown.arg(QStringLiteral("--frobnicate"));
    QTest::newRow("unknown option after host and port")
        << QStringList{"127.0.0.1", "51115", "-x"} << true << 2 << QString()
        << unknown.arg(QStringLiteral("-x"));
    // Said before the toolkit needs a display, which it would end the
    // program for.
    QTest::newRow("unknown option without a display")
        << QStringList{"--port", "48610"} << false << 2 << QString()
        << unknown.arg(QStringLiteral("--port"));
    QTest::newRow("unknown option after the toolkit's, without a display")
        << QStringList{"-style", "fusion", "127.0.0.1", "-x"} << false << 2 << QString()
        << unknown.arg(QStringLiteral("-x"));
    // No display to open: said, with the way to run it, instead of the
    // toolkit's abort.
    const QString noDisplay = QStringLiteral(
        "quenvar-manager: no display was found (DISPLAY and WAYLAND_DISPLAY are not set, or the display "
        "cannot be opened).\nRun it on a desktop, or draw its window into a picture with -platform offscreen "
        "and QUENVAR_MANAGER_SCREENSHOT=FILE (see quenvar-manager --help).\n");
    QTest::newRow("no display") << QStringList{} << false << 1 << QString() << noDisplay;
    QTest::newRow("no display, host and port") << QStringList{"127.0.0.1", "51115"} << false << 1 << QString()
                                               << noDisplay;
    QTest::newRow("-platform without a value, no display") << QStringList{"-platform"} << false << 1 << QString()
                                                           << noDisplay;
    // The toolkit's own options are its, not unknown ones.
    QTest::newRow("the toolkit's option, then --version")
        << QStringList{"-platform", "offscreen", "--version"} << true << 0 << version << QString();
}

void TestManagerProgram::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withDisplay);
    QProcessEnvironment environment = ProgramEnvironment();
    if (!withDisplay) {
        // A desktop program started where there is none: the toolkit would
        // end the program before it did anything.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    const Outcome outcome = Run(arguments, environment);
    QVERIFY2(outcome.bEnded, "the program went on running");
    QTEST(outcome.iExitCode, "exitCode");
    QTEST(outcome.strOut, "out");
    // The toolkit may say something about its own environment first.
    QFETCH(QString, err);
    QVERIFY2(outcome.strErr.endsWith(err), qPrintable(outcome.strErr));
    QCOMPARE(outcome.strErr.contains(QLatin1String("quenvar-manager")), !err.isEmpty());
}

void TestManagerProgram::pictureWhileAQuestionWaits_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("waiting"); // the boxes named, in order
    const QString newDrive = QStringLiteral("A new drive is detected.  Do you want to mount it?");
    // Slot 2 holds the drive slot 3 expects, and slot 3 another drive, which
    // is asked about next.
    QTest::newRow("drive in the wrong slot")
        << "wrong slot"
        << QStringList{QStringLiteral("The drive 'DEMO0001-D3' was found in the wrong slot(slot #2).  Expected this "
                                      "drive to be in slot #3"),
                       newDrive};
    QTest::newRow("new drive") << "new drive" << QStringList{newDrive};
    QTest::newRow("no box") << "no box"
                            << QStringList{QStringLiteral("The daemon was unable to find and read any Lab Storage")};
    // The questions come while the second box's page is made.
    QTest::newRow("second of two boxes, drive in the wrong slot")
        << "two boxes"
        << QStringList{QStringLiteral("The drive 'DEMO0002-D3' was found in the wrong slot(slot #2).  Expected this "
                                      "drive to be in slot #3"),
                       newDrive};
}

void TestManagerProgram::pictureWhileAQuestionWaits()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, waiting);
    QTemporaryDir dir;
    QVERIFY(WriteUserConfig(dir));

    // The first configuration brings a notice that waits for an answer.
    QStringList boxes{QStringLiteral("DEMO0001")};
    if (setup == QLatin1String("no box"))
        boxes.clear();
    if (setup == QLatin1String("two boxes"))
        boxes << QStringLiteral("DEMO0002");
    std::unique_ptr<OxSystem> pSystem(MakeSystem(boxes));
    if (setup == QLatin1String("wrong slot") || setup == QLatin1String("two boxes")) {
        // Slot 2 holds the drive slot 3 expects; slot 3 holds another.
        OxBox* pBox = pSystem->GetBoxAt(quint32(boxes.size() - 1));
        pBox->GetDrive(2)->SetSerialNumber(pBox->GetSerialNumber() + QStringLiteral("-D3"));
        pBox->GetDrive(3)->SetSerialNumber(QStringLiteral("SPARE-9"));
    }
    if (setup == QLatin1String("new drive"))
        pSystem->GetBoxAt(0)->GetDrive(1)->SetSerialNumber(QStringLiteral("SPARE-9"));
    ScriptedServer server;
    QVERIFY(server.Listen());
    server.SetResponder([&pSystem](ScriptedServer& rServer, OxCommand& rCommand) {
        if (rCommand.GetType() != OxConfigCmdType)
            return;
        ReplyOf<OxConfigCmd> reply(OxCommand::ExecSuccess, QStringLiteral("Retrieved configuration."));
        reply.SetRebuildPolicy(OxCommand::ManualRebuild);
        reply.SetObject(pSystem->Clone(), true);
        rServer.Send(reply);
    });

    const QString picture = ArtefactPath(QStringLiteral("manager-program-%1.png")
                                             .arg(setup.replace(QLatin1Char(' '), QLatin1Char('-'))));
    const Outcome outcome = Run({QStringLiteral("127.0.0.1"), QString::number(server.Port())},
                                PictureEnvironment(picture), dir.path());
    QVERIFY2(outcome.bEnded, "the program waited for an answer");
    // The notice is named and closed, and the picture, taken once every
    // box's page is made, holds them all.
    QString named;
    for (const QString& rText : std::as_const(waiting))
        named += QStringLiteral("quenvar-manager: a message box waited for an answer: ") + rText + QLatin1Char('\n');
    QCOMPARE(outcome.strOut,
             named + QStringLiteral("quenvar-manager: picture of the main window saved to ") + picture
                 + QLatin1Char('\n'));
    QVERIFY2(!outcome.strErr.contains(QLatin1String("lacks the box")), qPrintable(outcome.strErr));
    QCOMPARE(outcome.iExitCode, 0);
    QCOMPARE(QImage(picture).size(), QSize(850, 400));
}

void TestManagerProgram::pictureWithoutUserConfig()
{
    // The folder holds no "Quenvar Config/UserConfig.xml": the warning about
    // it is named and closed, the picture is taken all the same, and the
    // status says that a box went unanswered.
    QTemporaryDir dir;
    ScriptedServer server;
    QVERIFY(server.Listen());
    server.SetResponder(AnswerConfig);
    const QString picture = ArtefactPath(QStringLiteral("manager-program-no-user-config.png"));
    const Outcome outcome = Run({QStringLiteral("127.0.0.1"), QString::number(server.Port())},
                                PictureEnvironment(picture), dir.path());
    QVERIFY2(outcome.bEnded, "the program waited for an answer");
    QCOMPARE(outcome.iExitCode, 1);
    QCOMPARE(outcome.strOut,
             QStringLiteral("quenvar-manager: a message box waited for an answer: The file Quenvar "
                            "Config/UserConfig.xml is missing.  \n"
                            "quenvar-manager: picture of the main window saved to %1\n")
                 .arg(picture));
    QCOMPARE(QImage(picture).size(), QSize(850, 400));
}

void TestManagerProgram::pictureWithoutADaemon()
{
    // Nothing answers on the port: once the ten retries of a second each
    // have been refused, there is nothing more to wait for. The picture
    // shows the window as it is then, without boxes; the reason goes to the
    // standard error stream and the status is 1.
    QTemporaryDir dir;
    QVERIFY(WriteUserConfig(dir));
    RefusingPort refused;
    QVERIFY(refused.Port() != 0);
    const QString picture = ArtefactPath(QStringLiteral("manager-program-no-daemon.png"));
    QElapsedTimer timer;
    timer.start();
    // The retries take ten seconds; the rest is the program's start.
    const Outcome outcome = Run({QStringLiteral("127.0.0.1"), QString::number(refused.Port())},
                                PictureEnvironment(picture), dir.path(), 40000);
    QVERIFY2(outcome.bEnded, "the program went on waiting for a daemon");
    QVERIFY2(timer.elapsed() >= 9000, "the program gave up before the retries ended");
    QCOMPARE(outcome.iExitCode, 1);
    QCOMPARE(outcome.strOut,
             QStringLiteral("quenvar-manager: picture of the main window saved to %1\n").arg(picture));
    const QString reason = QStringLiteral("quenvar-manager: Could not connect to host \"127.0.0.1\", port %1\n")
                               .arg(refused.Port());
    QVERIFY2(outcome.strErr.endsWith(reason), qPrintable(outcome.strErr));
    QCOMPARE(QImage(picture).size(), QSize(850, 400));
}

void TestManagerProgram::installedTree()
{
    const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    if (cmake.isEmpty())
        QSKIP("cmake is not installed: the installed tree is not looked at");
    QTemporaryDir prefix;
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(cmake, {QStringLiteral("--install"), QStringLiteral(QUENVAR_BINARY_DIR),
                          QStringLiteral("--prefix"), prefix.path()});
    QVERIFY(install.waitForFinished(GiveUpMs(120000)));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             install.readAll().constData());
    const QDir tree(prefix.path());

    // The desktop entry starts the manager in its data folder, where the
    // default user configuration file lies.
    QFile entry(tree.filePath(QStringLiteral("share/applications/quenvar-manager.desktop")));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString entryText = QString::fromUtf8(entry.readAll());
    const QString folder = tree.filePath(QStringLiteral("share/quenvar"));
    QVERIFY2(entryText.contains(QStringLiteral("\nPath=%1\n").arg(folder)), qPrintable(entryText));
    QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Quenvar Config/UserConfig.xml"))));

    // Started there, the manager shows no warning: the picture mode ends
    // with its picture and status 0.
    ScriptedServer server;
    QVERIFY(server.Listen());
    server.SetResponder(AnswerConfig);
    const QString picture = ArtefactPath(QStringLiteral("manager-program-installed.png"));
    QProcess manager;
    manager.setProcessEnvironment(PictureEnvironment(picture));
    manager.setWorkingDirectory(folder);
    manager.start(tree.filePath(QStringLiteral("bin/quenvar-manager")),
                  {QStringLiteral("127.0.0.1"), QString::number(server.Port())});
    QVERIFY(manager.waitForStarted(GiveUpMs(30000)));
    QVERIFY2(QTest::qWaitFor([&]() { return manager.state() == QProcess::NotRunning; }, GiveUpMs(15000)),
             "the installed manager went on running");
    QCOMPARE(manager.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(manager.readAllStandardOutput()),
             QStringLiteral("quenvar-manager: picture of the main window saved to %1\n").arg(picture));

    // One version in the three programs and their manual pages.
    const QString version = GetProductVersion();
    const QList<QStringList> programs{{QStringLiteral("quenvar-manager"), QStringLiteral("--version")},
                                      {QStringLiteral("quenvar-daemon"), QStringLiteral("-version")},
                                      {QStringLiteral("quenvar-boxsim"), QStringLiteral("--version")}};
    for (const QStringList& rProgram : programs) {
        QProcess run;
        run.setProcessEnvironment(ProgramEnvironment());
        run.start(tree.filePath(QStringLiteral("bin/") + rProgram.first()), rProgram.mid(1));
        QVERIFY(run.waitForFinished(GiveUpMs(30000)));
        const QString said = QString::fromLocal8Bit(run.readAllStandardOutput());
        QVERIFY2(said.contains(QStringLiteral("version %1\n").arg(version)), qPrintable(said));
    }
    for (const char* pPage : {"man1/quenvar-manager.1", "man8/quenvar-daemon.8", "man1/quenvar-boxsim.1"}) {
        QFile page(tree.filePath(QStringLiteral("share/man/") + QLatin1String(pPage)));
        QVERIFY2(page.open(QIODevice::ReadOnly), pPage);
        QVERIFY2(page.readLine().contains(QStringLiteral("\"Quenvar %1\"").arg(version).toUtf8()), pPage);
    }
}

QTEST_MAIN(TestManagerProgram)
#include "tst_manager_program.moc"
