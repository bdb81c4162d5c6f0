// Reading and writing boxes against the simulated chip: configurations of
// every kind, environment, versions, serial numbers, firmware, rebuild
// copies and the rebuild queue, damaged tables, and the
// number of exchanges a box reading costs.
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <memory>

#include "BoxFixture.h"
#include "ChipMemoryMap.h"
#include "CopyStatus.h"
#include "HardwareInterface.h"
#include "MapTable.h"
#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxModelFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "SimCodec.h"

namespace {

// The size of SmallMirror's volumes, in sectors.
constexpr quint64 kSmallMirror = 4ull << 20;

// Resets the modified flag before writing, so every box is written with the flag in the same
// state. The returned text is used to compare two boxes whole.
QString XmlOf(OxBox& rBox)
{
    rBox.SetModified(false);
    QString text;
    QTextStream stream(&text);
    rBox.WriteXML(stream);
    stream.flush();
    return text;
}

// Takes ownership of the box that GetBoxInfo returns. The result is null when the reading failed,
// and the tests' QVERIFY(box) checks depend on that.
std::unique_ptr<OxBox> Read(HardwareInterface& rHw)
{
    return std::unique_ptr<OxBox>(rHw.GetBoxInfo());
}

// Makes box 0 with the box tool's options, opens it and reads it; null when
// any step fails.
std::unique_ptr<OxBox> OpenBox(BoxFixture& rFx, HardwareInterface& rHw, const QStringList& rOptions)
{
    if (!rFx.CreateAndOpen(rHw, 0, rOptions))
        return nullptr;
    return Read(rHw);
}

// The live map entries the chip holds now.
QList<SimMapEntry> LiveMap(BoxFixture& rFx)
{
    // Decodes the live map from the chip's data memory. The EEPROM copies are compared against
    // these same bytes elsewhere.
    const SimBoxState st = rFx.State(0);
    return SimCodec::DecodeMapTable(st.Data.mid(Sim::kDataLiveMap, Sim::kMapTableSize));
}

// Commands in the trace that change the chip: memory writes, mounts, map
// applications and copy control.
int ChangingCommands(SimChip& rChip)
{
    // Memory reads, environment queries and copy-status queries are left out, so a count of zero
    // means the step changed nothing on the chip.
    int n = 0;
    for (const SimTraceEntry& e : rChip.GetTrace())
        if (e.eWhat == SimTraceEntry::CommandWrite && e.uiCommand != Sim::kCmdReadMemory
            && e.uiCommand != Sim::kCmdEnvironment && e.uiCommand != Sim::kCmdCopyStatus)
            ++n;
    return n;
}

int CommandCount(SimChip& rChip)
{
    // Counts only command writes, not the other entries of the trace. A steady reading that sends
    // 20 commands leaves 40 trace entries.
    int n = 0;
    for (const SimTraceEntry& e : rChip.GetTrace())
        if (e.eWhat == SimTraceEntry::CommandWrite)
            ++n;
    return n;
}

} // namespace

// Each test builds its own simulated box through BoxFixture and reaches it through a
// HardwareInterface opened on box 0. The chip's trace, when enabled, counts the commands that one
// step sent.
class TestBoxIo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void drivesOfAReading();
    void configurationRoundTrip_data();
    void configurationRoundTrip();
    void mapTableOfSafeVolume();
    void writeMapTableKeepsStoredCopiesInStep();
    void environmentTemperature_data();
    void environmentTemperature();
    void fanFilter();
    void environmentAskedEveryNthReading_data();
    void environmentAskedEveryNthReading();
    void readingsFromTwoThreads();
    void versions();
    void serialGeneration_data();
    void serialGeneration();
    void serialNotMadeAfterFailedRead();
    void revisionTexts_data();
    void revisionTexts();
    void firmwareDownload_data();
    void firmwareDownload();
    void firmwareBankRefused();
    void firmwareWriteFailure();
    void rebuildProgressAndOutcomes_data();
    void rebuildProgressAndOutcomes();
    void rebuildResume_data();
    void rebuildResume();
    void cancelCopy();
    void cancelWaitIsBounded();
    void copyIdNamesThePartialVolumeOfTheDestination();
    void rebuildQueue();
    void boxReadings_data();
    void boxReadings();
    void ioErrorGivesNoBox_data();
    void ioErrorGivesNoBox();
    void copyStartSaysWhy_data();
    void copyStartSaysWhy();
    void unpluggedBypassDriveKeepsStoredEnd();
    void tooManyHotSparesRefused();
    void steadyReadExchangeCount();
    void copyControlNeverMixesWithMemoryWrites();

private:
    // A SAFE volume over slots 0 and 1, written and read back.
    std::unique_ptr<OxBox> SafeBox(BoxFixture& rFx, HardwareInterface& rHw);
    // Three drives of 10G: a small SAFE volume at the start of slots 0 and
    // 1 and, with bBig, a BIG one of the same size on slot 2; written and
    // read back.
    std::unique_ptr<OxBox> SmallMirror(BoxFixture& rFx, HardwareInterface& rHw, bool bBig);
    // Box 0 with the tables a row of boxReadings names.
    bool PrepareReading(BoxFixture& rFx, const QString& rSetup);
};

void TestBoxIo::drivesOfAReading()
{
    // Slots 0 and 2 plugged in (presence byte 0x05); slot 0 a 48-bit drive
    // of an odd size, slot 2 one that reports only the 28-bit count.
    BoxFixture fx;
    // In the drives option, '-' leaves a slot empty, so only slots 0 and 2 hold drives.
    QVERIFY(fx.Create(0, {"--drives", "500107862,-,20G,-,-"}));
    QVERIFY(fx.Edit(0, [](SimBoxState& st) { st.aDrives[2].bLba48 = false; }));
    HardwareInterface hw;
    QVERIFY(hw.Open(0, false));
    std::unique_ptr<OxBox> box = Read(hw);
    QVERIFY(box);
    const SimBoxState st = fx.State(0);
    // A reading always lists five slots, whether or not a drive is plugged in.
    QCOMPARE(box->GetNumDrives(), 5u);
    QCOMPARE(box->GetDrive(0)->GetActualCapacity(), 500107862ull);
    // GetCapacity rounds down to a whole multiple of 2^21 sectors: 500107862 / 2097152 is 238.47,
    // and 238 × 2097152 = 499122176.
    QCOMPARE(box->GetDrive(0)->GetCapacity(), 499122176ull);
    // 20 << 21 = 41943040 sectors fits in 28 bits (below 268435456), so the drive that reports
    // only the 28-bit count still reads at its full size.
    QCOMPARE(box->GetDrive(2)->GetActualCapacity(), 20ull << 21);
    for (int slot : {0, 2}) {
        OxPhysDrive* pDrive = box->GetDrive(slot);
        QVERIFY(pDrive->IsPluggedIn() && pDrive->IsReadyForAction());
        QCOMPARE(pDrive->GetSerialNumber(), st.aDrives[slot].Serial);
        QCOMPARE(pDrive->GetModelName(), st.aDrives[slot].Model);
        // Nothing recorded in the drive table yet: the drive's own number.
        QCOMPARE(pDrive->GetExpectedSerialNumber(), st.aDrives[slot].Serial);
    }
    for (int slot : {1, 3, 4}) {
        OxPhysDrive* pDrive = box->GetDrive(slot);
        QVERIFY(!pDrive->IsPluggedIn() && !pDrive->IsReadyForAction());
        QVERIFY(pDrive->GetSerialNumber().isEmpty() && pDrive->GetModelName().isEmpty());
        QCOMPARE(pDrive->GetActualCapacity(), 0ull);
        QCOMPARE(pDrive->GetCapacity(), 0ull);
    }
}

