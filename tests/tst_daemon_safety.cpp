// The real quenvar-daemon where it touches the machine around it: one
// daemon per run folder (also when one starts as another stops), no file
// made through a symbolic link, SIGTERM
// served from the first steps of start-up and during a chip restart, and a
// setting that cannot be stored on a full disk answered as such.
#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <memory>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "GiveUp.h"
#include "DaemonClient.h"
#include "DaemonFixture.h"
#include "OxBox.h"
#include "OxConfigCmd.h"
#include "OxNotifyPolicyCmd.h"
#include "OxPasswordInfoCmd.h"
#include "OxPidFile.h"
#include "ThreadStacks.h"
#include "OxPolicy.h"
#include "OxSystem.h"

namespace {

const QString kPassword = QStringLiteral("admin");

QStringList QuietOptions()
{
    // The monitor reads the boxes once and then sleeps through the test.
    return {QStringLiteral("-polling-time"), QStringLiteral("600000"), QStringLiteral("-num-devices-to-scan"),
            QStringLiteral("4")};
}

bool MakeBox(DaemonFixture& rDaemon)
{
    return rDaemon.Boxes().Create(0, {QStringLiteral("--serial"), QStringLiteral("SAFEBOX1"),
                                      QStringLiteral("--drives"), QStringLiteral("10G,10G,-,-,-")});
}

// The name of the daemon's PID file in its run folder, seen while it runs.
QString PidFileName(DaemonFixture& rDaemon)
{
    const QStringList names = QDir(rDaemon.Dir()).entryList({QStringLiteral("*.pid")}, QDir::Files);
    return names.size() == 1 ? names.first() : QString();
}

// A small file system mounted on a folder for the life of the object.
class SmallDisk
{
public:
    explicit SmallDisk(const QString& rDir)
        : Dir(QFile::encodeName(rDir))
    {
        if (::geteuid() != 0) {
            Why = QStringLiteral("mounting a small file system needs root");
            return;
        }
        if (::mount("quenvar-test", Dir.constData(), "tmpfs", 0, "size=4m,mode=0700") != 0) {
            Why = QStringLiteral("tmpfs could not be mounted: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        bMounted = true;
    }
    ~SmallDisk()
    {
        if (bMounted)
            ::umount2(Dir.constData(), MNT_DETACH);
    }
    bool IsMounted() const { return bMounted; }
    QString WhyNot() const { return Why; }

    // Writes a file until the file system is full.
    bool Fill() const
    {
        QFile filler(QFile::decodeName(Dir) + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        // Whatever a 4 KiB block left free is taken a byte at a time.
        const int fd = ::open((Dir + "/filler2").constData(), O_WRONLY | O_CREAT, 0600);
        if (fd < 0)
            return true;
        while (::write(fd, "x", 1) == 1) {
        }
        ::close(fd);
        return true;
    }
    void Free() const
    {
        QFile::remove(QFile::decodeName(Dir) + QStringLiteral("/filler"));
        QFile::remove(QFile::decodeName(Dir) + QStringLiteral("/filler2"));
    }

private:
    QByteArray Dir;
    bool bMounted = false;
    QString Why;
};

std::unique_ptr<OxNotifyPolicyCmd> InstallPolicy(DaemonClient& rClient, OxCommand::RebuildPolicy ePolicy,
                                                 const QString& rProgram)
{
    OxNotifyPolicyCmd install;
    install.SetInstall(true);
    install.SetRebuildPolicy(ePolicy);
    install.SetNotificationProgram(rProgram);
    return rClient.Ask(install);
}


// A second daemon of its own run folder whose devices lead to the boxes of
// rFirst: device n of its folder is a link to device rNumbers[n] of rFirst's.
// Its simulator traces every transfer into the file Trace(rSecond).
void LinkBoxes(DaemonFixture& rSecond, DaemonFixture& rFirst, const QList<int>& rNumbers)
{
    for (int n = 0; n < rNumbers.size(); ++n)
        QVERIFY(QFile::link(rFirst.Boxes().Path(rNumbers[n]), rSecond.Boxes().Path(n)));
}

QString Trace(DaemonFixture& rDaemon)
{
    return QDir(rDaemon.Dir()).filePath(QStringLiteral("transfers.trace"));
}

// The lines of the trace that name the box file.
QStringList TransfersTo(DaemonFixture& rDaemon, const QString& rBoxFile)
{
    QFile file(Trace(rDaemon));
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    const QString canonical = QFileInfo(rBoxFile).canonicalFilePath();
    for (const QString& rLine : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (rLine.startsWith(canonical + QLatin1Char(' ')))
            lines << rLine;
    return lines;
}

// What a daemon that finds a box of another daemon says, as it ends.
bool SaysHeld(const QString& rOutput, int n, const QString& rBoxFile)
{
    return rOutput.contains(QStringLiteral("Device %1 (").arg(n))
        && rOutput.contains(QStringLiteral("is driven by another daemon"))
        && rOutput.contains(QFileInfo(rBoxFile).canonicalFilePath());
}
} // namespace

class TestDaemonSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondDaemonRefused();
    void secondDaemonOnTheSameBoxesRefused();
    void boxFoundLaterIsHeldToo();
    void startRacesStop();
    void symlinkRefused_data();
    void symlinkRefused();
    void stopEarlyInStartUp();
    void stopDuringChipRestart();
    void policyStoreOnFullDisk();
    void eventsOnFullDisk();
};

void TestDaemonSafety::secondDaemonRefused()
{
    DaemonFixture daemon;
    QVERIFY(MakeBox(daemon));
    QVERIFY(daemon.Start(QuietOptions()));
    const QStringList rows = daemon.EventMessages();

    // The same run folder: the second one goes before it opens a database
    // or a device, and says who runs.
    QString output;
    QCOMPARE(daemon.RunTool(QStringList{QStringLiteral("-exec")} + QuietOptions(), &output, GiveUpMs(20000)), 1);
    QVERIFY2(output.contains(QStringLiteral("is already running (process %1)").arg(daemon.Pid())),
             qPrintable(output));
    QCOMPARE(daemon.EventMessages(), rows);

    // The first one keeps its PID file: the control options still reach it.
    QString version;
    QCOMPARE(daemon.RunTool({QStringLiteral("-version")}, &version), 0);
    QVERIFY2(version.contains(QStringLiteral("running outside the service, as process %1.").arg(daemon.Pid())),
             qPrintable(version));
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonSafety::secondDaemonOnTheSameBoxesRefused()
{
    DaemonFixture daemon;
    QVERIFY(MakeBox(daemon));
    QVERIFY(daemon.Boxes().Create(2, {QStringLiteral("--serial"), QStringLiteral("SAFEBOX3")}));
    QVERIFY(daemon.Start(QuietOptions()));
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));
    OxConfigCmd read;
    std::unique_ptr<OxConfigCmd> pRead = client.Ask(read);
    QVERIFY(pRead && pRead->GetObject());
    const QString before = static_cast<OxSystem*>(pRead->GetObject())->GetBoxAt(0)->GetSerialNumber();

    // Another run folder, the same boxes (the first through another number):
    // the second daemon says which box is held and goes before it reads or
    // writes any chip, and before it writes a row about a device.
    DaemonFixture second;
    LinkBoxes(second, daemon, {2, 0});
    second.Environment().insert(QStringLiteral("QUENVAR_SIM_TRACE"), Trace(second));
    QString output;
    QCOMPARE(second.RunTool(QStringList{QStringLiteral("-exec")} + QuietOptions(), &output, GiveUpMs(30000)), 1);
    QVERIFY2(SaysHeld(output, 0, daemon.Boxes().Path(2)), qPrintable(output));
    QVERIFY2(!QFile::exists(Trace(second)), qPrintable(QStringLiteral("transfers: ") + Trace(second)));
    for (const QString& rRow : second.EventMessages()) {
        QVERIFY2(!rRow.startsWith(QLatin1String("Device ")), qPrintable(rRow));
        QVERIFY2(!rRow.startsWith(QLatin1String("listening")), qPrintable(rRow));
    }

    // The first goes on as before.
    pRead = client.Ask(read);
    QVERIFY(pRead && pRead->GetObject());
    QCOMPARE(static_cast<OxSystem*>(pRead->GetObject())->GetBoxAt(0)->GetSerialNumber(), before);

    // A daemon that is killed lets its boxes go with it: the second starts.
    QCOMPARE(::kill(pid_t(daemon.Pid()), SIGKILL), 0);
    daemon.WaitForExit(GiveUpMs(30000));
    QVERIFY(second.Start(QuietOptions()));
    DaemonClient other;
    QVERIFY(other.Connect(second.Port()));
    pRead = other.Ask(read);
    QVERIFY(pRead && pRead->GetObject());
    QCOMPARE(static_cast<OxSystem*>(pRead->GetObject())->GetNumBoxes(), 2u);
    QCOMPARE(second.Stop(), 0);

    // And one that stops does too.
    QVERIFY(daemon.Start(QuietOptions()));
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonSafety::boxFoundLaterIsHeldToo()
{
    DaemonFixture daemon;
    QVERIFY(MakeBox(daemon));
    QVERIFY(daemon.Start());
    DaemonFixture second;
    QVERIFY(second.Boxes().Create(0, {QStringLiteral("--serial"), QStringLiteral("OWNBOX01")}));
    second.Environment().insert(QStringLiteral("QUENVAR_SIM_TRACE"), Trace(second));
    QVERIFY(second.Start());

    // A box that the first daemon's monitor finds once it runs is held from
    // its first transfer on: a third daemon on it goes.
    QVERIFY(daemon.Boxes().Create(1, {QStringLiteral("--serial"), QStringLiteral("LATEBOX2")}));
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));
    OxConfigCmd read;
    QTRY_VERIFY_WITH_TIMEOUT(([&]() {
                                 std::unique_ptr<OxConfigCmd> pRead = client.Ask(read);
                                 auto* pSystem = pRead ? static_cast<OxSystem*>(pRead->GetObject()) : nullptr;
                                 return pSystem && pSystem->GetNumBoxes() == 2;
                             }()),
                             GiveUpMs(30000));
    DaemonFixture third;
    LinkBoxes(third, daemon, {1});
    third.Environment().insert(QStringLiteral("QUENVAR_SIM_TRACE"), Trace(third));
    QString output;
    QCOMPARE(third.RunTool(QStringList{QStringLiteral("-exec")} + QuietOptions(), &output, GiveUpMs(30000)), 1);
    QVERIFY2(SaysHeld(output, 0, daemon.Boxes().Path(1)), qPrintable(output));
    QVERIFY(!QFile::exists(Trace(third)));

