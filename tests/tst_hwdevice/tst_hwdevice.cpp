// The raw-disk layer and the hardware-interface object: device names, the
// probe, the command-sector exchange and its failures.
#include <QCryptographicHash>
#include <QtTest>

#include "BoxFixture.h"
#include "ChipMemoryMap.h"
#include "HardwareInterface.h"
#include "RawBlockDevice.h"
#include "RawDriveDevice.h"

class tst_hwdevice : public QObject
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
    void blockSectorMapping();
};

void tst_hwdevice::deviceNames_data()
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

void tst_hwdevice::deviceNames()
{
    QFETCH(bool, useDir);
    QFETCH(uint, number);
    QFETCH(QString, name);
    RawDriveDevice device;
    if (useDir) {
        BoxFixture fx;
        const QString expected = name.isEmpty() ? QString() : QDir(fx.Dir()).filePath(name);
        QCOMPARE(device.GetDeviceName(number), expected);
    } else {
        const QByteArray old = qgetenv("QUENVAR_DEVICE_DIR");
        qunsetenv("QUENVAR_DEVICE_DIR");
        QCOMPARE(device.GetDeviceName(number), name);
        if (!old.isEmpty())
            qputenv("QUENVAR_DEVICE_DIR", old);
    }
}

void tst_hwdevice::probe_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("highLBA");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("state");
    QTest::addColumn<qint64>("location");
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

void tst_hwdevice::probe()
{
    QFETCH(QString, setup);
    QFETCH(bool, highLBA);
    QFETCH(bool, found);
    QFETCH(int, state);
    QFETCH(qint64, location);
    BoxFixture fx;
    if (setup == "normal" || setup == "high" || setup == "highest" || setup == "openfault" || setup == "damaged") {
        const QString where = setup == "openfault" || setup == "damaged" ? QStringLiteral("normal") : setup;
        QVERIFY(fx.Create(0, {"--location", where}));
        if (setup == "openfault")
            QCOMPARE(fx.Tool({"fault", fx.Path(0), "open-fail", "1"}), 0);
        if (setup == "damaged") {
            QFile f(fx.Path(0));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray all = f.readAll();
            all[all.size() - 10] = char(all[all.size() - 10] ^ 0x40);
            f.seek(0);
            f.write(all);
        }
    } else if (setup == "plain" || setup == "short") {
        QFile f(fx.Path(0));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(setup == "plain" ? 1 << 20 : 100, '\0'));
    }
    HardwareInterface hw;
    QCOMPARE(hw.Open(0, highLBA), found);
    QCOMPARE(int(hw.GetState()), state);
    QCOMPARE(hw.GetSeekLocation(), location);
    QCOMPARE(hw.GetDriveNumber(), 0);
    if (found) {
        // The chip was found by reading alone, then its environment monitor
        // was set up.
        const SimBoxState st = fx.State(0);
        QVERIFY(st.bEnvironmentSetUp);
        QCOMPARE(int(st.SystemFanLimit), 225);
        QCOMPARE(int(st.SupplyFanLimit), 169);
    }
}

void tst_hwdevice::probeReadsOnlyWithoutChip()
{
    BoxFixture fx;
    QByteArray content(1 << 20, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    {
        QFile f(fx.Path(1));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    HardwareInterface hw;
    QVERIFY(!hw.Open(1, false));
    QCOMPARE(int(hw.GetState()), 1);
    // Nothing can be written to a disk without a chip.
    const char data[4] = {1, 2, 3, 4};
    QCOMPARE(hw.WriteMemory(data, 4, 0, MemoryData), -1);
    QVERIFY(!hw.MountDrive(0));
    QFile f(fx.Path(1));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), content);
}

void tst_hwdevice::ioErrorFailsDevice()
{
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0));
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    chip->SetTraceEnabled(true);
    QCOMPARE(fx.Tool({"fault", fx.Path(0), "io-error", "2"}), 0);
    char buffer[600];
    hw.ReopenDevice();
    // First exchange (the command) goes through, the second (its reply) fails.
    QCOMPARE(hw.ReadMemory(buffer, 600, 0, MemoryEeprom0), -1);
    hw.CloseDeviceHandle();
    QCOMPARE(int(hw.GetState()), 3);
    const int seen = chip->GetTrace().size();
    QCOMPARE(seen, 2);
    hw.ReopenDevice();
    QCOMPARE(hw.ReadMemory(buffer, 4, 0, MemoryEeprom0), -1);
    hw.CloseDeviceHandle();
    QCOMPARE(chip->GetTrace().size(), seen);
}

void tst_hwdevice::noIoOutsideOpenState_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("closed") << 1;
    QTest::newRow("failed") << 3;
}