// Each row lays out the listed drives with one of the policy's volume kinds. hotSpares is the
// number of entries the hot-spare table must hold after the write.
void TestBoxIo::configurationRoundTrip_data()
{
    QTest::addColumn<QString>("drives");
    QTest::addColumn<uint>("kind");
    QTest::addColumn<int>("hotSpares");
    QTest::newRow("JBOD") << "100G,50G,200G,300G,10G" << uint(OxPolicy::VolumeJBOD) << 0;
    QTest::newRow("JBOD with an empty slot") << "100G,50G,-,300G,10G" << uint(OxPolicy::VolumeJBOD) << 0;
    QTest::newRow("FAST over 2") << "100G,100G,-,-,-" << uint(OxPolicy::VolumeFast) << 0;
    QTest::newRow("FAST over 4") << "100G,100G,100G,100G,-" << uint(OxPolicy::VolumeFast) << 0;
    QTest::newRow("FAST over 5") << "100G,100G,100G,100G,100G" << uint(OxPolicy::VolumeFast) << 0;
    QTest::newRow("SAFE with a hot spare") << "100G,100G,150G,-,-" << uint(OxPolicy::VolumeSafe) << 1;
    QTest::newRow("BIG") << "100G,50G,-,70G,-" << uint(OxPolicy::VolumeBig) << 0;
    QTest::newRow("SAFE and FAST") << "100G,100G,100G,100G,120G" << uint(OxPolicy::VolumeSafeAndFast) << 1;
    QTest::newRow("SAFE and BIG") << "100G,100G,80G,80G,-" << uint(OxPolicy::VolumeSafeAndBig) << 0;
}

void TestBoxIo::configurationRoundTrip()
{
    QFETCH(QString, drives);
    QFETCH(uint, kind);
    QFETCH(int, hotSpares);
    BoxFixture fx;
    QVERIFY(fx.Create(0, {"--drives", drives, "--serial", "RT000001"}));
    std::unique_ptr<OxBox> written;
    {
        HardwareInterface hw;
        QVERIFY(hw.Open(0, false));
        written = Read(hw);
        QVERIFY(written);
        QCOMPARE(written->GetNumVolumes(), 0u);
        OxPolicy policy;
        QString message;
        QVERIFY2(policy.CreateConfiguration(written.get(), kind, message), qPrintable(message));
        QVERIFY(written->GetNumVolumes() > 0);
        // Written with false, which is followed by one reset of the chip rather than the live
        // apply that a write with true gives.
        QVERIFY(hw.WriteConfiguration(written.get(), false));
    }
    const SimBoxState st = fx.State(0);
    QCOMPARE(st.uiResetCount, 1u);
    QList<SimHotSpare> spares;
    SimCodec::DecodeHotSpares(st.Eeprom0.mid(Sim::kEepromHotSpare, Sim::kHotSpareSize), spares);
    QCOMPARE(int(spares.size()), hotSpares);

    // A new object, as after a rescan, reads the same box.
    HardwareInterface hw;
    QVERIFY(hw.Open(0, false));
    std::unique_ptr<OxBox> back = Read(hw);
    QVERIFY(back);
    // Both texts are printed in full before the compare, so a difference can be found in the log.
    const QString backXml = XmlOf(*back), writtenXml = XmlOf(*written);
    if (backXml != writtenXml) {
        qWarning("%s", qPrintable(QStringLiteral("written:\n") + writtenXml + QStringLiteral("read back:\n") + backXml));
    }
    QCOMPARE(backXml, writtenXml);

    // Writing what was read gives the same tables again.
    const QByteArray tables = st.Eeprom0.mid(0xF000, 0x1000);
    QVERIFY(hw.WriteConfiguration(back.get(), false));
    QCOMPARE(fx.State(0).Eeprom0.mid(0xF000, 0x1000), tables);
}

std::unique_ptr<OxBox> TestBoxIo::SafeBox(BoxFixture& rFx, HardwareInterface& rHw)
{
    std::unique_ptr<OxBox> box = OpenBox(rFx, rHw, {"--drives", "10G,10G,-,-,-"});
    OxPolicy policy;
    QString message;
    // WriteConfiguration with true writes live. The box is then read back, so callers work on
    // partitions as the chip now holds them.
    if (!box || !policy.CreateConfiguration(box.get(), OxPolicy::VolumeSafe, message)
        || !rHw.WriteConfiguration(box.get(), true))
        return nullptr;
    return Read(rHw);
}

std::unique_ptr<OxBox> TestBoxIo::SmallMirror(BoxFixture& rFx, HardwareInterface& rHw, bool bBig)
{
    std::unique_ptr<OxBox> box = OpenBox(rFx, rHw, {"--drives", "10G,10G,10G,-,-"});
    OxPolicy policy;
    QString message;
    // kSmallMirror is 4 × 2^20 = 4194304 sectors, far below the 10G drives. The per-slot lists put
    // it on slots 0 and 1 for the mirror and on slot 2 for BIG.
    const quint64 size = kSmallMirror;
    if (!box || !policy.CreateSafeVolume(*box, message, {size, size, 0, 0, 0}, -1, -1)
        || (bBig && !policy.CreateBigVolume(*box, message, {0, 0, size, 0, 0}, -1))
        || !rHw.WriteConfiguration(box.get(), true))
        return nullptr;
    return Read(rHw);
}

void TestBoxIo::mapTableOfSafeVolume()
{
    BoxFixture fx;
    HardwareInterface hw;
    std::unique_ptr<OxBox> box = SafeBox(fx, hw);
    QVERIFY(box);
    const QList<SimMapEntry> map = LiveMap(fx);
    QVERIFY(map[0].bValid);
    QVERIFY(!map[0].bBypassed);
    // Raid type 1 for the mirror. Drive-id places with no drive hold 15, as the unused entries
    // below also show.
    QCOMPARE(map[0].iRaidType, 1);
    QCOMPARE(map[0].iUtilization, 12);
    QCOMPARE(map[0].aDriveId[0], 0);
    QCOMPARE(map[0].aDriveId[1], 1);
    QCOMPARE(map[0].aDriveId[2], 15);
    QCOMPARE(map[0].aDriveId[3], 15);
    // All 31 other entries of the 32 must be empty: not valid, second word 0 and first drive id
    // 15.
    for (int i = 1; i < 32; ++i) {
        QVERIFY(!map[i].bValid);
        QCOMPARE(map[i].aWords[1], 0u);
        QCOMPARE(map[i].aDriveId[0], 15);
    }
    // Written live: applied, not reset; the drive table records both drives.
    const SimBoxState st = fx.State(0);
    QCOMPARE(st.uiApplyCount, 1u);
    QCOMPARE(st.uiResetCount, 0u);
    const QByteArray info = st.Eeprom0.mid(Sim::kEepromDriveInfo, Sim::kDriveInfoSize);
    QCOMPARE(SimCodec::DecodeDriveInfo(info, 0).Serial, st.aDrives[0].Serial);
    QVERIFY(SimCodec::DecodeDriveInfo(info, 1).bChecksumOk);
    // Slot 2 holds no drive, so its drive-info record stays empty.
    QVERIFY(SimCodec::DecodeDriveInfo(info, 2).bEmpty);
    QCOMPARE(box->GetDrive(1)->GetExpectedSerialNumber(), st.aDrives[1].Serial);
}

