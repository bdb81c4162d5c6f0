// The raw-disk layer and the hardware-interface object: device names, the
// probe, the command-sector exchange and its failures.
#include <QCryptographicHash>
#include <QProcess>
#include <QtTest>

#include <unistd.h>

#include "BoxFixture.h"
#include "ChipMemoryMap.h"
#include "GiveUp.h"
#include "HardwareInterface.h"
#include "OxBox.h"
#include "RawBlockDevice.h"
#include "RawDriveDevice.h"

namespace {

// A file of the given size whose every byte tells its position.
bool WritePattern(const QString& rPath, int size)
{
    // Byte i holds the low eight bits of i*7+3: byte 0 is 3, byte 1 is 10, and byte 37 is 262 mod
    // 256, which is 6. The result is true only when the file opened and every byte was written.
    QByteArray content(size, '\0');
    for (int i = 0; i < size; ++i)
        content[i] = char(i * 7 + 3);
    QFile f(rPath);
    return f.open(QIODevice::WriteOnly) && f.write(content) == size;
}

// Disk A of the renaming tests: it answers the probe, for the chip's
// signature stands in the sector that holds the probed byte offset.
QByteArray ProbedDiskImage()
{
    // One mebibyte of zeros. The four signature bytes go at 288*512+256, in the middle of sector
    // 288. That sector holds the probed byte 0x241FF, since 288*512 = 0x24000 and 0x24000 + 511 =
    // 0x241FF.
    QByteArray image(1 << 20, '\0');
    image.replace(288 * 512 + 256, 4, QByteArray::fromHex("4F52564E"));
    return image;
}

// Disk A as above and disk B with a pattern, as image files.
bool WriteRenamingImages(const QString& rImageA, const QString& rImageB)
{
    const QByteArray a = ProbedDiskImage();
    QFile f(rImageA);
    // The && chain stops at the first failure, so disk B is not written when disk A could not be.
    return f.open(QIODevice::WriteOnly) && f.write(a) == a.size() && WritePattern(rImageB, 1 << 20);
}

// Returns the whole file, or an empty array when it cannot be opened, so an unreadable file
// compares equal to an empty one.
QByteArray Contents(const QString& rPath)
{
    QFile f(rPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the device link lead somewhere else, as when the kernel gives a
// disk's name to another disk.
bool Repoint(const QString& rLink, const QString& rTarget)
{
    // The old link is removed first because QFile::link does not replace an existing name. The
    // removal's result is ignored, so a missing link is not an error.
    QFile::remove(rLink);
    return QFile::link(rTarget, rLink);
}

// Every operation that reaches the chip, tried once; true when any of them
// reported success.
bool AnyCommandSucceeds(HardwareInterface& rHw, OxBox* pBox)
{
    // Each call runs even after an earlier one succeeded, so every path through the interface gets
    // its chance to reach the disk.
    bool any = false;
    // GetBoxInfo hands back an object the caller owns, which the unique_ptr frees. A null pointer
    // counts as failure.
    std::unique_ptr<OxBox> box(rHw.GetBoxInfo());
    any |= bool(box);
    any |= rHw.WriteConfiguration(pBox, true);
    any |= rHw.WriteMapTable(pBox);
    any |= rHw.ClearDriveInfoTable();
    any |= rHw.MountDrive(1);
    any |= rHw.ApplyMapTable();
    any |= rHw.ResetChip();
    any |= rHw.SetUpEnvironmentMonitor();
    any |= rHw.CancelCopy();
    // Only the call's return value is counted; the output arguments are not looked at.
    bool sys = true, ps = true;
    int t = 0;
    any |= rHw.ReadEnvironment(sys, ps, t);
    any |= !rHw.GetICRevision().isEmpty();
    char buffer[64] = {};
    // The raw memory calls run inside a handle bracket. A negative count means failure; zero or
    // more counts as success.
    HardwareInterface::HandleGuard handle(rHw);
    any |= rHw.ReadMemory(buffer, sizeof(buffer), 0, MemoryEeprom0) >= 0;
    any |= rHw.WriteMemory(buffer, sizeof(buffer), 0, MemoryEeprom0) >= 0;
    return any;
}

// A loop device over an image file, detached again at the end; empty when
// this machine cannot make one (not root, no loop devices).
class LoopDevice
{
public:
    LoopDevice(const QString& rImage, int sectorSize)
    {
        // Only root may attach loop devices. Otherwise m_Path stays empty and the tests skip.
        if (::geteuid() != 0)
            return;
        QProcess p;
        // losetup picks a free loop device, sets its logical sector size and prints the device
        // path, which becomes m_Path once the newline is trimmed.
        p.start(QStringLiteral("losetup"), {"--find", "--show", "--sector-size", QString::number(sectorSize), rImage});
        // A timeout, a crash or a non-zero exit leaves the path empty, the same as having no loop
        // devices.
        if (p.waitForFinished(GiveUpMs(10000)) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            m_Path = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
    ~LoopDevice()
    {
        // Only a device that was attached is detached, so an empty object does nothing when
        // destroyed.
        if (!m_Path.isEmpty())
            QProcess::execute(QStringLiteral("losetup"), {"--detach", m_Path});
    }
    // Copying is deleted so the device is detached once, by its single owner.
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    QString Path() const { return m_Path; }

private:
    QString m_Path;
};

// The disks of the renaming tests on simulated boxes: box A, which device 0
// leads to, another box B, a plain disk, and a second link to box A. A
// test hands device 0's name to one of them by the row's target.
struct RenamingDisks
{
    // fx must stay the first member: the path members below are initialised in declaration order
    // from fx.Dir().
    BoxFixture fx;
    const QString BoxA = QDir(fx.Dir()).filePath("box-a");
    const QString BoxB = QDir(fx.Dir()).filePath("box-b");
    const QString Plain = QDir(fx.Dir()).filePath("plain-disk");
    const QString Alias = QDir(fx.Dir()).filePath("alias");

    // Creates two simulated boxes with different serials, a patterned plain disk and two symlinks
    // to box A: the alias and device 0's name. Each step runs only if the previous one succeeded.
    bool Make()
    {
        return fx.Tool({"create", BoxA, "--drives", "10G,10G,-,-,-", "--serial", "BOXA"}) == 0
               && fx.Tool({"create", BoxB, "--drives", "10G,10G,-,-,-", "--serial", "BOXB"}) == 0
               && WritePattern(Plain, 1 << 20) && QFile::link(BoxA, Alias) && QFile::link(BoxA, fx.Path(0));
    }
    // Maps a data row to the disk that device 0's name will be handed to. "plain" gives the plain
    // disk and "other box" gives box B. Any other row, such as "same box", gives the alias of box
    // A.
    QString Target(const QString& rRow) const
    {
        return rRow == "plain" ? Plain : rRow == "other box" ? BoxB : Alias;
    }
};

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the slot of the same
// name.
class TestHwDevice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void deviceNames_data();
    void deviceNames();
    void probe_data();
    void probe();
    void probeReadsOnlyWithoutChip();
    void ioErrorFailsDevice();
    void noIoOutsideOpenState_data();
    void noIoOutsideOpenState();
    void shortReadIsCompleted();
    void zeroByteReadFails();
    void mountDrive();
    void concurrentSequencesShareHandle();
    void failedOpenClosesNoOtherHandle();
    void renamedDiskIsNeverWritten_data();
    void renamedDiskIsNeverWritten();
    void renamedBlockDeviceIsNeverWritten();
    void renamedDiskIsNeverWrittenWithinReading_data();
    void renamedDiskIsNeverWrittenWithinReading();
    void renamedBlockDeviceIsNeverWrittenWithinSequence();
    void lastErrorSaysWhy_data();
    void lastErrorSaysWhy();
    void wrongSectorSizeRefused();
    void blockSectorMapping();
};

// Names count like spreadsheet columns: 0 to 25 are sda to sdz, and two letters start at 26. For
// 676: 676 - 26 = 650, 650/26 = 25 gives z and 650%26 = 0 gives a, hence sdza. 677 is out of
// range, so its name is empty.
void TestHwDevice::deviceNames_data()
{
    QTest::addColumn<bool>("useDir");
    QTest::addColumn<uint>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("first disk") << false << 0u << "/dev/sda";
    QTest::newRow("last single letter") << false << 25u << "/dev/sdz";
    QTest::newRow("first two letters") << false << 26u << "/dev/sdaa";
    QTest::newRow("highest accepted") << false << 676u << "/dev/sdza";
    QTest::newRow("above the highest") << false << 677u << "";
    QTest::newRow("device folder") << true << 3u << "PhysicalDrive3";
    QTest::newRow("device folder, above the highest") << true << 677u << "";
}

void TestHwDevice::deviceNames()
{
    QFETCH(bool, useDir);
    QFETCH(uint, number);
    QFETCH(QString, name);
    RawDriveDevice device;
    if (useDir) {
        BoxFixture fx;
        // While a fixture is alive, names are expected inside its folder as PhysicalDrive followed
        // by the number. An empty expectation stays empty rather than becoming the folder path.
        const QString expected = name.isEmpty() ? QString() : QDir(fx.Dir()).filePath(name);
        QCOMPARE(device.GetDeviceName(number), expected);
    } else {
        // The device-folder variable is cleared so that /dev names are produced, and it is put
        // back afterwards if it had a value.
        const QByteArray old = qgetenv("QUENVAR_DEVICE_DIR");
        qunsetenv("QUENVAR_DEVICE_DIR");
        QCOMPARE(device.GetDeviceName(number), name);
        if (!old.isEmpty())
            qputenv("QUENVAR_DEVICE_DIR", old);
    }
}

// state is the device state as an int. In these rows it is 0 when nothing could be opened, 1 when
// a disk opened but no chip answered, and 2 when the chip was found. location is the offset where
// the chip answered, or -1.
void TestHwDevice::probe_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("highLBA");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("state");
    QTest::addColumn<qint64>("location");
    // With high probing, a box created with --location high is expected at the second high
    // location and one created with highest at the first. A box created without a high location is
    // not found when high probing is on, and the reverse also holds.
    QTest::newRow("box") << "normal" << false << true << 2 << HardwareInterface::kProbeLocation;
    QTest::newRow("box, high probe, second location")
        << "high" << true << true << 2 << HardwareInterface::kSecondHighProbeLocation;
    QTest::newRow("box, high probe, first location")
        << "highest" << true << true << 2 << HardwareInterface::kHighProbeLocation;
    QTest::newRow("high box without high probe") << "high" << false << false << 1 << qint64(-1);
    QTest::newRow("normal box with high probe") << "normal" << true << false << 1 << qint64(-1);
    QTest::newRow("plain disk") << "plain" << false << false << 1 << qint64(-1);
    QTest::newRow("plain disk shorter than the location") << "short" << false << false << 1 << qint64(-1);
    QTest::newRow("no device") << "missing" << false << false << 0 << qint64(-1);
    QTest::newRow("open refused") << "openfault" << false << false << 0 << qint64(-1);
    QTest::newRow("damaged box file") << "damaged" << false << false << 0 << qint64(-1);
}

void TestHwDevice::probe()
{
    QFETCH(QString, setup);
    QFETCH(bool, highLBA);
    QFETCH(bool, found);
    QFETCH(int, state);
    QFETCH(qint64, location);
    BoxFixture fx;
    // The two fault rows start from a normal box too, so only the injected open fault or the
    // flipped byte sets them apart from the "box" row.
    if (setup == "normal" || setup == "high" || setup == "highest" || setup == "openfault" || setup == "damaged") {
        const QString where = setup == "openfault" || setup == "damaged" ? QStringLiteral("normal") : setup;
        QVERIFY(fx.Create(0, {"--location", where}));
        if (setup == "openfault")
            QCOMPARE(fx.Tool({"fault", fx.Path(0), "open-fail", "1"}), 0);
        if (setup == "damaged") {
            QFile f(fx.Path(0));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray all = f.readAll();
            // Flips bit 0x40 of the tenth byte from the end of the box file. The row expects state
            // 0, as if the device could not be opened at all.
            all[all.size() - 10] = char(all[all.size() - 10] ^ 0x40);
            f.seek(0);
            f.write(all);
        }
    } else if (setup == "plain" || setup == "short") {
        QFile f(fx.Path(0));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The plain disk is a mebibyte of zeros. The short one is 100 bytes and ends before any
        // probe location.
        f.write(QByteArray(setup == "plain" ? 1 << 20 : 100, '\0'));
    }
    HardwareInterface hw;
    QCOMPARE(hw.Open(0, highLBA), found);
    QCOMPARE(int(hw.GetState()), state);
    QCOMPARE(hw.GetSeekLocation(), location);
    // The drive number is 0 in every row, even where nothing opened.
    QCOMPARE(hw.GetDriveNumber(), 0);
    if (found) {
        // The chip was found by reading alone, then its environment monitor
        // was set up.
        const SimBoxState st = fx.State(0);
        QVERIFY(st.bEnvironmentSetUp);
        QCOMPARE(int(st.uiSystemFanLimit), 225);
        QCOMPARE(int(st.uiSupplyFanLimit), 169);
    }
}

void TestHwDevice::probeReadsOnlyWithoutChip()
{
    BoxFixture fx;
    // This pattern (i*7, without the +3 of WritePattern) is kept in memory so the whole disk can
    // be compared after the attempts.
    QByteArray content(1 << 20, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    {
        QFile f(fx.Path(1));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    HardwareInterface hw;
    // With no chip the state is 1: the disk was opened, but no chip was found.
    QVERIFY(!hw.Open(1, false));
    QCOMPARE(int(hw.GetState()), 1);
    // Nothing can be written to a disk without a chip.
    const char data[4] = {1, 2, 3, 4};
    QCOMPARE(hw.WriteMemory(data, 4, 0, MemoryData), -1);
    QVERIFY(!hw.MountDrive(0));
    QFile f(fx.Path(1));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The disk must match byte for byte, which shows that neither the probe nor the refused calls
    // wrote anything.
    QCOMPARE(f.readAll(), content);
}

void TestHwDevice::ioErrorFailsDevice()
{
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0));
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    // Tracing records each sector transfer that reaches the simulated chip, so the count after the
    // failure shows how many got through.
    chip->SetTraceEnabled(true);
    // The fault makes the second transfer from this point fail with an I/O error.
    QCOMPARE(fx.Tool({"fault", fx.Path(0), "io-error", "2"}), 0);
    char buffer[600];
    {
        HardwareInterface::HandleGuard handle(hw);
        // First exchange (the command) goes through, the second (its reply) fails.
        QCOMPARE(hw.ReadMemory(buffer, 600, 0, MemoryEeprom0), -1);
    }
    // One I/O error is enough to leave the device in state 3.
    QCOMPARE(int(hw.GetState()), 3);
    const int seen = chip->GetTrace().size();
    QCOMPARE(seen, 2);
    {
        HardwareInterface::HandleGuard handle(hw);
        // In the failed state a later read is refused before any transfer, so the trace stays at
        // the two entries already seen.
        QCOMPARE(hw.ReadMemory(buffer, 4, 0, MemoryEeprom0), -1);
    }
    QCOMPARE(chip->GetTrace().size(), seen);
}

void TestHwDevice::noIoOutsideOpenState_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("closed") << 1;
    QTest::newRow("failed") << 3;
}

void TestHwDevice::noIoOutsideOpenState()
{
    QFETCH(int, state);
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0));
    // Close leads to state 1 and MarkFailed to state 3; each must end in the state the row names.
    if (state == 1)
        hw.Close();
    else
        hw.MarkFailed();
    QCOMPARE(int(hw.GetState()), state);
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    chip->SetTraceEnabled(true);
    char buffer[16] = {};
    {
        HardwareInterface::HandleGuard handle(hw);
        QCOMPARE(hw.ReadMemory(buffer, 16, 0, MemoryData), -1);
        QCOMPARE(hw.WriteMemory(buffer, 16, 0, MemoryData), -1);
    }
    QVERIFY(!hw.MountDrive(1));
    QVERIFY(!hw.ApplyMapTable());
    QVERIFY(!hw.ResetChip());
    QVERIFY(!hw.SetUpEnvironmentMonitor());
    // No call above may reach the chip, so the trace, enabled after the state change, must stay
    // empty.
    QVERIFY(chip->GetTrace().isEmpty());
}