    // A box of the first daemon that appears among the second daemon's
    // devices while it runs is left alone, and the log says why, once.
    QVERIFY(QFile::link(daemon.Boxes().Path(0), second.Boxes().Path(3)));
    const QString held = QStringLiteral("Device 3 (");
    QTRY_VERIFY_WITH_TIMEOUT(second.EventMessages().filter(held).size() == 1, GiveUpMs(30000));
    const QString row = second.EventMessages().filter(held).first();
    QVERIFY2(row.contains(QStringLiteral("is driven by another daemon")), qPrintable(row));
    QVERIFY2(TransfersTo(second, daemon.Boxes().Path(0)).isEmpty(),
             qPrintable(TransfersTo(second, daemon.Boxes().Path(0)).join(QLatin1Char('\n'))));
    // Its own box it reads all the while.
    QVERIFY(!TransfersTo(second, second.Boxes().Path(0)).isEmpty());
    // Monitor cycles later, still once.
    const int ownTransfers = TransfersTo(second, second.Boxes().Path(0)).size();
    QTRY_VERIFY_WITH_TIMEOUT(TransfersTo(second, second.Boxes().Path(0)).size() > ownTransfers + 100, GiveUpMs(30000));
    QCOMPARE(second.EventMessages().filter(held).size(), 1);
    QVERIFY(TransfersTo(second, daemon.Boxes().Path(0)).isEmpty());