void tst_hwdevice::noIoOutsideOpenState()
{
    QFETCH(int, state);
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0));
    if (state == 1)
        hw.Close();
    else
        hw.MarkFailed();
    QCOMPARE(int(hw.GetState()), state);
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    chip->SetTraceEnabled(true);
    char buffer[16] = {};
    hw.ReopenDevice();
    QCOMPARE(hw.ReadMemory(buffer, 16, 0, MemoryData), -1);
    QCOMPARE(hw.WriteMemory(buffer, 16, 0, MemoryData), -1);
    hw.CloseDeviceHandle();
    QVERIFY(!hw.MountDrive(1));
    QVERIFY(!hw.ApplyMapTable());
    QVERIFY(!hw.ResetChip());
    QVERIFY(!hw.SetUpEnvironmentMonitor());
    QVERIFY(chip->GetTrace().isEmpty());
}

void tst_hwdevice::shortReadIsCompleted()
{
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0, {"--serial", "SN1234"}));
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    chip->SetTraceEnabled(true);
    QCOMPARE(fx.Tool({"fault", fx.Path(0), "short-read", "1"}), 0);
    char serial[8] = {};
    hw.ReopenDevice();
    QCOMPARE(hw.ReadMemory(serial, 8, ChipMemoryMap::kSerialNumber, MemoryEeprom0), 8);
    hw.CloseDeviceHandle();
    QCOMPARE(int(hw.GetState()), 2);
    QCOMPARE(QByteArray(serial, 8), QByteArray("NS2143\0\0", 8));
    QList<int> reads;
    for (const SimTraceEntry& e : chip->GetTrace())
        if (e.What == SimTraceEntry::ReplyRead)
            reads.append(e.Transferred);
    QCOMPARE(reads, (QList<int>{200, 312}));
}

void tst_hwdevice::zeroByteReadFails()
{
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0));
    QCOMPARE(fx.Tool({"fault", fx.Path(0), "zero-read", "1"}), 0);
    char buffer[4];
    hw.ReopenDevice();
    QCOMPARE(hw.ReadMemory(buffer, 4, 0, MemoryEeprom0), -1);
    hw.CloseDeviceHandle();
    QCOMPARE(int(hw.GetState()), 3);
}

void tst_hwdevice::mountDrive()
{
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0));
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    chip->SetTraceEnabled(true);
    for (quint32 id = 0; id < 5; ++id)
        QVERIFY(hw.MountDrive(id));
    // An id beyond the slots would be sent as another command code.
    QVERIFY(!hw.MountDrive(5));
    QVERIFY(!hw.MountDrive(8));
    const QList<SimTraceEntry> trace = chip->GetTrace();
    QCOMPARE(trace.size(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(int(trace[i].Command), 8 + i);
        QCOMPARE(int(trace[i].Length), 512);
    }
    const SimBoxState st = fx.State(0);
    for (const SimDrive& d : st.Drives)
        QCOMPARE(d.uiMountCount, 1u);
}

void tst_hwdevice::concurrentSequencesShareHandle()
{
    // Two threads bracket their sequences with their own open and close of
    // the handle; one thread closing must not cut the other's sequence off.
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0));
    std::atomic<bool> failed{false};
    auto work = [&]() {
        char buffer[64];
        for (int i = 0; i < 40 && !failed; ++i) {
            hw.ReopenDevice();
            if (hw.ReadMemory(buffer, 64, 0x100, MemoryEeprom1) != 64)
                failed = true;
            hw.CloseDeviceHandle();
        }
    };
    QVERIFY(BoxFixture::RunTogether(work, work, 60000));
    QVERIFY(!failed);
    QCOMPARE(int(hw.GetState()), 2);
}

void tst_hwdevice::blockSectorMapping()
{
    // The command travels in the whole sector that holds the probed byte
    // offset: 0x241FF is the last byte of sector 288.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("disk"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300 * 512, '\0'));
    }
    std::unique_ptr<RawDeviceBackend> disk = RawBlockDevice::Open(path, false);
    QVERIFY(disk);
    QByteArray sector(512, '\0');
    for (int i = 0; i < 512; ++i)
        sector[i] = char(i ^ 0x5A);
    QCOMPARE(disk->Seek(0x241FF), qint64(0x241FF));
    QCOMPARE(disk->Write(sector.constData(), 512), 512);
    QByteArray back(512, '\0');
    QCOMPARE(disk->Seek(0x241FF), qint64(0x241FF));
    QCOMPARE(disk->Read(back.data(), 200), 200);
    QCOMPARE(disk->Read(back.data() + 200, 312), 312);
    QCOMPARE(back, sector);
    // A partial write keeps the rest of the sector.
    QCOMPARE(disk->Seek(0x241FF), qint64(0x241FF));
    QCOMPARE(disk->Write("\xFF\xFF", 2), 2);
    disk.reset();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    sector[0] = char(0xFF);
    sector[1] = char(0xFF);
    QCOMPARE(all.mid(288 * 512, 512), sector);
    QCOMPARE(all.mid(287 * 512, 512), QByteArray(512, '\0'));
}

QTEST_GUILESS_MAIN(tst_hwdevice)
#include "tst_hwdevice.moc"