void TestHwDevice::shortReadIsCompleted()
{
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0, {"--serial", "SN1234"}));
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    chip->SetTraceEnabled(true);
    // The next reply read delivers only part of the sector.
    QCOMPARE(fx.Tool({"fault", fx.Path(0), "short-read", "1"}), 0);
    char serial[8] = {};
    {
        HardwareInterface::HandleGuard handle(hw);
        QCOMPARE(hw.ReadMemory(serial, 8, ChipMemoryMap::kSerialNumber, MemoryEeprom0), 8);
    }
    QCOMPARE(int(hw.GetState()), 2);
    // The expected serial is the one given at creation with each pair of bytes swapped.
    QCOMPARE(QByteArray(serial, 8), QByteArray("NS2143\0\0", 8));
    QList<int> reads;
    for (const SimTraceEntry& e : chip->GetTrace())
        if (e.eWhat == SimTraceEntry::ReplyRead)
            reads.append(e.iTransferred);
    // The short read returned 200 bytes, and the interface then read the remaining 312 of the
    // 512-byte sector instead of failing. The state stays 2.
    QCOMPARE(reads, (QList<int>{200, 312}));
}

void TestHwDevice::zeroByteReadFails()
{
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0));
    // The next read transfers nothing. This counts as a failure, not as an empty success, and
    // moves the device to state 3.
    QCOMPARE(fx.Tool({"fault", fx.Path(0), "zero-read", "1"}), 0);
    char buffer[4];
    {
        HardwareInterface::HandleGuard handle(hw);
        QCOMPARE(hw.ReadMemory(buffer, 4, 0, MemoryEeprom0), -1);
    }
    QCOMPARE(int(hw.GetState()), 3);
}