    // Once the first daemon is gone, the second takes the box up.
    QCOMPARE(daemon.Stop(), 0);
    DaemonClient other;
    QVERIFY(other.Connect(second.Port()));
    QTRY_VERIFY_WITH_TIMEOUT(([&]() {
                                 std::unique_ptr<OxConfigCmd> pRead = other.Ask(read);
                                 auto* pSystem = pRead ? static_cast<OxSystem*>(pRead->GetObject()) : nullptr;
                                 return pSystem && pSystem->FindBox(QStringLiteral("SAFEBOX1"));
                             }()),
                             GiveUpMs(30000));
    QCOMPARE(second.Stop(), 0);
}

void TestDaemonSafety::startRacesStop()
{
    // A second instance started while the first removes its PID file and
    // lets its lock go either goes, or runs holding the lock on the file at
    // the path, where the control options look: never on a removed file,
    // unseen, beside a third.
    DaemonFixture daemon;
    QVERIFY(MakeBox(daemon));
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        QVERIFY(daemon.Start(QuietOptions()));
        const QString path = QDir(daemon.Dir()).filePath(PidFileName(daemon));
        QProcess second;
        second.setProcessEnvironment(daemon.Environment());
        second.setWorkingDirectory(daemon.Dir());
        second.setProcessChannelMode(QProcess::MergedChannels);
        QCOMPARE(::kill(pid_t(daemon.Pid()), SIGTERM), 0);
        second.start(DaemonFixture::Program(), QStringList{QStringLiteral("-exec")} + QuietOptions());
        QVERIFY(second.waitForStarted(GiveUpMs(30000)));
        QCOMPARE(daemon.WaitForExit(GiveUpMs(30000)), 0);
        // Once seen holding the lock, the second must not end on its own;
        // the fact is kept, not asked again, so that such an end is told
        // apart below.
        bool bSettled = false;
        QTRY_VERIFY_WITH_TIMEOUT(bSettled = bSettled || second.state() == QProcess::NotRunning
                                     || OxPidFile::FindHolder(path) == pid_t(second.processId()),
                                 GiveUpMs(30000));
        // Let in by the PID file, it finds the boxes free too: the first
        // lets them go before its PID file.
        QVERIFY2(!second.readAll().contains("driven by another daemon"), "the second found the box still held");
        if (second.state() != QProcess::NotRunning) {
            QCOMPARE(::kill(pid_t(second.processId()), SIGTERM), 0);
            QVERIFY(second.waitForFinished(GiveUpMs(30000)));
            QCOMPARE(second.exitCode(), 0);
        }
        QVERIFY(!QFile::exists(path));
    }
}

