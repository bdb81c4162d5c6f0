#include "ReaderFixture.h"

#include "OxBox.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxPhysDrive.h"
#include "OxXmlProcessor.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <malloc.h>
#include <time.h>

#if defined(__SANITIZE_ADDRESS__)
#define QUENVAR_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENVAR_UNDER_ASAN 1
#endif
#endif
#ifdef QUENVAR_UNDER_ASAN
// Part of the sanitizer runtime's interface; not every compiler ships its
// header.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Bytes the heap holds right now.
qint64 HeapInUse()
{
#ifdef QUENVAR_UNDER_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

// CPU time this thread has used, in milliseconds. The reader's cost is
// measured in CPU time, not on the clock, so other work on a busy machine
// does not count against it.
qint64 ThreadCpuMs()
{
    struct timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What one sentence may cost: CPU time in this build, and heap as a multiple
// of its length. The sanitizer build runs unoptimised and instrumented.
// The sanitizer build reads a quarter of each shape: a cost that grows
// faster than the sentence still shows.
// Beside the fixed allowance, each MiB of input may cost a little more:
// the largest shape (20 MiB) reads in about a second alone, and a cache
// shared with seven other test programs makes that up to a tenth more. A
// cost that grows faster than the input still overshoots by far.
#ifdef QUENVAR_UNDER_ASAN
constexpr qint64 TimeLimitMs = 20000;
constexpr qint64 TimePerMiBMs = 500;
constexpr int SizeDivisor = 4;
#else
constexpr qint64 TimeLimitMs = 1000;
constexpr qint64 TimePerMiBMs = 100;
constexpr int SizeDivisor = 1;
#endif
constexpr qint64 HeapPerInputByte = 16;
constexpr qint64 HeapSlack = 4 * 1024 * 1024;

// How many pieces of a shape the build reads.
int Scaled(int iCount)
{
    return iCount / SizeDivisor;
}

QByteArray Repeat(const QByteArray& rPiece, int iTimes)
{
    return rPiece.repeated(iTimes);
}

// The same piece with a counter in it, iTimes times: ids that differ.
QByteArray Numbered(const char* pBefore, const char* pAfter, int iTimes)
{
    QByteArray text;
    for (int i = 0; i < iTimes; ++i)
        text += pBefore + QByteArray::number(i) + pAfter;
    return text;
}

// A number's code list, as names and serial numbers travel.
QByteArray CodeList(int iNumber)
{
    QByteArray text;
    for (const char c : QByteArray::number(iNumber)) {
        if (!text.isEmpty())
            text += ", ";
        text += QByteArray::number(int(c));
    }
    return text;
}

} // namespace

// Sentences no peer of ours writes but any client can send before it has
// given a password, and box files a user may be handed: each is answered
// or refused quickly, costs memory in proportion to its length, and leaves
// a model that survives what a receiver does with it.
class TestHostileInput : public QObject
{
    Q_OBJECT

private slots:
    void twoHotSparePartitionsOnOneDrive();
    void sentenceCostIsBounded_data();
    void sentenceCostIsBounded();
    void byteOrderMarkIndependentOfBatching_data();
    void byteOrderMarkIndependentOfBatching();
};

void TestHostileInput::twoHotSparePartitionsOnOneDrive()
{
    // Drive 0 holds 8 units and claims two hot-spare areas; volume 0 has a
    // 10-unit partition on drive 1, so its spare would be larger than the
    // drive; volume 1 names the same spare drive.
    const QByteArray file =
        "\t<OxBox id='0'>\n"
        "\t\t<OxPhysDrive id='0' PluggedIn='1' Capacity='8388608' ActualCapacity='8388608'>\n"
        "\t\t\t<OxHotSparePartition StartLBA='0' EndLBA='0'>\n"
        "\t\t\t</OxHotSparePartition>\n"
        "\t\t\t<OxHotSparePartition StartLBA='0' EndLBA='0'>\n"
        "\t\t\t</OxHotSparePartition>\n"
        "\t\t</OxPhysDrive>\n"
        "\t\t<OxPhysDrive id='1' PluggedIn='1' Capacity='104857600' ActualCapacity='104857600'>\n"
        "\t\t\t<OxPhysPartition StartLBA='0' EndLBA='9437184'/>\n"
        "\t\t</OxPhysDrive>\n"
        "\t\t<OxLogicalVolume id='0' hotspare='0'>\n"
        "\t\t\t<OxPartialVolume id='0' mode='0'>\n"
        "\t\t\t\t<PP  PVPosn='0' DriveId='1' StartLBA='0'/>\n"
        "\t\t\t</OxPartialVolume>\n"
        "\t\t</OxLogicalVolume>\n"
        "\t\t<OxLogicalVolume id='1' hotspare='0'>\n"
        "\t\t</OxLogicalVolume>\n"
        "\t</OxBox>\n";
    FeedRecord record = FeedBatches(true, {file});
    QCOMPARE(record.Events, QStringList{QStringLiteral("OxBox")});
    auto* pBox = static_cast<OxBox*>(record.Sentences.front().get());

    OxPhysDrive* pSpareDrive = pBox->GetDrive(0);
    QVERIFY(pSpareDrive);
    QCOMPARE(pSpareDrive->GetNumPartitions(), 1u);
    OxHotSparePartition* pSpare = pSpareDrive->GetHotSparePartition(false);
    QVERIFY(pSpare);
    QCOMPARE(pSpare->GetNumVolumes(), 2u);
    // The area is larger than its drive: it starts at the drive start
    // instead of wrapping around the end of the sector range.
    QCOMPARE(pSpare->GetSize(), 10 * OX_LAYOUT_UNIT);
    QCOMPARE(pSpare->GetStartLBA(), quint64(0));

    pBox->DeleteAllVolumes();
    QCOMPARE(pSpareDrive->GetHotSparePartition(false), nullptr);
    const QString written = WriteToString(*pBox);
    QVERIFY(!written.contains(QStringLiteral("OxHotSparePartition")));
    QVERIFY(!written.contains(QStringLiteral("OxLogicalVolume")));
}

void TestHostileInput::sentenceCostIsBounded_data()
{
    QTest::addColumn<QByteArray>("sentence");
    QTest::addColumn<QString>("outcome");

    const QString box = QStringLiteral("OxBox");
    const QString tooLarge = QStringLiteral("error 3");
    const QByteArray boxStart = "<OxBox id='0'>\n";
    const QByteArray boxEnd = "</OxBox>\n";
    // About 4 MB of each shape: a quarter of the sentence bound.
    QTest::newRow("empty blobs announcing the largest text")
        << "<OxConfigCmd>\n" + Repeat("<OxBlob TextSize='87388'/>\n", Scaled(150000))
               + "</OxConfigCmd>\n"
        << QStringLiteral("OxConfigCmd");
    QTest::newRow("blobs of a firmware command, each replacing the last")
        << "<OxMicrocodeCmd>\n" + Repeat("<OxBlob TextSize='87388'/>\n", Scaled(150000))
               + "</OxMicrocodeCmd>\n"
        << QStringLiteral("OxMicrocodeCmd");
    QTest::newRow("blob with its text")
        << "<OxMicrocodeCmd>\n<OxBlob TextSize='87388'>\n"
               + Repeat("<Data value='" + Repeat("QUJD", 50) + "' />\n", Scaled(20000))
               + "</OxBlob>\n</OxMicrocodeCmd>\n"
        << QStringLiteral("OxMicrocodeCmd");
    QTest::newRow("drives of one box")
        << boxStart + Numbered("<OxPhysDrive id='", "'/>\n", Scaled(160000)) + boxEnd << box;
    QTest::newRow("drives without ids")
        << boxStart + Repeat("<OxPhysDrive/>\n", Scaled(250000)) + boxEnd << box;
    QTest::newRow("volumes of one box")
        << boxStart + Numbered("<OxLogicalVolume id='", "'/>\n", Scaled(150000)) + boxEnd << box;
    QTest::newRow("partial volumes of one volume")
        << boxStart + "<OxLogicalVolume id='0'>\n"
               + Numbered("<OxPartialVolume id='", "'/>\n", Scaled(150000))
               + "</OxLogicalVolume>\n" + boxEnd
        << box;
    QByteArray descending;
    for (int i = Scaled(150000); i > 0; --i)
        descending += "<OxPhysPartition StartLBA='" + QByteArray::number(i) + "'/>\n";
    QTest::newRow("partitions of one drive, descending")
        << boxStart + "<OxPhysDrive id='0' Capacity='1000000000'>\n" + descending
               + "</OxPhysDrive>\n" + boxEnd
        << box;
    QTest::newRow("hot-spare partitions of one drive")
        << boxStart + "<OxPhysDrive id='0'>\n"
               + Repeat("<OxHotSparePartition/>\n", Scaled(180000)) + "</OxPhysDrive>\n" + boxEnd
        << box;
    // Every link names the drive of a hot-spare area whose size comes from
    // 512 partitions of 16 protected volumes, and finds no partition.
    QByteArray spare = boxStart + "<OxPhysDrive id='1' Capacity='1073741824'/>\n";
    const char* const dataDrives[] = {"0", "2", "3", "4"};
    for (const char* pDrive : dataDrives) {
        spare += QByteArray("<OxPhysDrive id='") + pDrive + "' Capacity='1073741824'>\n";
        spare += Numbered("<OxPhysPartition StartLBA='", "048576'/>\n", 128);
        spare += "</OxPhysDrive>\n";
    }
    for (int v = 0; v < 16; ++v) {
        spare += "<OxLogicalVolume id='" + QByteArray::number(v) + "' hotspare='1'>\n";
        for (int j = 0; j < 32; ++j) {
            const int k = v * 32 + j;
            spare += "<OxPartialVolume id='" + QByteArray::number(j) + "'>\n<PP DriveId='"
                     + dataDrives[k % 4] + "' StartLBA='" + QByteArray::number(k / 4)
                     + "048576'/>\n";
            if (k == 511)
                spare += Repeat("<PP DriveId='1' StartLBA='7'/>\n", Scaled(120000));
            spare += "</OxPartialVolume>\n";
        }
        spare += "</OxLogicalVolume>\n";
    }
    QTest::newRow("links past a large hot-spare area") << spare + boxEnd << box;
    QTest::newRow("boxes of one system")
        << "<OxSystem>\n" + Numbered("<OxBox id='", "'/>\n", Scaled(200000)) + "</OxSystem>\n"
        << QStringLiteral("OxSystem");
    QByteArray systems;
    for (int i = 0; i < Scaled(80000); ++i)
        systems += "<OxSystem name='" + CodeList(i) + "'/>\n";
    QTest::newRow("systems of one configuration")
        << "<OxConfiguration>\n" + systems + "</OxConfiguration>\n"
        << QStringLiteral("OxConfiguration");
    QTest::newRow("events of one log")
        << "<OxEventLog>\n" + Repeat("<OxEvent/>\n", Scaled(400000)) + "</OxEventLog>\n"
        << QStringLiteral("OxEventLog");
    QTest::newRow("notification rules of many codes")
        << "<OxEmailNotifyCmd>\n" + Numbered("<OxNotifyEvent Type='", "'/>\n", Scaled(150000))
               + "</OxEmailNotifyCmd>\n"
        << QStringLiteral("OxEmailNotifyCmd");
    QTest::newRow("commands inside a command")
        << "<OxConfigCmd>\n" + Repeat("<OxTestCmd/>\n", Scaled(300000)) + "</OxConfigCmd>\n"
        << QStringLiteral("OxConfigCmd");
    // XML names each attribute of a tag once; the parser lets a name
    // repeat, and each repetition would redo the work of the attribute.
    QTest::newRow("hot-spare drive repeated in a volume's tag")
        << boxStart + "<OxPhysDrive id='1'/>\n<OxPhysDrive id='2'/>\n<OxLogicalVolume\n"
               + Repeat(" hotspare='1'\n hotspare='2'\n", Scaled(20000))
               + ">\n</OxLogicalVolume>\n" + boxEnd
        << QStringLiteral("error 1");
    // The parser holds a whole tag, or a whole run of text, before it
    // reports it: both are cut off at the line bound.
    QTest::newRow("one tag of many attributes")
        << boxStart + "<OxPhysDrive id='0'>\n<OxPhysPartition\n"
               + Numbered(" a", "='1'\n", 300000) + "/>\n</OxPhysDrive>\n" + boxEnd
        << tooLarge;
    QTest::newRow("text without markup")
        << boxStart + Repeat(Repeat("x", 1000) + "\n", 4000) + boxEnd << tooLarge;
    // Reaching the sentence bound takes 16 MiB in any build; the sanitizer
    // build leaves the refusal at the bound to the malformed-input tests.
    if (SizeDivisor == 1) {
        QTest::newRow("sentence over the bound")
            << "<OxEventLog>\n" + Repeat("<OxEvent/>\n", 1800000) + "</OxEventLog>\n"
            << tooLarge;
    }
}

void TestHostileInput::sentenceCostIsBounded()
{
    QFETCH(QByteArray, sentence);
    QFETCH(QString, outcome);
    sentence += '\n';

    ReaderProbe probe;
    // The text arrives in pieces, as over a connection; the heap is looked
    // at between them, while the sentence is under way.
    constexpr qsizetype Piece = 64 * 1024;
    const qint64 iHeapBefore = HeapInUse();
    qint64 iHeapPeak = iHeapBefore;
    const qint64 iStart = ThreadCpuMs();
    for (qsizetype i = 0; i < sentence.size(); i += Piece) {
        probe.Feed(sentence.mid(i, Piece));
        iHeapPeak = qMax(iHeapPeak, HeapInUse());
    }
    const qint64 iElapsed = ThreadCpuMs() - iStart;

    QCOMPARE(probe.Events, QStringList{outcome});
    const qint64 iLimitMs = TimeLimitMs + TimePerMiBMs * sentence.size() / (1024 * 1024);
    QVERIFY2(iElapsed < iLimitMs,
             qPrintable(QStringLiteral("%1 ms, over %2 ms").arg(iElapsed).arg(iLimitMs)));
    const qint64 iGrowth = iHeapPeak - iHeapBefore;
    QVERIFY2(iGrowth < HeapPerInputByte * sentence.size() + HeapSlack,
             qPrintable(QStringLiteral("%1 bytes for a sentence of %2")
                            .arg(iGrowth)
                            .arg(sentence.size())));
}

void TestHostileInput::byteOrderMarkIndependentOfBatching_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray bom = "\xef\xbb\xbf";
    const QByteArray box = "<OxBox id='1'/>\n\n";
    QTest::newRow("before the first sentence") << bom + box + box;
    QTest::newRow("between sentences") << box + bom + box + bom + "\n" + box + bom + " " + box;
    QTest::newRow("at the start of a line of a sentence")
        << "<OxBox id='1'>\n" + bom + "<Pad/>\n</OxBox>\n\n" + box;
    QTest::newRow("right after a sentence's end tag") << "<OxBox id='1'/>" + bom + "\n\n" + box;
    QTest::newRow("alone on lines") << bom + "\n" + bom + "\n\n" + box;
}

void TestHostileInput::byteOrderMarkIndependentOfBatching()
{
    QFETCH(QByteArray, text);
    const FeedRecord whole = FeedBatches(false, {text});
    QList<QByteArray> bytes;
    for (const char c : text)
        bytes << QByteArray(1, c);
    const FeedRecord byByte = FeedBatches(false, bytes);
    const FeedRecord byLine = FeedBatches(false, SplitLines(text));
    QCOMPARE(byByte.Events, whole.Events);
    QCOMPARE(byLine.Events, whole.Events);
}

QObject* MakeHostileInputTests()
{
    return new TestHostileInput;
}

#include "TestHostileInput.moc"