void TestHwDevice::mountDrive()
{
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0));
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    chip->SetTraceEnabled(true);
    // Ids 0 to 4 are accepted, and each is mounted once.
    for (quint32 id = 0; id < 5; ++id)
        QVERIFY(hw.MountDrive(id));
    // An id beyond the slots would be sent as another command code.
    QVERIFY(!hw.MountDrive(5));
    QVERIFY(!hw.MountDrive(8));
    const QList<SimTraceEntry> trace = chip->GetTrace();
    // Only the five accepted ids produced transfers, so 5 and 8 sent nothing. Id i goes out as
    // command 8+i in a 512-byte sector.
    QCOMPARE(trace.size(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(int(trace[i].uiCommand), 8 + i);
        QCOMPARE(int(trace[i].uiLength), 512);
    }
    const SimBoxState st = fx.State(0);
    // Every drive in the simulated box was mounted exactly once.
    for (const SimDrive& d : st.aDrives)
        QCOMPARE(d.uiMountCount, 1u);
}

void TestHwDevice::concurrentSequencesShareHandle()
{
    // Two threads bracket their sequences with their own open and close of
    // the handle; one thread closing must not cut the other's sequence off.
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0));
    // Either thread sets this on a short or failed read, which also stops both loops early.
    std::atomic<bool> failed{false};
    auto work = [&]() {
        char buffer[64];
        for (int i = 0; i < 40 && !failed; ++i) {
            {
                HardwareInterface::HandleGuard handle(hw);
                if (hw.ReadMemory(buffer, 64, 0x100, MemoryEeprom1) != 64)
                    failed = true;
            }
        }
    };
    // RunTogether runs both workers at once and must report that both finished.
    QVERIFY(BoxFixture::RunTogether(work, work, 60000));
    QVERIFY(!failed);
    // The device is still open afterwards, so no read by either thread failed it.
    QCOMPARE(int(hw.GetState()), 2);
}