void TestBoxIo::writeMapTableKeepsStoredCopiesInStep()
{
    BoxFixture fx;
    HardwareInterface hw;
    std::unique_ptr<OxBox> box = SafeBox(fx, hw);
    QVERIFY(box);
    OxPhysPartition* pBroken = box->GetDrive(1)->GetPartitionAt(0);
    // Model status 2 is written as code 3 in the map's partition status.
    // rebuildProgressAndOutcomes pairs the two the same way.
    pBroken->SetStatus(2);
    QVERIFY(hw.WriteMapTable(box.get()));
    const SimBoxState st = fx.State(0);
    const QByteArray live = st.Data.mid(Sim::kDataLiveMap, Sim::kMapTableSize);
    // After a map-only write, both EEPROM copies must equal the live map.
    QCOMPARE(st.Eeprom0.mid(Sim::kEepromMapCopy1, Sim::kMapTableSize), live);
    QCOMPARE(st.Eeprom0.mid(Sim::kEepromMapCopy2, Sim::kMapTableSize), live);
    QCOMPARE(SimCodec::DecodeMapTable(live)[0].aPartitionStatus[1], 3);
    QCOMPARE(st.uiApplyCount, 1u);   // only the earlier configuration write
    // An empty box cannot be laid out, and nothing is written.
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    chip->SetTraceEnabled(true);
    // A default OxBox has no drives, so neither write can lay it out, and a null box is refused
    // too. The zero command count shows that each refusal comes before any exchange.
    OxBox empty;
    QVERIFY(!hw.WriteConfiguration(&empty, false));
    QVERIFY(!hw.WriteMapTable(&empty));
    QVERIFY(!hw.WriteConfiguration(nullptr, true));
    QCOMPARE(CommandCount(*chip), 0);
}

void TestBoxIo::environmentTemperature_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("degrees");
    // The chip's raw signed byte paired with the degrees that are expected from it. The second row
    // is the byte 200, which reads as -56 when taken as a qint8.
    QTest::newRow("60") << 60 << 51;
    QTest::newRow("200 (signed -56)") << -56 << -47;
    QTest::newRow("20") << 20 << 17;
    QTest::newRow("-1") << -1 << 0;
}

void TestBoxIo::environmentTemperature()
{
    QFETCH(int, raw);
    QFETCH(int, degrees);
    BoxFixture fx;
    QVERIFY(fx.Create(0));
    QVERIFY(fx.Edit(0, [&](SimBoxState& st) { st.iTemperatureRaw = qint8(raw); }));
    HardwareInterface hw;
    QVERIFY(hw.Open(0, false));
    bool sys = false, ps = false;
    // t starts at a value no row expects, so a call that left it unset fails the compare.
    int t = 12345;
    QVERIFY(hw.ReadEnvironment(sys, ps, t));
    QCOMPARE(t, degrees);
    std::unique_ptr<OxBox> box = Read(hw);
    // The box reading and the interface's stored value must give the same degrees as
    // ReadEnvironment.
    QCOMPARE(box->GetTemperature(), degrees);
    QCOMPARE(hw.GetTemperature(), degrees);
}

void TestBoxIo::fanFilter()
{
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0));
    // Sets both fan readings and whether the environment reply is valid, asks the environment
    // once, and returns whether the reply was taken.
    auto read = [&](quint8 system, quint8 supply, bool bValid, bool& rSys, bool& rPs) {
        fx.Edit(0, [&](SimBoxState& st) {
            st.uiSystemFan = system;
            st.uiSupplyFan = supply;
            st.Faults.bBadEnvironment = !bValid;
        });
        int t = 0;
        return hw.ReadEnvironment(rSys, rPs, t);
    };
    bool sys = false, ps = false;
    // Readings of 226 and 170 count as bad, yet both flags stay OK through the first three of
    // them.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(read(226, 170, true, sys, ps));
        QVERIFY(sys && ps);
    }
    // An invalid reply is ignored: it does not count as a bad reading.
    QVERIFY(!read(226, 170, false, sys, ps));
    QVERIFY(sys && ps);
    QVERIFY(read(226, 170, true, sys, ps));
    QVERIFY(sys && ps);           // fourth bad reading
    QVERIFY(read(226, 170, true, sys, ps));
    QVERIFY(!sys && !ps);         // fifth
    // 225 and 169 turn both flags OK and restart the count, so the following 226 leaves the system
    // fan OK.
    QVERIFY(read(225, 169, true, sys, ps));
    QVERIFY(sys && ps);
    QVERIFY(read(226, 100, true, sys, ps));
    QVERIFY(sys && ps);           // the count started again
}

void TestBoxIo::environmentAskedEveryNthReading_data()
{
    // 0 leaves the interval as it is.
    QTest::addColumn<quint32>("interval");
    // For seven readings in a row, asked lists how many environment commands each reading sent.
    // With the default, the first reading asks, the next five come from the cache and the seventh
    // asks again.
    QTest::addColumn<QList<int>>("asked");
    QTest::newRow("every sixth unless set") << 0u << QList<int>{1, 0, 0, 0, 0, 0, 1};
    QTest::newRow("every reading") << 1u << QList<int>{1, 1, 1, 1, 1, 1, 1};
    QTest::newRow("every third") << 3u << QList<int>{1, 0, 0, 1, 0, 0, 1};
}

void TestBoxIo::environmentAskedEveryNthReading()
{
    QFETCH(quint32, interval);
    QFETCH(QList<int>, asked);
    // The interval is the process's; the other tests read with the default.
    const quint32 previous = HardwareInterface::GetEnvironmentInterval();
    QCOMPARE(previous, HardwareInterface::kDefaultEnvironmentInterval);
    // The scope guard restores the interval even when a failed QVERIFY returns early.
    const auto restore = qScopeGuard([previous] { HardwareInterface::SetEnvironmentInterval(previous); });
    if (interval != 0)
        HardwareInterface::SetEnvironmentInterval(interval);
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0));
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    chip->SetTraceEnabled(true);
    QList<int> seen;
    for (int call = 1; call <= 7; ++call) {
        // The trace is cleared before each reading, so each count belongs to that reading alone.
        chip->ClearTrace();
        QVERIFY(Read(hw));
        seen.append(chip->CountCommands(Sim::kCmdEnvironment));
    }
    QCOMPARE(seen, asked);
}

void TestBoxIo::readingsFromTwoThreads()
{
    // The daemon's two threads read the same box through one object, and
    // the monitor stores what it last reported; every reading is whole and
    // the same, and the environment is still asked only now and then.
    BoxFixture fx;
    std::unique_ptr<OxBox> first;
    {
        HardwareInterface writer;
        // Written through another interface that is destroyed before hw opens, so afterwards only
        // the readers' object talks to the chip.
        first = SafeBox(fx, writer);
    }
    QVERIFY(first);
    const QString expected = XmlOf(*first);
    HardwareInterface hw;
    QVERIFY(hw.Open(0, false));
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    chip->SetTraceEnabled(true);
    constexpr int kReadings = 40;
    std::atomic<int> failures{0};
    auto reader = [&](bool bMonitor) {
        for (int i = 0; i < kReadings; ++i) {
            std::unique_ptr<OxBox> box(hw.GetBoxInfo());
            if (!box || XmlOf(*box) != expected) {
                ++failures;
                continue;
            }
            if (bMonitor) {
                // Only the monitor thread stores what it read, so the reads and the stores of the
                // stored values run side by side.
                hw.SetTemperature(box->GetTemperature());
                hw.SetSystemFanSpeedOK(box->IsSystemFanSpeedOK());
                hw.SetPowerSupplyFanSpeedOK(box->IsPowerSupplyFanSpeedOK());
            }
        }
    };
    QVERIFY(BoxFixture::RunTogether([&] { reader(true); }, [&] { reader(false); }));
    QCOMPARE(failures.load(), 0);
    QCOMPARE(int(hw.GetState()), 2);
    // Each asking reading grants at most five cached ones (a lost count
    // would grant more); two readings may ask at the same moment, so at
    // most half of them ask.
    const int asked = chip->CountCommands(Sim::kCmdEnvironment);
    // With 80 readings and at most five cached readings granted per asking one, at least (2 × 40 +
    // 5) / 6 = 14 readings ask, and at most 40 do.
    QVERIFY2(asked >= (2 * kReadings + 5) / 6 && asked <= kReadings, qPrintable(QString::number(asked)));
    QCOMPARE(chip->GetMixedCount(), 0u);
}

