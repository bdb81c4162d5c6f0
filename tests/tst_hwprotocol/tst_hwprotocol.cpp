// The command-sector protocol and the chip tables: the literal bytes the
// host sends, checked on the host's encoders and, independently, on the
// simulator's decoders; memory transfers through the simulated chip; and
// whole exchanges while two threads share one chip.
#include <QRandomGenerator>
#include <QtTest>

#include <atomic>

#include "BoxFixture.h"
#include "ChipMemoryMap.h"
#include "CmdSector.h"
#include "DriveInfoTable.h"
#include "HardwareInterface.h"
#include "HotSpareTable.h"
#include "MapTable.h"
#include "SimCodec.h"
#include "SimConstants.h"

namespace {

// Removes the spaces before parsing the hex, so "00 40 0001 0001" becomes the six bytes 00 40 00
// 01 00 01; spaces only group digits for the reader and carry no meaning.
QByteArray Hex(const char* p)
{
    return QByteArray::fromHex(QByteArray(p).replace(' ', ""));
}

// The command sectors a step sent, as the chip received them.
QList<QByteArray> CommandsOf(SimChip& rChip)
{
    // Keeps only the CommandWrite entries, in trace order. The trace must already be enabled
    // before the step runs, or the list comes back empty.
    QList<QByteArray> sectors;
    for (const SimTraceEntry& e : rChip.GetTrace())
        if (e.eWhat == SimTraceEntry::CommandWrite)
            sectors.append(e.Sector);
    return sectors;
}

} // namespace

// A command sector: header bytes, the signature, and data bytes.
QByteArray Sector(const char* pHeader, const char* pData = "")
{
    // Each command sector is 512 bytes. The header sits at offset 0, the signature at bytes 124 to
    // 127 and the data from byte 256; all other bytes stay zero. A six-byte header such as "00 0B
    // 0000 0002" fills bytes 0 to 5.
    QByteArray s(512, '\0');
    const QByteArray h = Hex(pHeader);
    s.replace(0, h.size(), h);
    s.replace(124, 4, Hex("4F52564E"));
    const QByteArray d = Hex(pData);
    s.replace(256, d.size(), d);
    return s;
}

// Adds three literalBytes rows. Each one pairs the sectors the host really sent, as traced at the
// chip, with the literal sectors they must equal.
void AddExchangeRows()
{
    // What the host sent, captured at the simulated chip.
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0));
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    // Tracing starts only after the open, so the open's own commands are not among the four
    // sectors counted below.
    chip->SetTraceEnabled(true);
    QVERIFY(hw.MountDrive(3));
    QVERIFY(hw.ResetChip());
    char buffer[300];
    {
        // The memory read runs inside a HandleGuard scope, the same way memoryRoundTrip and the
        // writer thread call WriteMemory and ReadMemory.
        HardwareInterface::HandleGuard handle(hw);
        QCOMPARE(hw.ReadMemory(buffer, 300, 0x100, MemoryEeprom0), 300);
    }
    const QList<QByteArray> sent = CommandsOf(*chip);
    // The four sectors are the mount, the reset, and two read pieces, because 300 bytes split into
    // 256 + 44.
    QCOMPARE(sent.size(), 4);
    QTest::newRow("mount drive 3") << "mount" << sent[0] << Sector("00 0B 0000 0002");
    QTest::newRow("reset") << "reset" << sent[1] << Sector("10 00 F803 0400", "04000000");
    // Bytes 2 to 3 and 4 to 5 are little-endian address and length. So "0001 0001" is 256 bytes at
    // 0x100, and "0002 2C00" is 44 bytes at 0x200. Byte 1 is 0x40, which memoryRoundTrip checks as
    // the read code 64.
    QTest::newRow("read of 300 bytes at 0x100") << "read" << sent[2] + sent[3]
                                                << Sector("00 40 0001 0001") + Sector("00 40 0002 2C00");
}

// Each private slot is one QtTest case; a slot ending in _data supplies the rows for the slot of
// the same name.
class TestHwProtocol : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void signatureAgrees();
    void literalBytes_data();
    void literalBytes();
    void mapEntryFields();
    void memoryRoundTrip_data();
    void memoryRoundTrip();
    void twoThreadsNeverMixSectors();
};