void TestHwDevice::failedOpenClosesNoOtherHandle()
{
    // A sequence whose open fails and a sequence that opens right after it
    // overlap; the failed one ends first and must not close the handle the
    // other is using.
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0, {"--serial", "SN1234"}));
    QCOMPARE(fx.Tool({"fault", fx.Path(0), "open-fail", "1"}), 0);
    // The guard lives on the heap so it can be destroyed inside the next guard's scope, which
    // makes the two brackets overlap.
    auto failed = std::make_unique<HardwareInterface::HandleGuard>(hw);
    QVERIFY(!failed->IsOpen());
    QCOMPARE(int(hw.GetState()), 3);
    QVERIFY2(hw.GetLastError().contains("open refused (injected fault)"), qPrintable(hw.GetLastError()));
    {
        HardwareInterface::HandleGuard other(hw);
        QVERIFY(other.IsOpen());
        // Destroying the failed guard while the other one is open must leave the handle open.
        failed.reset();
        QVERIFY(hw.IsHandleOpen());
        // The other sequence's exchange still runs on its handle (the state
        // is put back as if the failed open had been a passing fault).
        hw.SetState(DeviceOpen);
        char serial[8] = {};
        QCOMPARE(hw.ReadMemory(serial, 8, ChipMemoryMap::kSerialNumber, MemoryEeprom0), 8);
        QCOMPARE(QByteArray(serial, 8), QByteArray("NS2143\0\0", 8));
    }
    // The handle closes only when the last guard closes.
    QVERIFY(!hw.IsHandleOpen());
}