void TestDaemonSafety::symlinkRefused_data()
{
    // The PID file's name is seen while a daemon runs: empty here.
    QTest::addColumn<QString>("file");
    QTest::newRow("events database") << QStringLiteral("Ox_Events.db");
    QTest::newRow("configuration database") << QStringLiteral("Ox_Config.db");
    QTest::newRow("PID file") << QString();
}

void TestDaemonSafety::symlinkRefused()
{
    QFETCH(QString, file);
    DaemonFixture daemon;
    QVERIFY(MakeBox(daemon));
    if (file.isEmpty()) {
        QVERIFY(daemon.Start(QuietOptions()));
        file = PidFileName(daemon);
        QVERIFY(!file.isEmpty());
        QCOMPARE(daemon.Stop(), 0);
        QVERIFY(!QFile::exists(QDir(daemon.Dir()).filePath(file)));
    }
    // A dangling link: following it would make a file where the link's
    // maker chose.
    QTemporaryDir elsewhere;
    const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("made-through-the-link"));
    const QString link = QDir(daemon.Dir()).filePath(file);
    QVERIFY(QFile::link(target, link));

    if (file == QLatin1String("Ox_Config.db")) {
        // A settings database it cannot use stops nothing: the daemon
        // watches on its defaults and refuses every password check.
        QVERIFY(daemon.Start(QuietOptions()));
        DaemonClient client;
        QVERIFY(client.Connect(daemon.Port()));
        QVERIFY(!client.Authorise(kPassword));
        QCOMPARE(daemon.Stop(), 0);
    } else {
        daemon.Launch(QStringList{QStringLiteral("-exec")} + QuietOptions());
        QVERIFY(daemon.WaitForExit(GiveUpMs(30000)) > 0);
    }
    QVERIFY2(daemon.Output().contains(QStringLiteral("is a symbolic link")), qPrintable(daemon.Output()));
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(QFileInfo(link).isSymLink());
}