void TestHwProtocol::signatureAgrees()
{
    // Both sides must use the same signature constant, or the encoder checks and the decoder
    // checks would not describe the same sectors.
    QCOMPARE(CmdSector::kSignature, Sim::kSignature);
}

// The "kind" column picks which independent decoder check literalBytes runs on the expected bytes.
// Checksum rows only compare text.
void TestHwProtocol::literalBytes_data()
{
    // kind, the bytes the host produced, the literal bytes they must be.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("expected");

    unsigned char lba[8];
    // Traced from the expected literal, 0x123456789ABC lands as 0x78 at byte 0, 0xBC at 2, 0x9A at
    // 3, 0x12 at 4, 0x56 at 6 and 0x34 at 7. Bytes 1 and 5 stay zero.
    CmdSector::EncodeLBA48(0x123456789ABCull, lba);
    AddExchangeRows();

    QTest::newRow("48-bit sector number") << "lba" << QByteArray(reinterpret_cast<char*>(lba), 8)
                                          << Hex("78 00 BC 9A 12 00 56 34");
    CmdSector::EncodeLBA48(0xFF123456789ABCull, lba);   // bits above 47 are dropped
    // The expected bytes are identical to the row above, so the lba branch decodes both rows back
    // to 0x123456789ABC.
    QTest::newRow("48-bit, high bits dropped") << "lba" << QByteArray(reinterpret_cast<char*>(lba), 8)
                                               << Hex("78 00 BC 9A 12 00 56 34");

    const quint32 one = HardwareInterface::ComputeChecksum("\0\0\0\1", 4);
    // The checksum is compared as lowercase hex text from QByteArray::number, with no leading
    // zeros, so a zero result is "0".
    QTest::newRow("checksum of 00 00 00 01") << "checksum" << QByteArray::number(one, 16) << QByteArray("ffffffff");
    QTest::newRow("checksum of 6 bytes") << "checksum"
                                         << QByteArray::number(HardwareInterface::ComputeChecksum("abcdef", 6), 16)
                                         << QByteArray("0");
    const QByteArray zeros(60, '\0');
    QTest::newRow("checksum of a zero drive entry")
        << "checksum" << QByteArray::number(HardwareInterface::ComputeChecksum(zeros.constData(), 60), 16)
        << QByteArray("0");

    // One SAFE volume over drives 0 and 1, units 0 to 3.
    MapTable table(nullptr);
    // Every entry is made unused first. That way bytes 32 to 63 of ToChipBytes hold a known unused
    // entry, which literalBytes decodes at p + 32.
    for (quint32 i = 0; i < MapTable::kEntries; ++i)
        table.GetEntry(i)->MakeUnused();
    MapEntry* e = table.GetEntry(0);
    e->Clear();
    e->SetFlags(MapEntry::kFlagValid);
    e->SetVolumeID(0);
    e->SetVolStart(0);
    e->SetVolEnd(3);
    for (int p = 0; p < 4; ++p)
        e->SetDriveID(p, MapEntry::kNoDrive);
    e->SetRaidType(MapEntry::Raid1);
    // A partition count of 2 is what the decoder later reports as utilization 12.
    e->SetPartitionCount(2);
    e->SetDriveID(0, 0);
    e->SetDriveID(1, 1);
    QTest::newRow("map entry of a SAFE volume")
        << "mapentry" << table.ToChipBytes().left(64)
        << Hex("00000000 00800300 00000000 00100000 00F00000 00F00000 00001C00 00000000"
               "00000000 00000000 00F00000 00F00000 00F00000 00F00000 00000000 00000000");

    QByteArray spares;
    // The single entry byte for drive 1, volume 3 appears right after the eight fixed leading
    // bytes, as 0x23. The rest of the 18-byte table stays zero.
    spares.append(char(HotSpareTable::EntryByte(1, 3)));
    QTest::newRow("hot-spare table") << "hotspare" << HotSpareTable::Build(spares)
                                     << Hex("6162636465666768 2300000000000000 0000");

    // Only entry 0 is set. Its 64 bytes end with a four-byte word that the simulator's decoder
    // must accept as bChecksumOk.
    DriveInfoTable info;
    info.SetEntry(0, QStringLiteral("SER1"), QStringLiteral("MODEL"), false);
    QTest::newRow("drive info entry")
        << "driveinfo" << info.ToChipBytes().left(64)
        << Hex("45533152 00000000 00000000 00000000 00000000 4F4D4544 004C0000 00000000"
               "00000000 00000000 00000000 00000000 00000000 00000000 00000000 6B138A69");
}