void TestHwDevice::renamedDiskIsNeverWritten_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("refused");
    // A name that now leads to a plain disk or to a different box is refused. An alias of the same
    // box is still the same disk, so it keeps working.
    QTest::newRow("a plain disk") << "plain" << true;
    QTest::newRow("another box") << "other box" << true;
    QTest::newRow("the same box through another link") << "same box" << false;
}

void TestHwDevice::renamedDiskIsNeverWritten()
{
    QFETCH(QString, target);
    QFETCH(bool, refused);
    RenamingDisks disks;
    QVERIFY(disks.Make());
    const QString& plain = disks.Plain;
    const QString& otherBox = disks.BoxB;

    HardwareInterface hw;
    QVERIFY(hw.Open(0, false));
    std::unique_ptr<OxBox> box(hw.GetBoxInfo());
    QVERIFY(box);
    // Snapshots taken before the repointing. They are compared later to show that nothing was
    // written to either disk.
    const QByteArray plainBefore = Contents(plain);
    const QByteArray otherBefore = Contents(otherBox);
    // The trace of box B's chip shows whether any command sector reached it.
    std::shared_ptr<SimChip> other = SimChipRegistry::Acquire(otherBox);
    other->SetTraceEnabled(true);

    // From here device 0's name leads to the row's target, while hw still holds what it found on
    // box A.
    QVERIFY(Repoint(disks.fx.Path(0), disks.Target(target)));
    const bool anySucceeded = AnyCommandSucceeds(hw, box.get());
    QCOMPARE(anySucceeded, !refused);
    if (!refused) {
        QCOMPARE(int(hw.GetState()), 2);
        return;
    }
    // The refusal fails the device, states the cause and closes the handle.
    QCOMPARE(int(hw.GetState()), 3);
    QVERIFY2(hw.GetLastError().contains("now leads to another disk"), qPrintable(hw.GetLastError()));
    QVERIFY(!hw.IsHandleOpen());
    QCOMPARE(Contents(plain), plainBefore);
    QCOMPARE(Contents(otherBox), otherBefore);
    QVERIFY(other->GetTrace().isEmpty());
}