void TestBoxIo::versions()
{
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0, {"--firmware0", "103.10", "--firmware1", "2.0"}));
    QCOMPARE(hw.GetMicrocodeVersion(0), QStringLiteral("103.10"));
    QCOMPARE(hw.GetMicrocodeVersion(1), QStringLiteral("2.0"));
    // There is no bank 2, so its version is an empty string.
    QCOMPARE(hw.GetMicrocodeVersion(2), QString());
    // Served from the cache afterwards.
    QVERIFY(fx.Edit(0, [](SimBoxState& st) { st.SetFirmwareVersion(0, 9, 9); }));
    QCOMPARE(hw.GetMicrocodeVersion(0), QStringLiteral("103.10"));
    // A version that cannot be read is "unknown", and not kept.
    HardwareInterface other;
    QVERIFY(other.Open(0, false));
    // io-error 1 fails the first transfer of the other interface, so its version reading gives
    // "unknown". SetState(DeviceOpen) clears the failure, and the next call reads 2.0, which shows
    // that "unknown" was not cached.
    QCOMPARE(fx.Tool({"fault", fx.Path(0), "io-error", "1"}), 0);
    QCOMPARE(other.GetMicrocodeVersion(1), QStringLiteral("unknown"));
    other.SetState(DeviceOpen);
    QCOMPARE(other.GetMicrocodeVersion(1), QStringLiteral("2.0"));
}

void TestBoxIo::serialGeneration_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("blank") << "";
    QTest::newRow("41") << "41";
}

void TestBoxIo::serialGeneration()
{
    QFETCH(QString, stored);
    BoxFixture fx;
    QVERIFY(fx.Create(0, {"--serial", stored}));
    QString made;
    {
        HardwareInterface hw;
        QVERIFY(hw.Open(0, false));
        made = hw.GetSerialNumber();
    }
    // Both the blank stored number and 41 are replaced by a new one: not empty, not 41, at most
    // eight characters, all digits.
    QVERIFY(!made.isEmpty() && made != "41");
    QVERIFY(made.size() <= 8);
    bool digits = false;
    made.toULongLong(&digits);
    QVERIFY(digits);
    // The new number is stored on the chip, where the fixture reads it back.
    QCOMPARE(fx.State(0).SerialNumber(), made);
    // The next reading, also by a new object, returns it unchanged.
    HardwareInterface hw;
    QVERIFY(hw.Open(0, false));
    std::unique_ptr<OxBox> box = Read(hw);
    QCOMPARE(box->GetSerialNumber(), made);
}

void TestBoxIo::serialNotMadeAfterFailedRead()
{
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0, {"--serial", "41"}));
    // io-error 2 fails the second transfer. GetSerialNumber then returns empty, leaves the device
    // in state 3 and stores no new number, so 41 remains.
    QCOMPARE(fx.Tool({"fault", fx.Path(0), "io-error", "2"}), 0);
    QCOMPARE(hw.GetSerialNumber(), QString());
    QCOMPARE(int(hw.GetState()), 3);
    QCOMPARE(fx.State(0).SerialNumber(), QStringLiteral("41"));
}

void TestBoxIo::revisionTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "Orvane rev 0.0";
    QTest::newRow("15") << 15 << "Orvane rev 0.1/0.2";
    QTest::newRow("23") << 23 << "Orvane rev 1.0 (Cantra)";
    QTest::newRow("31") << 31 << "Orvane rev 1.0 (Quenvar)";
    QTest::newRow("16") << 16 << "???";
}

void TestBoxIo::revisionTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0, {"--revision", QString::number(code)}));
    std::unique_ptr<OxBox> box = Read(hw);
    QCOMPARE(box->GetICRevisionNum(), text);
}

void TestBoxIo::firmwareDownload_data()
{
    QTest::addColumn<uint>("bank");
    QTest::newRow("bank 0") << 0u;
    QTest::newRow("bank 1") << 1u;
}

void TestBoxIo::firmwareDownload()
{
    QFETCH(uint, bank);
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0));
    QVERIFY(!hw.GetMicrocodeVersion(bank).isEmpty());
    // A 64 KiB image of varied bytes, so any swap or shift of them shows in the compares.
    QByteArray image(0x10000, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 13) ^ (i >> 8));
    // The four trailer bytes at 0xFFF8 make bank 0 or 1 report 103.10 after the download.
    image.replace(0xFFF8, 4, QByteArray::fromHex("01030010"));
    const QByteArray original = image;
    const SimBoxState before = fx.State(0);

    QVERIFY(hw.DownloadMicrocode(image.data(), bank));
    // DownloadMicrocode must leave the caller's buffer as it was.
    QCOMPARE(image, original);
    QCOMPARE(hw.GetMicrocodeVersion(bank), QStringLiteral("103.10"));
    const SimBoxState after = fx.State(0);
    const QByteArray& eeprom = bank == 0 ? after.Eeprom0 : after.Eeprom1;
    // Only the first 0xE000 bytes land as the image, with each pair of bytes swapped: bytes 0x12
    // 0x34 are stored as 0x34 0x12.
    QByteArray swapped = original.left(0xE000);
    for (int i = 0; i + 1 < swapped.size(); i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    QCOMPARE(eeprom.left(0xE000), swapped);
    // The chip's tables between the image and the trailer stay in place.
    QCOMPARE(eeprom.mid(0xE000, 0x1FF8), (bank == 0 ? before.Eeprom0 : before.Eeprom1).mid(0xE000, 0x1FF8));
    // The download ends with exactly one reset.
    QCOMPARE(after.uiResetCount, before.uiResetCount + 1);
}

void TestBoxIo::firmwareBankRefused()
{
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0));
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    chip->SetTraceEnabled(true);
    QByteArray image(0x10000, 'x');
    // Bank 2 is refused before any exchange, so the trace stays empty.
    QVERIFY(!hw.DownloadMicrocode(image.data(), 2));
    QVERIFY(chip->GetTrace().isEmpty());
}

void TestBoxIo::firmwareWriteFailure()
{
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0));
    QCOMPARE(hw.GetMicrocodeVersion(1), QStringLiteral("1.10"));
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    chip->SetTraceEnabled(true);
    // io-error 3 fails the third transfer of the download.
    QCOMPARE(fx.Tool({"fault", fx.Path(0), "io-error", "3"}), 0);
    QByteArray image(0x10000, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i);
    const QByteArray original = image;
    QVERIFY(!hw.DownloadMicrocode(image.data(), 1));
    QCOMPARE(image, original);
    // The failure left the device failed, so the retries made no I/O, and
    // no reset followed.
    QCOMPARE(chip->GetTrace().size(), 3);
    QCOMPARE(fx.State(0).uiResetCount, 0u);
    hw.SetState(DeviceOpen);
    // After the failure is cleared, bank 1 still reports 1.10, so the failed download did not
    // replace its version.
    QCOMPARE(hw.GetMicrocodeVersion(1), QStringLiteral("1.10"));
}