void TestDaemonSafety::stopEarlyInStartUp()
{
    // A stop can come at any moment of the start, before the service body
    // has a handler for it. Sent as the process starts, held until then by
    // the signal mask the daemon inherits (the daemon holds it the same way
    // from its first step on), it must wait for the body, which ends the
    // daemon cleanly, instead of ending the process half-way.
    DaemonFixture daemon;
    QVERIFY(MakeBox(daemon));
    QProcess process;
    process.setProcessEnvironment(daemon.Environment());
    process.setWorkingDirectory(daemon.Dir());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setChildProcessModifier([]() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    });
    process.start(DaemonFixture::Program(), QStringList{QStringLiteral("-exec")} + QuietOptions());
    QVERIFY(process.waitForStarted(GiveUpMs(10000)));
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    QVERIFY(ThreadStacks::WaitForEnd(process, GiveUpMs(30000)));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TestDaemonSafety::stopDuringChipRestart()
{
    DaemonFixture daemon;
    QVERIFY(MakeBox(daemon));
    // Long enough that a stop that sat the wait out cannot pass for one
    // that cut it short, however busy the machine.
    constexpr int kRestartWaitMs = 120000;
    daemon.Environment().insert(QStringLiteral("QUENVAR_CHIP_RESTART_MS"), QString::number(kRestartWaitMs));
    QVERIFY(daemon.Start(QuietOptions()));
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));
    QVERIFY(client.Authorise(kPassword));
    OxConfigCmd read;
    std::unique_ptr<OxConfigCmd> pRead = client.Ask(read);
    QVERIFY(pRead && pRead->GetObject());
    std::unique_ptr<OxBox> pBox(static_cast<OxSystem*>(pRead->GetObject())->GetBoxAt(0)->Clone());
    OxPolicy policy;
    QString message;
    QVERIFY2(policy.CreateConfiguration(pBox.get(), OxPolicy::VolumeSafe, message), qPrintable(message));

    const int rows = daemon.EventMessages().size();
    OxConfigCmd install;
    install.SetObject(pBox.release(), true);
    QVERIFY(client.Send(install));
    // The devices are closed: the wait for the chip has begun.
    QTRY_VERIFY_WITH_TIMEOUT(daemon.EventMessages().mid(rows).contains(QStringLiteral("Closing all devices.\n")),
                             GiveUpMs(20000));
    QElapsedTimer stopping;
    stopping.start();
    QCOMPARE(::kill(pid_t(daemon.Pid()), SIGTERM), 0);
    // The stop ends before the chip-restart wait would have: the wait is
    // cut short, not sat out.
    QCOMPARE(daemon.WaitForExit(kRestartWaitMs / 2), 0);
    qInfo("stopped %lld ms after SIGTERM, of a %d ms chip-restart wait", stopping.elapsed(), kRestartWaitMs);

    // The client still got its answer.
    std::unique_ptr<OxObject> pReply = client.Next(GiveUpMs(5000));
    auto* pInstalled = dynamic_cast<OxConfigCmd*>(pReply.get());
    QVERIFY(pInstalled);
    QCOMPARE(int(pInstalled->GetResult()), int(OxCommand::ExecSuccess));
    QCOMPARE(pInstalled->GetExecInfo(), QStringLiteral("System snapshot obtained."));
}