void TestHwDevice::renamedBlockDeviceIsNeverWritten()
{
    // The same on real block devices: the kernel's device number (and disk
    // sequence) tells the disks apart.
    QTemporaryDir dir;
    const QString imageA = dir.filePath("a.img"), imageB = dir.filePath("b.img");
    QVERIFY(WriteRenamingImages(imageA, imageB));
    // Both loop devices are detached when the function returns, after the checks.
    LoopDevice a(imageA, 512), b(imageB, 512);
    if (a.Path().isEmpty() || b.Path().isEmpty())
        QSKIP("no loop devices here (needs root and losetup)");
    BoxFixture fx;
    // Device 0's name is a symlink to loop device A, so repointing it hands the name to loop
    // device B.
    QVERIFY(QFile::link(a.Path(), fx.Path(0)));
    HardwareInterface hw;
    QVERIFY2(hw.Open(0, false), qPrintable(hw.GetLastError()));
    QVERIFY(Repoint(fx.Path(0), b.Path()));
    // No box info was fetched here, so the calls that take a box receive nullptr.
    QVERIFY(!AnyCommandSucceeds(hw, nullptr));
    QCOMPARE(int(hw.GetState()), 3);
    QVERIFY2(hw.GetLastError().contains("now leads to another disk (block device"), qPrintable(hw.GetLastError()));
    QFile device(b.Path());
    QVERIFY(device.open(QIODevice::ReadOnly));
    QVERIFY(WritePattern(dir.filePath("expected"), 1 << 20));
    // Disk B must still hold exactly the pattern written to its image.
    QCOMPARE(device.readAll(), Contents(dir.filePath("expected")));
}

void TestHwDevice::renamedDiskIsNeverWrittenWithinReading_data()
{
    // Uses the same rows as renamedDiskIsNeverWritten.
    renamedDiskIsNeverWritten_data();
}

void TestHwDevice::renamedDiskIsNeverWrittenWithinReading()
{
    // A reading keeps the device open from its first exchange to its last.
    // The name is handed to another disk half-way through it: the rest of
    // the reading still reaches the disk it opened, nothing reaches the new
    // one, and the next opening is refused before any transfer.
    QFETCH(QString, target);
    QFETCH(bool, refused);
    RenamingDisks disks;
    QVERIFY(disks.Make());
    const QString& plain = disks.Plain;
    const QString& otherBox = disks.BoxB;

    HardwareInterface hw;
    QVERIFY(hw.Open(0, false));
    // The registry hands out box A's simulated chip, whose trace counts the transfers of a
    // reading.
    std::shared_ptr<SimChip> chip = SimChipRegistry::Acquire(disks.BoxA);
    chip->SetTraceEnabled(true);
    // The transfers of one reading, once the first has filled the caches.
    for (int i = 0; i < 2; ++i) {
        chip->ClearTrace();
        std::unique_ptr<OxBox> box(hw.GetBoxInfo());
        QVERIFY(box);
    }
    // The count comes from the second reading. It must be large enough to have a half-way point.
    const int perReading = chip->GetTrace().size();
    QVERIFY(perReading > 20);
    chip->ClearTrace();
    const QByteArray plainBefore = Contents(plain);
    const QByteArray otherBefore = Contents(otherBox);
    std::shared_ptr<SimChip> other = SimChipRegistry::Acquire(otherBox);
    other->SetTraceEnabled(true);

    const QString newTarget = disks.Target(target);
    int transfers = 0;
    bool bRepointed = false;
    // The hook runs on every transfer to box A and repoints the name once, half-way through the
    // reading. With 30 transfers per reading, for example, it fires on the 15th.
    chip->SetTransferHook([&](const SimTraceEntry&) {
        if (++transfers == perReading / 2)
            bRepointed = Repoint(disks.fx.Path(0), newTarget);
    });
    std::unique_ptr<OxBox> box(hw.GetBoxInfo());
    chip->SetTransferHook(nullptr);
    QVERIFY(bRepointed);
    QVERIFY2(box, qPrintable(hw.GetLastError()));
    QCOMPARE(box->GetSerialNumber(), QStringLiteral("BOXA"));
    // Every transfer of the reading, before and after the repointing, reached box A. The reading
    // then closed its handle with the device still in state 2.
    QCOMPARE(chip->GetTrace().size(), perReading);
    QCOMPARE(int(hw.GetState()), 2);
    QVERIFY(!hw.IsHandleOpen());
    QCOMPARE(Contents(plain), plainBefore);
    QCOMPARE(Contents(otherBox), otherBefore);
    QVERIFY(other->GetTrace().isEmpty());

    chip->ClearTrace();
    // The next operations open the device anew. They must be refused for a different disk and must
    // work for the same box.
    QCOMPARE(AnyCommandSucceeds(hw, box.get()), !refused);
    if (!refused) {
        QCOMPARE(int(hw.GetState()), 2);
        return;
    }
    QCOMPARE(int(hw.GetState()), 3);
    QVERIFY2(hw.GetLastError().contains("now leads to another disk"), qPrintable(hw.GetLastError()));
    QVERIFY(!hw.IsHandleOpen());
    // The refusal comes before any transfer, so box A's trace stays empty as well.
    QVERIFY(chip->GetTrace().isEmpty());
    QCOMPARE(Contents(plain), plainBefore);
    QCOMPARE(Contents(otherBox), otherBefore);
    QVERIFY(other->GetTrace().isEmpty());
}