void TestBoxIo::rebuildProgressAndOutcomes_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("status");         // RebuildStatus kept
    QTest::addColumn<int>("partition");      // status of the rebuilt partition
    QTest::addColumn<int>("mapCode");        // its code in the live map
    // A copy still running keeps model status 1 and map code 1, and a completed one has both at 0.
    // Every failed ending leaves model 2 and map 3, and the failures differ only in the status
    // that is kept.
    QTest::newRow("still copying") << "remaining 1000" << 1 << 1 << 1;
    QTest::newRow("completed") << "finish" << 4 << 0 << 0;
    QTest::newRow("stopped") << "stop" << 2 << 2 << 3;
    QTest::newRow("EEPROM error") << "eeprom-error" << 5 << 2 << 3;
    QTest::newRow("source drive error") << "fail-source" << 6 << 2 << 3;
    QTest::newRow("destination drive error") << "fail-destination" << 6 << 2 << 3;
    QTest::newRow("destination unplugged") << "unplug" << 7 << 2 << 3;
    QTest::newRow("cancelled") << "cancel" << 3 << 2 << 3;
}

void TestBoxIo::rebuildProgressAndOutcomes()
{
    QFETCH(QString, action);
    QFETCH(int, status);
    QFETCH(int, partition);
    QFETCH(int, mapCode);
    BoxFixture fx;
    HardwareInterface hw;
    std::unique_ptr<OxBox> box = SafeBox(fx, hw);
    QVERIFY(box);
    OxPhysPartition* pSource = box->GetDrive(0)->GetPartitionAt(0);
    OxPhysPartition* pTarget = box->GetDrive(1)->GetPartitionAt(0);
    // Status 1 marks the destination as rebuilding, and the map write records this before the copy
    // starts.
    pTarget->SetStatus(1);
    QVERIFY(hw.WriteMapTable(box.get()));
    QVERIFY(hw.CopyPartition(pSource, pTarget, false));
    // The command id is the destination drive id × 32 plus the index of its partial volume: 1 × 32
    // + 0 = 32, the same id the chip received.
    QCOMPARE(int(box->GetCommandID()), 1 * 32 + 0);
    SimBoxState st = fx.State(0);
    QCOMPARE(int(st.Copy.uiStatus), 1);
    QCOMPARE(st.Copy.uiRequested, pSource->GetSize());
    QCOMPARE(st.Copy.iSourceDrive, 0);
    QCOMPARE(st.Copy.aDestDrive[0], 1);
    QCOMPARE(int(st.Copy.uiCommandID), 32);

    if (action == "cancel")
        QVERIFY(hw.CancelCopy());
    else if (action == "unplug")
        QCOMPARE(fx.Tool({"unplug", fx.Path(0), "1"}), 0);
    else
        QCOMPARE(fx.Tool(QStringList{"copy", fx.Path(0)} + action.split(' ')), 0);

    // The reading carries the outcome but writes nothing.
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    chip->SetTraceEnabled(true);
    std::unique_ptr<OxBox> after = Read(hw);
    QVERIFY(after);
    QCOMPARE(ChangingCommands(*chip), 0);
    // The map still shows 1 because the reading only reports the outcome and stores nothing.
    QCOMPARE(LiveMap(fx)[0].aPartitionStatus[1], 1);
    QCOMPARE(int(hw.GetRebuildStatus()), status);
    OxPhysPartition* pRebuilt = after->GetDrive(1)->FindPartition(pTarget->GetStartLBA());
    QVERIFY(pRebuilt);
    QCOMPARE(pRebuilt->GetStatus(), partition);
    if (action.startsWith("remaining")) {
        // With 1000 sectors left, the progress is 100 − 1000 × 100 / size percent of the source
        // partition.
        const double expected = 100.0 - 1000.0 * 100.0 / double(pSource->GetSize());
        QCOMPARE(pRebuilt->GetRebuildProgress(), expected);
    }

    // Storing the outcome is the caller's explicit step; a copy still
    // running has nothing to store.
    QCOMPARE(hw.IsRebuildOutcomePending(), mapCode != 1);
    QVERIFY(hw.StoreRebuildOutcome(after.get()));
    QCOMPARE(LiveMap(fx)[0].aPartitionStatus[1], mapCode);
    QVERIFY(!hw.IsRebuildOutcomePending());
    const SimBoxState stored = fx.State(0);
    QCOMPARE(stored.Eeprom0.mid(Sim::kEepromMapCopy1, Sim::kMapTableSize),
             stored.Data.mid(Sim::kDataLiveMap, Sim::kMapTableSize));
    // Once stored, the next reading finds nothing rebuilding and nothing to
    // store; a second store writes nothing.
    if (mapCode != 1) {
        std::unique_ptr<OxBox> later = Read(hw);
        QVERIFY(later);
        QVERIFY(!later->GetRebuildingPartition());
        QVERIFY(!hw.IsRebuildOutcomePending());
        chip->ClearTrace();
        QVERIFY(hw.StoreRebuildOutcome(later.get()));
        QCOMPARE(ChangingCommands(*chip), 0);
    }
}

void TestBoxIo::rebuildResume_data()
{
    // A copy resumes only when startNew is false and the destination is still marked rebuilding.
    // Otherwise it starts again from the first sector.
    QTest::addColumn<bool>("startNew");
    QTest::addColumn<bool>("rebuilding");
    QTest::addColumn<bool>("resumed");
    QTest::newRow("resumed") << false << true << true;
    QTest::newRow("start new asked") << true << true << false;
    QTest::newRow("destination not rebuilding") << false << false << false;
}

void TestBoxIo::rebuildResume()
{
    QFETCH(bool, startNew);
    QFETCH(bool, rebuilding);
    QFETCH(bool, resumed);
    BoxFixture fx;
    HardwareInterface hw;
    std::unique_ptr<OxBox> box = SafeBox(fx, hw);
    QVERIFY(box);
    OxPhysPartition* pSource = box->GetDrive(0)->GetPartitionAt(0);
    OxPhysPartition* pTarget = box->GetDrive(1)->GetPartitionAt(0);
    pTarget->SetStatus(1);
    QVERIFY(hw.CopyPartition(pSource, pTarget, false));
    // The copy stops half way (as at a reset); the next attempt resumes it
    // when everything still matches.
    const quint64 size = pSource->GetSize();
    // The tool leaves 1000 sectors to copy and then stops the copy, so the chip keeps its place.
    QCOMPARE(fx.Tool({"copy", fx.Path(0), "remaining", "1000"}), 0);
    QCOMPARE(fx.Tool({"copy", fx.Path(0), "stop"}), 0);
    pTarget->SetStatus(rebuilding ? 1 : 0);
    QVERIFY(hw.CopyPartition(pSource, pTarget, startNew));
    const SimBoxState st = fx.State(0);
    // A resumed copy starts size − 1000 sectors into both partitions and has 1000 sectors left.
    // The requested count is the whole size in both cases.
    const quint64 offset = resumed ? size - 1000 : 0;
    QCOMPARE(st.Copy.uiRequested, size);
    QCOMPARE(st.Copy.uiRemaining, resumed ? quint64(1000) : size);
    QCOMPARE(st.Copy.uiSourceStart, pSource->GetStartLBA() + offset);
    QCOMPARE(st.Copy.aDestStart[0], pTarget->GetStartLBA() + offset);
    QCOMPARE(int(st.Copy.uiStatus), 1);
}

void TestBoxIo::cancelCopy()
{
    BoxFixture fx;
    HardwareInterface hw;
    std::unique_ptr<OxBox> box = SafeBox(fx, hw);
    QVERIFY(box);
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    chip->SetTraceEnabled(true);
    // Nothing to cancel: one status reading, no copy command.
    QVERIFY(hw.CancelCopy());
    QCOMPARE(CommandCount(*chip), 1);
    QCOMPARE(chip->CountCommands(Sim::kCmdCopyStatus), 1);
}

