// The box tool as a separate process: its command line, its errors, a box
// changed while this process uses it (the change waits while this process
// has the disk open), and a box file that survives a writer killed in the
// middle of a save.
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

#include "GiveUp.h"
#include "BoxFixture.h"
#include "ChipMemoryMap.h"
#include "HardwareInterface.h"
#include "TestBoxSim.h"

// Each row gives the tool's arguments, the exit status expected and a text that must appear in its
// combined output. In the rows, status 2 is a misused command line, 1 is a file that is missing or
// not a box, and 0 is success. BOX, NEW, NOBOX and TEXT are placeholders that commandLine replaces
// with paths.
void TestBoxSim::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    // Every form the other programs take.
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: quenvar-boxsim";
    QTest::newRow("-help") << QStringList{"-help"} << 0 << "Usage: quenvar-boxsim";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "Usage: quenvar-boxsim";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "quenvar-boxsim version ";
    QTest::newRow("-version") << QStringList{"-version"} << 0 << "quenvar-boxsim version ";
    QTest::newRow("-v") << QStringList{"-v"} << 0 << "quenvar-boxsim version ";
    // No arguments at all is a usage error, yet it still prints the usage text.
    QTest::newRow("nothing") << QStringList{} << 2 << "Usage: quenvar-boxsim";
    QTest::newRow("unknown command") << QStringList{"explode", "BOX"} << 2 << "unknown command 'explode'";
    // A mistyped option is named as such, not taken for a command short of
    // its arguments.
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "unknown option '--bogus'";
    QTest::newRow("unknown option before a command") << QStringList{"-x", "show", "BOX"} << 2
                                                     << "unknown option '-x'";
    // BOX exists before each row runs, because commandLine creates it first.
    QTest::newRow("create over a box") << QStringList{"create", "BOX"} << 2 << "exists already";
    QTest::newRow("bad size") << QStringList{"create", "NEW", "--drives", "12Q"} << 2 << "bad drive size '12Q'";
    QTest::newRow("serial too long") << QStringList{"create", "NEW", "--serial", "123456789"} << 2 << "at most 8";
    QTest::newRow("bad slot") << QStringList{"unplug", "BOX", "5"} << 2 << "bad slot '5'";
    // The fixture's box has drives in slots 0 and 2 and an empty slot 1 (the '-' in
    // "250G,-,250G"). This row and the next two depend on that layout.
    QTest::newRow("plug into a full slot") << QStringList{"plug", "BOX", "0", "10G"} << 2 << "holds a drive already";
    QTest::newRow("unplug an empty slot") << QStringList{"unplug", "BOX", "1"} << 2 << "slot 1 is empty";
    QTest::newRow("copy without a copy") << QStringList{"copy", "BOX", "finish"} << 2 << "no copy is running";
    QTest::newRow("unknown fault") << QStringList{"fault", "BOX", "gremlins", "1"} << 2 << "unknown kind";
    QTest::newRow("temperature out of range") << QStringList{"temperature", "BOX", "300"} << 2 << "out of the chip's range";
    QTest::newRow("missing box") << QStringList{"show", "NOBOX"} << 1 << "does not exist";
    QTest::newRow("not a box") << QStringList{"show", "TEXT"} << 1 << "is not a simulated box";
    QTest::newRow("show") << QStringList{"show", "BOX"} << 0 << "Slot 1: empty";
    QTest::newRow("show with the drives' data") << QStringList{"show", "BOX", "--data"} << 0 << "Data sets: none";
    QTest::newRow("show with a word it does not know") << QStringList{"show", "BOX", "--dta"} << 2
                                                       << "unexpected argument '--dta'";
    QTest::newRow("pool") << QStringList{"pool", "BOX"} << 0 << "Pool: empty";
    QTest::newRow("write without a volume") << QStringList{"write", "BOX", "0"} << 1 << "holds no volume 0";
    QTest::newRow("write to a volume that cannot be") << QStringList{"write", "BOX", "16"} << 2 << "bad volume";
    QTest::newRow("swap two empty slots") << QStringList{"swap", "BOX", "1", "BOX", "3"} << 2 << "both empty";
    QTest::newRow("plug a drive and a size") << QStringList{"plug", "BOX", "1", "10G", "--drive", "1"} << 2
                                             << "a size for a new drive, or --drive";
    QTest::newRow("a serial and none") << QStringList{"plug", "BOX", "1", "10G", "--serial", "A", "--no-serial"} << 2
                                       << "not both";
    QTest::newRow("kill the host") << QStringList{"fault", "BOX", "kill-host", "3"} << 0 << "fault kill-host 3";
    QTest::newRow("fans") << QStringList{"fans", "BOX", "bad", "150"} << 0 << "system 240, power supply 150";
    QTest::newRow("temperature") << QStringList{"temperature", "BOX", "-47"} << 0 << "-47 C (raw -56)";
}