void TestHwDevice::renamedBlockDeviceIsNeverWrittenWithinSequence()
{
    // The same on real block devices, in a sequence that holds the device
    // open while the name moves: its command sectors go to disk A, where
    // the chip was found, and the next opening is refused.
    QTemporaryDir dir;
    const QString imageA = dir.filePath("a.img"), imageB = dir.filePath("b.img");
    QVERIFY(WriteRenamingImages(imageA, imageB));
    LoopDevice loopA(imageA, 512), loopB(imageB, 512);
    if (loopA.Path().isEmpty() || loopB.Path().isEmpty())
        QSKIP("no loop devices here (needs root and losetup)");
    BoxFixture fx;
    QVERIFY(QFile::link(loopA.Path(), fx.Path(0)));
    HardwareInterface hw;
    QVERIFY2(hw.Open(0, false), qPrintable(hw.GetLastError()));
    const char data[4] = {'q', 'v', 'a', 'r'};
    {
        // The guard keeps the device open across the repointing, so the write uses the handle
        // opened on disk A.
        HardwareInterface::HandleGuard sequence(hw);
        QVERIFY(sequence.IsOpen());
        QVERIFY(Repoint(fx.Path(0), loopB.Path()));
        // The write succeeds in full and the state stays 2, because the handle still reaches disk
        // A.
        QCOMPARE(hw.WriteMemory(data, sizeof(data), 0x7000, MemoryEeprom1), int(sizeof(data)));
        QCOMPARE(int(hw.GetState()), 2);
    }
    // Once the guard closes, the next opening finds that the name leads elsewhere, and every call
    // fails.
    QVERIFY(!AnyCommandSucceeds(hw, nullptr));
    QCOMPARE(int(hw.GetState()), 3);
    QVERIFY2(hw.GetLastError().contains("now leads to another disk (block device"), qPrintable(hw.GetLastError()));
    // Disk B is as it was; disk A's command sector holds the write.
    QVERIFY(WritePattern(dir.filePath("expected"), 1 << 20));
    QFile deviceB(loopB.Path());
    QVERIFY(deviceB.open(QIODevice::ReadOnly));
    QCOMPARE(deviceB.readAll(), Contents(dir.filePath("expected")));
    QFile deviceA(loopA.Path());
    QVERIFY(deviceA.open(QIODevice::ReadOnly));
    // In sector 288, bytes 256 to 259 (the four that held the signature in ProbedDiskImage) now
    // hold the written data.
    const QByteArray sector = deviceA.readAll().mid(288 * 512, 512);
    QCOMPARE(sector.mid(256, 4), QByteArray(data, 4));
}

void TestHwDevice::lastErrorSaysWhy_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("reason");   // %1 is the device path
    QTest::newRow("no device node") << "missing" << false << 0 << "open %1: No such file or directory";
    QTest::newRow("a folder") << "folder" << false << 0 << "open %1: Is a directory";
    QTest::newRow("open refused") << "open-fail" << false << 0 << "open %1: open refused (injected fault)";
    // contains() is used, so this row checks the text only up to "found 0x"; what follows is not
    // compared.
    QTest::newRow("no chip") << "plain" << false << 1
                             << "no chip answered at byte 0x241ff of %1: signature missing (found 0x";
    // Failures after a successful open leave state 3. A failed open leaves state 0, and a disk
    // with no chip leaves state 1.
    QTest::newRow("read error") << "read-error" << true << 3 << "read %1: Input/output error";
    QTest::newRow("write error") << "write-error" << true << 3 << "write %1: Input/output error";
    QTest::newRow("end of the device") << "zero-read" << true << 3
                                       << "read %1: nothing transferred (end of the device)";
    QTest::newRow("device node gone") << "removed" << true << 3 << "open %1: No such file or directory";
}