void TestBoxIo::copyIdNamesThePartialVolumeOfTheDestination()
{
    BoxFixture fx;
    HardwareInterface hw;
    std::unique_ptr<OxBox> box = OpenBox(fx, hw, {"--drives", "10G,10G,10G,10G,-"});
    QVERIFY(box);
    OxPolicy policy;
    QString message;
    const quint64 size = kSmallMirror;
    QVERIFY2(policy.CreateSafeAndBigVolume(*box, message, {size, size, size, size, 0}, -1, -1), qPrintable(message));
    QVERIFY(hw.WriteConfiguration(box.get(), true));
    box = Read(hw);
    QVERIFY(box);
    // The destination lies in the volume's second partial volume, so the
    // walk has to go past the first one to name it.
    OxPartialVolume* pSecond = box->GetVolumeAt(0)->GetPartialVolume(1);
    QVERIFY(pSecond);
    OxPhysPartition* pSource = pSecond->GetPartition(0);
    OxPhysPartition* pTarget = pSecond->GetPartition(1);
    QVERIFY(pSource && pTarget);
    pTarget->SetStatus(1);
    QVERIFY(hw.WriteMapTable(box.get()));
    QVERIFY(hw.CopyPartition(pSource, pTarget, false));
    // Second partial volume, so + 1: a destination on drive 3, for example, gives 3 × 32 + 1 = 97.
    const int copyId = pTarget->GetDriveID() * 32 + 1;
    QCOMPARE(int(box->GetCommandID()), copyId);
    QCOMPARE(int(fx.State(0).Copy.uiCommandID), copyId);
    QCOMPARE(fx.State(0).Copy.aDestDrive[0], pTarget->GetDriveID());
}

void TestBoxIo::cancelWaitIsBounded()
{
    BoxFixture fx;
    HardwareInterface hw;
    std::unique_ptr<OxBox> box = SafeBox(fx, hw);
    QVERIFY(box);
    OxPhysPartition* pTarget = box->GetDrive(1)->GetPartitionAt(0);
    pTarget->SetStatus(1);
    QVERIFY(hw.CopyPartition(box->GetDrive(0)->GetPartitionAt(0), pTarget, false));
    // From here the chip ignores cancels until the fault is turned off again.
    QCOMPARE(fx.Tool({"fault", fx.Path(0), "ignore-cancel", "on"}), 0);
    hw.SetCancelWaitLimit(100);
    // The cancel gives up while the chip still copies: a wait without a
    // limit would end only once the chip takes the cancel again.
    std::atomic<bool> bCancelled{true};
    std::unique_ptr<QThread> canceller(QThread::create([&] { bCancelled = hw.CancelCopy(); }));
    canceller->start();
    // bGaveUp records whether the thread ended while the chip still ignored the cancel. The fault
    // is turned off before any QVERIFY, so the thread can always finish and the second wait can
    // return.
    const bool bGaveUp = canceller->wait(GiveUpMs(60000));
    QCOMPARE(fx.Tool({"fault", fx.Path(0), "ignore-cancel", "off"}), 0);
    QVERIFY(canceller->wait(GiveUpMs(60000)));
    QVERIFY2(bGaveUp, "the cancel waited until the chip stopped copying");
    // A cancel that gave up reports false, and the device state stays 2.
    QVERIFY(!bCancelled);
    QCOMPARE(int(hw.GetState()), 2);
}

void TestBoxIo::rebuildQueue()
{
    BoxFixture fx;
    HardwareInterface hw;
    std::unique_ptr<OxBox> box = SmallMirror(fx, hw, true);
    QVERIFY(box);
    OxPhysPartition* pSafe0 = box->GetDrive(0)->GetPartitionAt(0);
    OxPhysPartition* pSafe1 = box->GetDrive(1)->GetPartitionAt(0);
    OxPhysPartition* pBig = box->GetDrive(2)->GetPartitionAt(0);
    QVERIFY(pSafe0 && pSafe1 && pBig);

    // Adding the same partition twice keeps one entry. The queue holds the mirror partner that
    // serves as the copy source, so queueing pSafe1 queues pSafe0.
    QVERIFY(hw.AddToRebuildQueue(pSafe1));
    QVERIFY(hw.AddToRebuildQueue(pSafe1));
    QCOMPARE(hw.GetRebuildQueueCount(), 1u);
    QVERIFY(hw.IsInRebuildQueue(pSafe0));       // the copy source is queued
    QVERIFY(!hw.IsInRebuildQueue(pSafe1));
    // The BIG partition has no mirror partner, so it cannot be queued, and neither can null. The
    // count stays at 1.
    QVERIFY(!hw.AddToRebuildQueue(pBig));       // no mirror partner
    QVERIFY(!hw.AddToRebuildQueue(nullptr));
    QCOMPARE(hw.GetRebuildQueueCount(), 1u);

    // The entry still names the partition in a later reading of the box.
    std::unique_ptr<OxBox> later = Read(hw);
    // The entry is resolved against the partitions of a new box reading, by drive id and start
    // sector. Index 1 lies past the only entry, so it gives null.
    OxPhysPartition* pEntry = hw.GetRebuildQueueEntry(later.get(), 0);
    QVERIFY(pEntry);
    QCOMPARE(pEntry->GetDriveID(), 0);
    QCOMPARE(pEntry->GetStartLBA(), pSafe0->GetStartLBA());
    QVERIFY(!hw.GetRebuildQueueEntry(later.get(), 1));

    // Removing pSafe1 finds no entry equal to it and still succeeds. Only removal from an empty
    // queue fails.
    QVERIFY(hw.RemoveFromRebuildQueue(pSafe1));   // matches nothing
    QCOMPARE(hw.GetRebuildQueueCount(), 1u);
    QVERIFY(hw.RemoveFromRebuildQueue(pSafe0));
    QCOMPARE(hw.GetRebuildQueueCount(), 0u);
    QVERIFY(!hw.RemoveFromRebuildQueue(pSafe0));  // empty queue
    QVERIFY(hw.AddToRebuildQueue(pSafe0));
    hw.ClearRebuildQueue();
    QCOMPARE(hw.GetRebuildQueueCount(), 0u);
}

void TestBoxIo::boxReadings_data()
{
    // What a reading makes of the tables a box may hold. The box stays
    // readable whenever its map table can be placed in the model; entries
    // that cannot be used are skipped. Only a map entry that names no slot
    // or ends before it starts fails the reading. No reading writes.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("volumes");
    QTest::addColumn<int>("hotSpares");   // volumes read with a hot-spare drive
    QTest::newRow("smaller replacement drive") << "replacement" << true << 1 << 0;
    QTest::newRow("hot-spare entry of drive id 5") << "spare-id" << true << 1 << 0;
    QTest::newRow("hot-spare entry of no drive") << "spare-none" << true << 1 << 0;
    QTest::newRow("hot-spare entry for a volume the map does not hold") << "spare-volume" << true << 1 << 0;
    // Only the interrupted write leaves a volume with a hot-spare drive after the reading.
    QTest::newRow("configuration write stopped before the hot-spare table") << "interrupted" << true << 1 << 1;
    QTest::newRow("drive id of no slot") << "drive-id" << false << 0 << 0;
    QTest::newRow("bypass of no slot") << "bypass-id" << false << 0 << 0;
    QTest::newRow("end before start") << "end-before-start" << false << 0 << 0;
}