void TestBoxSim::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, says);
    BoxFixture fx;
    // Slot 1 is left empty here; the "Slot 1: empty" and "slot 1 is empty" rows rely on it.
    QVERIFY(fx.Create(0, {"--drives", "250G,-,250G"}));
    {
        // TEXT must name a file that exists but holds no box, so "not a box" is told apart from
        // "missing box".
        QFile text(fx.Path(7));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("just text\n");
    }
    // NEW (Path(1)) and NOBOX (Path(2)) are never created beforehand, so they name files that do
    // not exist.
    for (QString& a : args) {
        if (a == "BOX")
            a = fx.Path(0);
        else if (a == "NEW")
            a = fx.Path(1);
        else if (a == "NOBOX")
            a = fx.Path(2);
        else if (a == "TEXT")
            a = fx.Path(7);
    }
    QString output;
    // RunTool returns -1 on a timeout or a crash, which matches none of the table's statuses, so
    // either case fails the row.
    QCOMPARE(RunTool(args, &output), status);
    QVERIFY2(output.contains(says), qPrintable(output));
    // What the drives hold is printed only when asked for.
    if (args.size() == 2 && args[0] == "show")
        QVERIFY2(!output.contains("Data sets"), qPrintable(output));
    // A create that fails, for a bad size or a serial that is too long, must not leave a half-made
    // box behind at Path(1).
    QVERIFY(!QFile::exists(fx.Path(1)) || status == 0);
}

void TestBoxSim::damagedBoxRefused_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("a flipped byte") << "flip";
    QTest::newRow("cut short") << "truncate";
    QTest::newRow("bytes appended") << "append";
}

void TestBoxSim::damagedBoxRefused()
{
    QFETCH(QString, damage);
    BoxFixture fx;
    QVERIFY(fx.Create(0));
    {
        QFile f(fx.Path(0));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray all = f.readAll();
        if (damage == "flip")
            all[all.size() / 2] = char(all[all.size() / 2] ^ 1);
        else if (damage == "truncate")
            all.chop(100);
        else
            all.append("xx");
        // readAll left the position at the end of the file. Truncating to zero and seeking back
        // makes the file hold exactly the damaged bytes, with no old tail after a shortened copy.
        f.resize(0);
        f.seek(0);
        f.write(all);
    }
    QString output;
    QCOMPARE(RunTool({"show", fx.Path(0)}, &output), 1);
    QVERIFY2(output.contains("damaged"), qPrintable(output));
    // A command that would change the box is refused as well, not just show.
    QCOMPARE(RunTool({"unplug", fx.Path(0), "0"}), 1);
    HardwareInterface hw;
    // The hardware layer also refuses to open the damaged box, and it reports state 0 afterwards.
    QVERIFY(!hw.Open(0, false));
    QCOMPARE(int(hw.GetState()), 0);
}

void TestBoxSim::changeSeenOnNextExchange()
{
    BoxFixture fx;
    QVERIFY(fx.Create(0, {"--drives", "100G,100G,100G,100G,100G"}));
    // A second device file leading to the same box.
    QVERIFY(QFile::link(fx.Path(0), fx.Path(1)));
    HardwareInterface hw;
    // Device 1 is the symbolic link, so this process reaches the box through the other name than
    // most of the tool's calls.
    QVERIFY(hw.Open(1, false));
    auto presence = [&]() {
        char status[4] = {};
        HardwareInterface::HandleGuard handle(hw);
        const int n = hw.ReadMemory(status, 4, ChipMemoryMap::kDrivePresence, MemoryData);
        return n == 4 ? int(uchar(status[1])) : -1;
    };
    // Each slot has one bit in the presence byte, so five drives give 0x1F. Unplugging slot 2
    // clears bit 2 (0x1B). Failing slot 4 clears bit 4 (0x0B). Plugging a drive into slot 2 sets
    // bit 2 again (0x0F).
    QCOMPARE(presence(), 0x1F);
    QCOMPARE(RunTool({"unplug", fx.Path(0), "2"}), 0);
    QCOMPARE(presence(), 0x1B);
    // This change goes through the link, while the others go through the file itself; each change
    // is seen on the next read.
    QCOMPARE(RunTool({"fail", fx.Path(1), "4"}), 0);
    QCOMPARE(presence(), 0x0B);
    QCOMPARE(RunTool({"plug", fx.Path(0), "2", "50G"}), 0);
    QCOMPARE(presence(), 0x0F);
    // What this process wrote is in the file for the tool to see.
    const char bytes[4] = {'a', 'b', 'c', 'd'};
    {
        HardwareInterface::HandleGuard handle(hw);
        QCOMPARE(hw.WriteMemory(bytes, 4, 0x7000, MemoryEeprom1), 4);
    }
    SimBoxState st;
    QString error;
    // The file is loaded directly, without the hardware layer, so the bytes found at 0x7000 prove
    // the write was saved.
    QVERIFY(SimBoxFile::Load(fx.Path(0), st, error));
    QCOMPARE(st.Eeprom1.mid(0x7000, 4), QByteArray("abcd"));
    // Saving through the link kept Path(1) a link, so the writes went into the file it points to.
    QVERIFY(QFileInfo(fx.Path(1)).isSymLink());
}