void TestHwProtocol::literalBytes()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, expected);
    // The comparison is done as spaced hex so a failure prints byte-aligned text.
    QCOMPARE(host.toHex(' '), expected.toHex(' '));

    // The decoders read the expected literal, not the host bytes. This checks the simulator's side
    // independently of the host encoders.
    const uchar* p = reinterpret_cast<const uchar*>(expected.constData());
    if (kind == "lba") {
        QCOMPARE(SimCodec::DecodeLba48(p), 0x123456789ABCull);
        QCOMPARE(CmdSector::DecodeLBA48(p), 0x123456789ABCull);
    } else if (kind == "mount" || kind == "reset" || kind == "read") {
        // The literal sectors, given to a fresh chip, do what they say.
        BoxFixture fx;
        // Create without CreateAndOpen gives a fresh chip that no host has opened. The literal
        // sectors then go in raw through HostWrite, one 512-byte sector at a time, each followed
        // by a 512-byte reply read.
        QVERIFY(fx.Create(0));
        std::shared_ptr<SimChip> chip = fx.Chip(0);
        QVERIFY(chip->HostOpen());
        // The snapshot is taken before any sector is sent, so the read replies can be compared
        // against unchanged EEPROM 0 contents.
        SimBoxState before = fx.State(0);
        for (int at = 0; at < expected.size(); at += 512) {
            QCOMPARE(chip->HostWrite(Sim::kNormalOffset, expected.constData() + at, 512), 512);
            QByteArray reply(512, '\0');
            QCOMPARE(chip->HostRead(Sim::kNormalOffset, reply.data(), 512), 512);
            if (kind == "read") {
                // The first read sector asks for 256 bytes at 0x100 and the second for 44 at
                // 0x200. The reply data starts at byte 256, the same offset as the data region of
                // a sent sector.
                const int address = at == 0 ? 0x100 : 0x200;
                const int length = at == 0 ? 256 : 44;
                QCOMPARE(reply.mid(256, length), before.Eeprom0.mid(address, length));
            }
        }
        const SimBoxState after = fx.State(0);
        if (kind == "mount")
            QCOMPARE(after.aDrives[3].uiMountCount, 1u);
        if (kind == "reset")
            QCOMPARE(after.uiResetCount, 1u);
        QCOMPARE(chip->GetMixedCount(), 0u);
    } else if (kind == "mapentry") {
        const SimMapEntry e = SimCodec::DecodeMapEntry(p);
        QVERIFY(e.bValid);
        QVERIFY(!e.bBypassed);
        QCOMPARE(e.iVolumeId, 0);
        QCOMPARE(e.uiEndUnits, 3u);
        QCOMPARE(e.iRaidType, 1);
        QCOMPARE(e.iUtilization, 12);
        QCOMPARE(e.aDriveId[0], 0);
        QCOMPARE(e.aDriveId[1], 1);
        QCOMPARE(e.aDriveId[2], 15);
        QCOMPARE(e.aDriveId[3], 15);
        // The second 32-byte entry is one that MakeUnused left behind.
        const SimMapEntry unused = SimCodec::DecodeMapEntry(p + 32);
        QVERIFY(!unused.bValid);
        QCOMPARE(unused.aDriveId[0], 15);
    } else if (kind == "hotspare") {
        QList<SimHotSpare> spares;
        QVERIFY(SimCodec::DecodeHotSpares(expected, spares));
        QCOMPARE(spares.size(), 1);
        QCOMPARE(spares[0].iDriveId, 1);
        QCOMPARE(spares[0].iVolumeId, 3);
    } else if (kind == "driveinfo") {
        const SimDriveInfo di = SimCodec::DecodeDriveInfo(expected + QByteArray(256, '\0'), 0);
        QVERIFY(!di.bEmpty);
        QCOMPARE(di.Serial, QStringLiteral("SER1"));
        QCOMPARE(di.Model, QStringLiteral("MODEL"));
        QVERIFY(di.bChecksumOk);
    }
}