bool TestBoxIo::PrepareReading(BoxFixture& rFx, const QString& rSetup)
{
    HardwareInterface hw;
    if (rSetup == "interrupted") {
        // Two mirrors protected by the third drive; the second is deleted and
        // the write of that layout stops at the hot-spare table, leaving an
        // entry for the deleted volume.
        std::unique_ptr<OxBox> box = OpenBox(rFx, hw, {"--drives", "10G,10G,10G,-,-"});
        OxPolicy policy;
        QString message;
        // Each mirror has 2 × 2^20 sectors on slots 0 and 1, and the argument 2 names slot 2 as
        // the hot spare.
        const quint64 size = 2ull << 20;
        if (!box || !policy.CreateSafeVolume(*box, message, {size, size, 0, 0, 0}, 2, -1)
            || !policy.CreateSafeVolume(*box, message, {size, size, 0, 0, 0}, 2, -1)
            || !hw.WriteConfiguration(box.get(), true))
            return false;
        box = Read(hw);
        // Volume 1 is the second mirror, the one to delete.
        std::unique_ptr<OxLogicalVolume> removed(box ? box->GetVolume(1) : nullptr);
        if (!removed || !policy.DeleteLogicalVolume(box.get(), removed.get(), message, false))
            return false;
        // Live map 4 pieces, stored copies 4 + 4; the hot-spare table is the
        // 13th transfer.
        if (rFx.Tool({"fault", rFx.Path(0), "io-error", "13"}) != 0 || hw.WriteConfiguration(box.get(), true))
            return false;
        // The failed write must leave the live map without the second entry while the hot-spare
        // table still holds two entries, one of them for the deleted volume.
        const SimBoxState st = rFx.State(0);
        QList<SimHotSpare> spares;
        SimCodec::DecodeHotSpares(st.Eeprom0.mid(Sim::kEepromHotSpare, Sim::kHotSpareSize), spares);
        return LiveMap(rFx)[1].bValid == false && spares.size() == 2;
    }
    // Every other setup starts from the written SAFE box over slots 0 and 1.
    if (!SafeBox(rFx, hw))
        return false;
    if (rSetup == "replacement")
        return rFx.Tool({"replace", rFx.Path(0), "1", "5G"}) == 0;
    return rFx.Edit(0, [&](SimBoxState& st) {
        // Points at the first live map entry. Each setup then writes raw words there, or a raw
        // entry into the hot-spare table, directly into the chip's memory.
        uchar* e = reinterpret_cast<uchar*>(st.Data.data()) + Sim::kDataLiveMap;
        if (rSetup == "drive-id")
            SimCodec::PutChipWord(e + 12, 7u << 28);
        else if (rSetup == "bypass-id")
            SimCodec::PutChipWord(e + 32 + 4, 0xC0000001u), SimCodec::PutChipWord(e + 32, 9u << 28);
        else if (rSetup == "end-before-start")
            SimCodec::PutChipWord(e, 5), SimCodec::PutChipWord(e + 4, 0x80000002u);
        else if (rSetup == "spare-id")
            st.Eeprom0.replace(Sim::kEepromHotSpare, 10, QByteArray("abcdefgh\x61\x00", 10));
        else if (rSetup == "spare-none")
            st.Eeprom0.replace(Sim::kEepromHotSpare, 10, QByteArray("abcdefgh\x0F\x00", 10));
        else if (rSetup == "spare-volume")
            st.Eeprom0.replace(Sim::kEepromHotSpare, 10, QByteArray("abcdefgh\x37\x00", 10));
    });
}

void TestBoxIo::boxReadings()
{
    QFETCH(QString, setup);
    QFETCH(bool, readable);
    QFETCH(int, volumes);
    QFETCH(int, hotSpares);
    BoxFixture fx;
    QVERIFY(PrepareReading(fx, setup));
    const SimBoxState before = fx.State(0);

    HardwareInterface hw;
    QVERIFY(hw.Open(0, false));
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    chip->SetTraceEnabled(true);
    std::unique_ptr<OxBox> box = Read(hw);
    // Readable rows give a box and the others give none. The state is 2 either way, not the 3 that
    // an I/O error leaves.
    QCOMPARE(bool(box), readable);
    QCOMPARE(int(hw.GetState()), 2);
    QCOMPARE(ChangingCommands(*chip), 0);
    const SimBoxState after = fx.State(0);
    // No reading changes the EEPROM or the live map, whatever the tables held.
    QCOMPARE(after.Eeprom0, before.Eeprom0);
    QCOMPARE(after.Data.mid(Sim::kDataLiveMap, Sim::kMapTableSize),
             before.Data.mid(Sim::kDataLiveMap, Sim::kMapTableSize));
    if (!readable)
        return;

    QCOMPARE(int(box->GetNumVolumes()), volumes);
    int protectedVolumes = 0;
    for (quint32 i = 0; i < box->GetNumVolumes(); ++i)
        protectedVolumes += box->GetVolumeAt(i)->GetHotSpareDrive() ? 1 : 0;
    QCOMPARE(protectedVolumes, hotSpares);
    OxLogicalVolume* pVolume = box->GetVolumeAt(0);
    QCOMPARE(int(pVolume->GetPartialVolume(0)->GetNumPartitions()), 2);
    if (setup == "replacement") {
        // Read as the map says, larger than the new drive.
        OxPhysDrive* pDrive = box->GetDrive(1);
        // 5G is 5 << 21 = 10485760 sectors. The partition keeps drive 0's size, so it reaches past
        // the end of the new drive.
        QCOMPARE(pDrive->GetActualCapacity(), 5ull << 21);
        QCOMPARE(pDrive->GetPartitionAt(0)->GetSize(), box->GetDrive(0)->GetPartitionAt(0)->GetSize());
        QVERIFY(pDrive->GetPartitionAt(0)->GetSize() > pDrive->GetActualCapacity());
    }

    // What was read can be written again and read back.
    QVERIFY(hw.WriteConfiguration(box.get(), true));
    std::unique_ptr<OxBox> again = Read(hw);
    QVERIFY(again);
    QCOMPARE(int(again->GetNumVolumes()), volumes);
    QList<SimHotSpare> spares;
    SimCodec::DecodeHotSpares(fx.State(0).Eeprom0.mid(Sim::kEepromHotSpare, Sim::kHotSpareSize), spares);
    QCOMPARE(int(spares.size()), hotSpares);
}

void TestBoxIo::ioErrorGivesNoBox_data()
{
    // Command-sector transfers of a steady reading of a two-drive box.
    QTest::addColumn<int>("transfer");
    // The number picks which transfer of the reading fails.
    QTest::addColumn<QString>("reason");   // what the failure says was being done
    QTest::newRow("revision") << 1 << "reading the chip's revision: ";
    QTest::newRow("presence") << 3 << "reading which slots hold a drive: ";
    QTest::newRow("identity") << 12 << "reading the drive table";
    QTest::newRow("map table") << 22 << "reading the map table: ";
    QTest::newRow("hot-spare table") << 28 << "reading the hot-spare table: ";
}

void TestBoxIo::ioErrorGivesNoBox()
{
    QFETCH(int, transfer);
    QFETCH(QString, reason);
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(SafeBox(fx, hw));
    QCOMPARE(fx.Tool({"fault", fx.Path(0), "io-error", QString::number(transfer)}), 0);
    QVERIFY(!Read(hw));
    QCOMPARE(int(hw.GetState()), 3);
    // The failure names the step and, after it, the device's own reason.
    QVERIFY2(hw.GetLastError().startsWith(reason), qPrintable(hw.GetLastError()));
    // The device named in the message is either the simulated box's path or a PhysicalDrive name.
    QVERIFY2(hw.GetLastError().contains(fx.Path(0)) || hw.GetLastError().contains(QLatin1String("PhysicalDrive")),
             qPrintable(hw.GetLastError()));
}