void TestBoxSim::changeWaitsWhileDiskIsOpen()
{
    // A sequence that has the disk open sees the box as it found it; the
    // tool's change waits for the disk to be closed, and the next sequence
    // sees it.
    BoxFixture fx;
    QVERIFY(fx.Create(0, {"--drives", "100G,100G,100G,100G,100G"}));
    HardwareInterface hw;
    QVERIFY(hw.Open(0, false));
    // The lock file sits next to the resolved box path. LockWaiters counts the processes blocked
    // on it.
    const QString lockFile = SimBoxFile::CanonicalPath(fx.Path(0)) + QStringLiteral(".lock");
    QProcess tool;
    {
        HardwareInterface::HandleGuard sequence(hw);
        QVERIFY(sequence.IsOpen());
        QCOMPARE(Presence(hw), 0x1F);
        tool.start(QStringLiteral(BOXSIM_TOOL), {"unplug", fx.Path(0), "2"});
        QVERIFY(tool.waitForStarted(GiveUpMs(30000)));
        // Waiting until the kernel lists a waiter shows that the tool is blocked on the lock, not
        // merely slow to start. Only then does the unchanged 0x1F prove that the change waits.
        QTRY_VERIFY_WITH_TIMEOUT(LockWaiters(lockFile) > 0, GiveUpMs(30000));
        QCOMPARE(Presence(hw), 0x1F);
    }
    // Closing the sequence releases the lock. The tool then finishes, and the next sequence sees
    // slot 2 gone (0x1B).
    QVERIFY(tool.waitForFinished(GiveUpMs(30000)));
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(Presence(hw), 0x1B);
}

void TestBoxSim::removedBoxIsNotWrittenBack()
{
    // A box file removed while a sequence has the disk open stays removed:
    // the change the sequence makes is refused instead of saved.
    BoxFixture fx;
    QVERIFY(fx.Create(0));
    HardwareInterface hw;
    QVERIFY(hw.Open(0, false));
    {
        HardwareInterface::HandleGuard sequence(hw);
        QVERIFY(QFile::remove(fx.Path(0)));
        const char bytes[4] = {'a', 'b', 'c', 'd'};
        // The file was removed while the sequence was open, so the write is refused with -1
        // instead of recreating the box.
        QCOMPARE(hw.WriteMemory(bytes, 4, 0x7000, MemoryEeprom1), -1);
    }
    // The refused write leaves the interface in state 3.
    QCOMPARE(int(hw.GetState()), 3);
    QVERIFY(!QFile::exists(fx.Path(0)));
}

void TestBoxSim::survivesKilledWriter()
{
    BoxFixture fx;
    QVERIFY(fx.Create(0));
    // Eight rounds, each with a new writer process that is killed at a random moment.
    for (int round = 0; round < 8; ++round) {
        QProcess writer;
        writer.start(QStringLiteral(BOXSIM_WRITER), {fx.Path(0)});
        QVERIFY(writer.waitForStarted(GiveUpMs(10000)));
        // The writer prints "ready" only after its first full save, so at least one save is done
        // before the kill.
        QVERIFY(writer.waitForReadyRead(GiveUpMs(10000)));
        // bounded(5, 40) gives 5 to 39 ms, so the kill lands at varying points of later saves.
        QTest::qWait(int(QRandomGenerator::global()->bounded(5, 40)));
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(GiveUpMs(10000)));
        SimBoxState st;
        QString error;
        // Whatever save was under way when the kill came, the file must still load.
        QVERIFY2(SimBoxFile::Load(fx.Path(0), st, error), qPrintable(error));
        // The state is one whole save: every byte of bank 1 from one round.
        QCOMPARE(st.Eeprom1.count(st.Eeprom1[0]), st.Eeprom1.size());
    }
}

QTEST_GUILESS_MAIN(TestBoxSim)