void TestHwDevice::lastErrorSaysWhy()
{
    QFETCH(QString, setup);
    QFETCH(bool, opened);
    QFETCH(int, state);
    QFETCH(QString, reason);
    BoxFixture fx;
    const QString path = fx.Path(0);
    // Each setup turns device 0's path into something different: a folder, a patterned plain disk,
    // nothing at all for "missing", or a simulated box for every other row.
    if (setup == "folder")
        QVERIFY(QDir().mkdir(path));
    else if (setup == "plain")
        QVERIFY(WritePattern(path, 1 << 20));
    else if (setup != "missing")
        QVERIFY(fx.Create(0));
    if (setup == "open-fail")
        QCOMPARE(fx.Tool({"fault", path, "open-fail", "1"}), 0);

    HardwareInterface hw;
    QCOMPARE(hw.Open(0, false), opened);
    if (opened) {
        // A successful open leaves no error text behind.
        QVERIFY(hw.GetLastError().isEmpty());
        if (setup == "read-error")
            QCOMPARE(fx.Tool({"fault", path, "io-error", "2"}), 0);   // the reply of the first command
        else if (setup == "write-error")
            QCOMPARE(fx.Tool({"fault", path, "io-error", "1"}), 0);
        else if (setup == "zero-read")
            QCOMPARE(fx.Tool({"fault", path, "zero-read", "1"}), 0);
        else if (setup == "removed")
            QVERIFY(QFile::remove(path));
        // GetBoxInfo is the first operation after the fault or the removal, so its exchanges meet
        // it first; it must return no box.
        std::unique_ptr<OxBox> box(hw.GetBoxInfo());
        QVERIFY(!box);
    }
    QCOMPARE(int(hw.GetState()), state);
    // The device's own words, after the step that met them.
    QVERIFY2(hw.GetLastError().contains(reason.arg(path)), qPrintable(hw.GetLastError()));
}

void TestHwDevice::wrongSectorSizeRefused()
{
    QTemporaryDir dir;
    const QString image = dir.filePath("4k.img");
    QVERIFY(WritePattern(image, 1 << 20));
    // The image gets a loop device with 4096-byte logical sectors.
    LoopDevice disk(image, 4096);
    if (disk.Path().isEmpty())
        QSKIP("no loop devices here (needs root and losetup)");
    BoxFixture fx;
    QVERIFY(QFile::link(disk.Path(), fx.Path(0)));
    HardwareInterface hw;
    QVERIFY(!hw.Open(0, false));
    // The refusal happens at opening, so the state is 0. The message names the sector size found
    // and the one required.
    QCOMPARE(int(hw.GetState()), 0);
    QCOMPARE(hw.GetLastError(), QStringLiteral("open %1: logical sector size is 4096 bytes, not 512").arg(fx.Path(0)));
}

void TestHwDevice::blockSectorMapping()
{
    // The command travels in the whole sector that holds the probed byte
    // offset: 0x241FF is the last byte of sector 288.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("disk"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 300 sectors of zeros, enough to hold sector 288 and its neighbours.
        f.write(QByteArray(300 * 512, '\0'));
    }
    // Opens the disk with the block backend alone, without the hardware interface or its probe.
    std::unique_ptr<RawDeviceBackend> disk = RawBlockDevice::Open(path, false);
    QVERIFY(disk);
    QByteArray sector(512, '\0');
    for (int i = 0; i < 512; ++i)
        sector[i] = char(i ^ 0x5A);
    // Seek reports the byte offset asked for, although the transfer that follows covers sector 288
    // from its first byte.
    QCOMPARE(disk->Seek(0x241FF), qint64(0x241FF));
    // The 512 bytes fill sector 288 from its start rather than spilling into sector 289, as the
    // check at the end shows.
    QCOMPARE(disk->Write(sector.constData(), 512), 512);
    QByteArray back(512, '\0');
    QCOMPARE(disk->Seek(0x241FF), qint64(0x241FF));
    // Two reads at the same offset, 200 bytes and then 312, return the sector in order. This is
    // the same split as in shortReadIsCompleted.
    QCOMPARE(disk->Read(back.data(), 200), 200);
    QCOMPARE(disk->Read(back.data() + 200, 312), 312);
    QCOMPARE(back, sector);
    // A partial write keeps the rest of the sector.
    QCOMPARE(disk->Seek(0x241FF), qint64(0x241FF));
    // Only two bytes are written; the rest of sector 288 must keep what the first write put there.
    QCOMPARE(disk->Write("\xFF\xFF", 2), 2);
    // Resetting the pointer closes the backend, so the file can then be read back as a whole.
    disk.reset();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    sector[0] = char(0xFF);
    sector[1] = char(0xFF);
    QCOMPARE(all.mid(288 * 512, 512), sector);
    // Sector 287, just before the one holding 0x241FF, stays all zeros.
    QCOMPARE(all.mid(287 * 512, 512), QByteArray(512, '\0'));
}

QTEST_GUILESS_MAIN(TestHwDevice)
#include "tst_hwdevice.moc"