void TestDaemonSafety::policyStoreOnFullDisk()
{
    DaemonFixture daemon;
    SmallDisk disk(daemon.Dir());
    if (!disk.IsMounted())
        QSKIP(qPrintable(QStringLiteral("a full disk is made with a small tmpfs: ") + disk.WhyNot()));
    QVERIFY(MakeBox(daemon));
    QVERIFY(daemon.Start(QuietOptions()));
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));
    QVERIFY(client.Authorise(kPassword));

    QVERIFY(disk.Fill());
    std::unique_ptr<OxNotifyPolicyCmd> pReply =
        InstallPolicy(client, OxCommand::ImmediateRebuild, QStringLiteral("/usr/local/bin/on-event %e"));
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecFailed));
    QCOMPARE(pReply->GetExecInfo(), QStringLiteral("The rebuild policy and notification program could not be stored. "
                                                   "The settings database Ox_Config.db did not store the rebuild "
                                                   "policy: database or disk is full."));
    // The daemon goes on with the settings it has stored.
    OxNotifyPolicyCmd query;
    std::unique_ptr<OxNotifyPolicyCmd> pQuery = client.Ask(query);
    QVERIFY(pQuery);
    QCOMPARE(int(pQuery->GetRebuildPolicy()), int(OxCommand::RebuildOnlyIfNeeded));
    QCOMPARE(pQuery->GetNotificationProgram(), QString());

    // With room again the same request is stored.
    disk.Free();
    pReply = InstallPolicy(client, OxCommand::ImmediateRebuild, QStringLiteral("/usr/local/bin/on-event %e"));
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    QCOMPARE(pReply->GetExecInfo(), QStringLiteral("Notification program installed."));
    QCOMPARE(daemon.Stop(), 0);
}

void TestDaemonSafety::eventsOnFullDisk()
{
    DaemonFixture daemon;
    SmallDisk disk(daemon.Dir());
    if (!disk.IsMounted())
        QSKIP(qPrintable(QStringLiteral("a full disk is made with a small tmpfs: ") + disk.WhyNot()));
    QVERIFY(MakeBox(daemon));
    QVERIFY(daemon.Start(QuietOptions()));
    auto wrongPassword = [&daemon]() {
        DaemonClient client;
        OxPasswordInfoCmd check;
        check.SetPassword(QStringLiteral("not-the-password"));
        std::unique_ptr<OxPasswordInfoCmd> pReply;
        return client.Connect(daemon.Port()) && (pReply = client.Ask(check))
            && pReply->GetResult() == OxCommand::ExecRestricted;
    };
    auto notRecorded = [&daemon]() {
        DaemonClient client;
        OxConfigCmd read;
        std::unique_ptr<OxConfigCmd> pReply;
        if (!client.Connect(daemon.Port()) || !(pReply = client.Ask(read)))
            return QStringLiteral("no answer");
        return pReply->GetEventsNotRecorded();
    };
    const QString row = QStringLiteral("Invalid passwords from ");
    QCOMPARE(notRecorded(), QString());

    // With the disk full the event is not stored: the system's log has it,
    // and the clients read that events are not being recorded.
    QVERIFY(disk.Fill());
    QVERIFY(wrongPassword());
    QTRY_VERIFY_WITH_TIMEOUT(daemon.Output().contains(QLatin1String("Event not recorded in Ox_Events.db")),
                             GiveUpMs(30000));
    QVERIFY2(daemon.Output().contains(row), qPrintable(daemon.Output()));
    QVERIFY(notRecorded().contains(QLatin1String("Ox_Events.db")));
    QCOMPARE(daemon.EventMessages().filter(row).size(), 0);

    // With room again the kept row goes in before the next one.
    disk.Free();
    QVERIFY(wrongPassword());
    QTRY_COMPARE_WITH_TIMEOUT(daemon.EventMessages().filter(row).size(), 2, GiveUpMs(30000));
    QCOMPARE(notRecorded(), QString());
    QCOMPARE(daemon.Stop(), 0);
}

QTEST_GUILESS_MAIN(TestDaemonSafety)
#include "tst_daemon_safety.moc"