void TestBoxIo::copyStartSaysWhy_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("source broken") << "source-broken" << "copy: the source (slot 0, sector 0) is broken";
    QTest::newRow("destination unplugged") << "destination-unplugged"
                                           << "copy: the destination (slot 1, sector 0) is broken or its drive is not plugged in";
    // The reasons are prefixes, and the too-small and io-error rows carry details after them.
    QTest::newRow("destination too small") << "destination-small" << "copy: the destination (slot 1, sector 0) holds ";
    QTest::newRow("destination in no volume") << "destination-loose" << "copy: the destination (slot 2, sector 0) belongs to no volume";
    QTest::newRow("copy command not taken") << "io-error" << "copy command: ";
}

void TestBoxIo::copyStartSaysWhy()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    BoxFixture fx;
    HardwareInterface hw;
    std::unique_ptr<OxBox> box = SmallMirror(fx, hw, false);
    QVERIFY(box);
    QVERIFY(box);
    OxPhysPartition* pSource = box->GetDrive(0)->GetPartitionAt(0);
    OxPhysPartition* pTarget = box->GetDrive(1)->GetPartitionAt(0);
    pTarget->SetStatus(OxPhysPartition::Rebuilding);
    if (setup == "source-broken") {
        pSource->SetStatus(OxPhysPartition::Broken);
    } else if (setup == "destination-unplugged") {
        box->GetDrive(1)->SetPluggedIn(false);
    } else if (setup == "destination-small") {
        // With its end set to its start, the destination holds nothing, so it is smaller than the
        // source.
        pTarget->SetEndLBA(pTarget->GetStartLBA());
    } else if (setup == "destination-loose") {
        // A partition on the third drive that no volume holds.
        pTarget = OxModelFactory::GetFactory()->CreatePhysPartition(box->GetDrive(2));
        // The loose partition is given the mirror's size, so only its lack of a volume refuses it.
        pTarget->SetEndLBA(kSmallMirror);
    } else if (setup == "io-error") {
        // The status reading takes two transfers, the copy command is the
        // third.
        QCOMPARE(fx.Tool({"fault", fx.Path(0), "io-error", "3"}), 0);
    }
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    chip->SetTraceEnabled(true);
    QVERIFY(!hw.CopyPartition(pSource, pTarget, false));
    QVERIFY2(hw.GetLastError().startsWith(reason), qPrintable(hw.GetLastError()));
    // No copy control command is counted in any row.
    QCOMPARE(chip->CountCommands(Sim::kCmdCopyControl), 0);
}

void TestBoxIo::unpluggedBypassDriveKeepsStoredEnd()
{
    BoxFixture fx;
    HardwareInterface hw;
    std::unique_ptr<OxBox> box = OpenBox(fx, hw, {"--drives", "10G,20G,-,-,-"});
    QVERIFY(box);
    OxPolicy policy;
    QString message;
    QVERIFY(policy.CreateConfiguration(box.get(), OxPolicy::VolumeJBOD, message));
    QVERIFY(hw.WriteConfiguration(box.get(), true));
    const QList<SimMapEntry> before = LiveMap(fx);
    // Unplugging slot 1 makes its JBOD entry bypassed. The rewrite must keep the end stored
    // before, for that entry and for the other one.
    QCOMPARE(fx.Tool({"unplug", fx.Path(0), "1"}), 0);
    std::unique_ptr<OxBox> unplugged = Read(hw);
    QVERIFY(unplugged);
    QVERIFY(hw.WriteConfiguration(unplugged.get(), true));
    const QList<SimMapEntry> after = LiveMap(fx);
    QCOMPARE(after[1].bBypassed, true);
    QCOMPARE(after[1].uiEndUnits, before[1].uiEndUnits);
    QCOMPARE(after[0].uiEndUnits, before[0].uiEndUnits);
}

void TestBoxIo::tooManyHotSparesRefused()
{
    BoxFixture fx;
    HardwareInterface hw;
    std::unique_ptr<OxBox> box = OpenBox(fx, hw, {"--drives", "100G,100G,100G,-,-"});
    QVERIFY(box);
    OxPolicy policy;
    QString message;
    // Eleven small mirrors, all protected by the third drive.
    for (int i = 0; i < 11; ++i) {
        const quint64 size = 2ull << 20;
        OxLogicalVolume* pVolume = policy.CreateSafeVolume(*box, message, {size, size, 0, 0, 0}, 2, -1);
        QVERIFY2(pVolume, qPrintable(message));
        QCOMPARE(pVolume->GetHotSpareDrive(), box->GetDrive(2));
    }
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    chip->SetTraceEnabled(true);
    // Eleven volumes protected by one drive are refused before any command reaches the chip.
    QVERIFY(!hw.WriteConfiguration(box.get(), false));
    QCOMPARE(CommandCount(*chip), 0);
}

void TestBoxIo::steadyReadExchangeCount()
{
    // A steady reading of a five-drive box without hot spares or a running
    // copy: revision 1, presence 1, status records 1, capacity 5, identity
    // 5, drive table 2, map table 4, hot-spare table 1 memory reads; the
    // versions, the serial number and the environment come from the caches.
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0, {"--drives", "10G,10G,10G,10G,10G"}));
    // The first reading fills the caches of the versions, the serial number and the environment.
    // Only the second reading is traced.
    QVERIFY(Read(hw));
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    chip->SetTraceEnabled(true);
    QVERIFY(Read(hw));
    // 1 + 1 + 1 + 5 + 5 + 2 + 4 + 1 = 20 memory reads, and no other command.
    QCOMPARE(chip->CountCommands(Sim::kCmdReadMemory), 20);
    QCOMPARE(CommandCount(*chip), 20);
    // Each command leaves two trace entries, 40 in all.
    QCOMPARE(chip->GetTrace().size(), 40);
}

void TestBoxIo::copyControlNeverMixesWithMemoryWrites()
{
    BoxFixture fx;
    HardwareInterface hw;
    std::unique_ptr<OxBox> box = SafeBox(fx, hw);
    QVERIFY(box);
    OxPhysPartition* pSource = box->GetDrive(0)->GetPartitionAt(0);
    OxPhysPartition* pTarget = box->GetDrive(1)->GetPartitionAt(0);
    pTarget->SetStatus(1);
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    auto writer = [&]() {
        for (int round = 0; round < 100; ++round) {
            QByteArray block(300, char(0x40 + round));
            {
                // The writer holds a HandleGuard around each 300-byte EEPROM write, while the
                // copier starts and cancels copies through the same interface.
                HardwareInterface::HandleGuard handle(hw);
                if (hw.WriteMemory(block.constData(), 300, 0x4000, MemoryEeprom1) != 300)
                    ++failures;
            }
        }
        stop = true;
    };
    auto copier = [&]() {
        while (!stop) {
            // Each round asks for a new copy and cancels it at once, for as long as the writer
            // runs.
            if (!hw.CopyPartition(pSource, pTarget, true) || !hw.CancelCopy())
                ++failures;
            QThread::msleep(1);
        }
    };
    QVERIFY(BoxFixture::RunTogether(writer, copier));
    QCOMPARE(failures.load(), 0);
    // Neither mixed exchanges nor bad signatures were counted by the chip.
    QCOMPARE(chip->GetMixedCount(), 0u);
    QCOMPARE(chip->GetBadSignatureCount(), 0u);
    // The last round, 99, wrote 300 bytes of 0x40 + 99, and the EEPROM holds all of them.
    QCOMPARE(fx.State(0).Eeprom1.mid(0x4000, 300), QByteArray(300, char(0x40 + 99)));
}

QTEST_GUILESS_MAIN(TestBoxIo)
#include "tst_boxio.moc"