void TestHwProtocol::mapEntryFields()
{
    MapEntry e;
    // 0x80000003 must read as valid, not bypassed, with end unit 3.
    e.SetWord(1, 0x80000003);
    QVERIFY(e.IsValid());
    QVERIFY(!e.IsBypassed());
    QCOMPARE(e.GetVolEnd(), 3u);

    // With 0x0000C01C, position 0 reads status 2 and position 1 reads status 0, alongside 2
    // partitions of RAID type 1.
    e.SetWord(6, 0x0000C01C);
    QCOMPARE(e.GetPartitionCount(), 2);
    QCOMPARE(e.GetRaidType(), 1);
    QCOMPARE(e.GetPartitionStatus(0), 2);
    QCOMPARE(e.GetPartitionStatus(1), 0);

    // Code 2 reads as busted and goes back as 3; positions above 3 are 3.
    e.SetWord(6, 0x00002000);
    QCOMPARE(e.GetPartitionStatus(1), 2);
    // Reading and writing back the same value changes the word: 0x2000 gives status 2, and setting
    // 2 stores 0x3000.
    e.SetPartitionStatus(1, e.GetPartitionStatus(1));
    QCOMPARE(e.GetWord(6), 0x00003000u);
    e.SetDriveID(7, 4);
    QCOMPARE(e.GetDriveID(3), 4);

    // The volume-id setter ORs; the utilization writes 8 for odd counts.
    e.Clear();
    e.SetVolumeID(2);
    e.SetVolumeID(1);
    QCOMPARE(e.GetVolumeID(), 3);
    e.SetPartitionCount(3);
    QCOMPARE(e.GetUtilization(), 8u);
    // Even counts give other values: 4 gives 15 here, and 2 gives 12 in the literal map row.
    e.SetPartitionCount(4);
    QCOMPARE(e.GetUtilization(), 15u);
    QCOMPARE(e.GetPartitionCount(), 4);

    // Hot-spare entry bytes the reader skips.
    int drive = -1, volume = -1;
    QVERIFY(!HotSpareTable::DecodeEntry(0x61, drive, volume));
    QVERIFY(!HotSpareTable::DecodeEntry(0x0F, drive, volume));
    // 0x23 is the byte EntryByte(1, 3) produced for the hot-spare row.
    QVERIFY(HotSpareTable::DecodeEntry(0x23, drive, volume));
    QCOMPARE(drive, 1);
    QCOMPARE(volume, 3);
    // The leading bytes differ from the fixed ones in their first byte. That is enough for Entries
    // to return nothing, even though byte 8 is a valid 0x23.
    QVERIFY(HotSpareTable::Entries(QByteArray("xbcdefgh\x23", 9)).isEmpty());
}

void TestHwProtocol::memoryRoundTrip_data()
{
    // The area is the MemoryArea value cast to int; it is also the byte the host puts at offset 0
    // of each command sector.
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("landsAt");   // where the first byte is in the area
    QTest::newRow("EEPROM 0, one piece") << 0 << 0x4000 << 200 << 0x4000;
    // In this row the second piece starts at (0xFF00 + 256) & 0xFFFF = 0, so its 44 bytes land at
    // the bottom of the area.
    QTest::newRow("EEPROM 0, across the end of the area") << 0 << 0xFF00 << 300 << 0xFF00;
    QTest::newRow("EEPROM 1, three pieces") << 1 << 0x10 << 600 << 0x10;
    QTest::newRow("data area, exactly one piece") << 8 << 0x3000 << 256 << 0x3000;
    // The address 0x1300A loses its bits above 16. The pieces go to 0x300A (256 bytes) and 0x310A
    // (1 byte).
    QTest::newRow("data area, address above 16 bits") << 8 << 0x1300A << 257 << 0x300A;
    QTest::newRow("SCP area, a piece and a byte") << 16 << 0x100 << 257 << 0x100;
}

void TestHwProtocol::memoryRoundTrip()
{
    QFETCH(int, area);
    QFETCH(int, address);
    QFETCH(int, length);
    QFETCH(int, landsAt);
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0));
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    chip->SetTraceEnabled(true);

    QByteArray data(length, '\0');
    for (int i = 0; i < length; ++i)
        data[i] = char(QRandomGenerator::global()->bounded(256));
    QByteArray back(length, '\0');
    {
        HardwareInterface::HandleGuard handle(hw);
        QCOMPARE(hw.WriteMemory(data.constData(), quint32(length), address, MemoryArea(area)), length);
        QCOMPARE(hw.ReadMemory(back.data(), quint32(length), address, MemoryArea(area)), length);
    }
    QCOMPARE(back, data);

    // Pieces of at most 256 bytes, each at its own low-16-bit address.
    const int pieces = (length + 255) / 256;
    const QList<QByteArray> sectors = CommandsOf(*chip);
    // The trace holds every write piece first, then every read piece. For 600 bytes that is 3 + 3
    // sectors, and the write lengths are 256, 256 and 88.
    QCOMPARE(sectors.size(), 2 * pieces);
    for (int i = 0; i < pieces; ++i) {
        const uchar* w = reinterpret_cast<const uchar*>(sectors[i].constData());
        const uchar* r = reinterpret_cast<const uchar*>(sectors[pieces + i].constData());
        // Byte 1 is 0 for a write and 64 for a read. The area, address and length are checked on
        // the write sectors only.
        QCOMPARE(int(w[1]), 0);
        QCOMPARE(int(r[1]), 64);
        QCOMPARE(int(w[0]), area);
        QCOMPARE(int(SimCodec::Le16(w + 2)), (address + 256 * i) & 0xFFFF);
        QCOMPARE(int(SimCodec::Le16(w + 4)), qMin(256, length - 256 * i));
    }
    QCOMPARE(chip->GetMixedCount(), 0u);

    // The bytes are where the chip's 16-bit addresses put them.
    SimBoxState st = fx.State(0);
    bool known = false;
    // Area looks the memory up by area number and sets known to false for a number the state does
    // not hold.
    const QByteArray& memory = st.Area(quint8(area), known);
    QVERIFY(known);
    for (int i = 0; i < length; ++i)
        QCOMPARE(memory[(landsAt + i) & 0xFFFF], data[i]);
}

void TestHwProtocol::twoThreadsNeverMixSectors()
{
    BoxFixture fx;
    HardwareInterface hw;
    QVERIFY(fx.CreateAndOpen(hw, 0));
    std::shared_ptr<SimChip> chip = fx.Chip(0);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};

    // One thread writes memory (commands with data), the other sends
    // commands whose sectors carry other fields (environment set-up, mount,
    // map apply).
    QByteArray last;
    auto writer = [&]() {
        // Each round writes 600 bytes, which is three pieces, filled with round + 1 (from 1 to
        // 150). The other thread's commands therefore have chances to fall between the pieces of
        // one write.
        for (int round = 0; round < 150; ++round) {
            QByteArray block(600, char(round + 1));
            {
                HardwareInterface::HandleGuard handle(hw);
                if (hw.WriteMemory(block.constData(), 600, 0x5000, MemoryEeprom1) != 600)
                    ++failures;
            }
            // Only the writer thread assigns last; it is read only after RunTogether has returned.
            last = block;
        }
        // Setting stop ends the other thread's loop; its one-millisecond sleep keeps it from
        // flooding the chip between checks.
        stop = true;
    };
    auto other = [&]() {
        while (!stop) {
            if (!hw.SetUpEnvironmentMonitor() || !hw.MountDrive(2) || !hw.ApplyMapTable())
                ++failures;
            QThread::msleep(1);
        }
    };
    QVERIFY(BoxFixture::RunTogether(writer, other));
    QCOMPARE(failures.load(), 0);
    QCOMPARE(chip->GetMixedCount(), 0u);
    QCOMPARE(chip->GetBadSignatureCount(), 0u);
    QCOMPARE(int(hw.GetState()), 2);
    const SimBoxState st = fx.State(0);
    // After the final round, EEPROM 1 at 0x5000 must hold 600 bytes of value 150, the last block
    // written.
    QCOMPARE(st.Eeprom1.mid(0x5000, 600), last);
    // This requires the other thread to have completed at least one mount before stop was set.
    QVERIFY(st.aDrives[2].uiMountCount > 0);
}

// QTEST_GUILESS_MAIN runs the cases under a QCoreApplication, with no widgets.
QTEST_GUILESS_MAIN(TestHwProtocol)
#include "tst_hwprotocol.moc"
