/*
 * Feeds malformed, oversized or reentrant input to the reader and checks what it reports. Data
 * rows go through FeedBatches as a connection, comparing the names it announced, the running count
 * of announcements after each batch and each batch's return value. Parse errors appear as "error
 * 1" and broken bounds as "error 3". Each bad row ends with a good box to show that reading
 * resumes. The last three tests delete the reader or the device from inside a SentenceReady slot,
 * or parse again from within one, and check that the call returns and the order of announcements
 * holds.
 */
#include "ReaderFixture.h"

#include "OxXmlProcessor.h"

#include <QTest>

namespace {

// A well-formed sentence closed by an empty line, appended after bad input: its "OxBox" event
// proves the reader resumed after the spoiled sentence.
const QByteArray Box = "\t<OxBox id='4' SerialNumber='66'>\n\t</OxBox>\n\n";

QByteArray Repeat(const QByteArray& rPiece, int iTimes)
{
    return rPiece.repeated(iTimes);
}

} // namespace

// Input that no well-behaved peer sends: the reader reports it, drops the
// sentence it spoils, reads on after the next empty line, and never holds
// more than its bounds allow.
class TestMalformedInput : public QObject
{
    Q_OBJECT

private slots:
    void malformedInput_data();
    void malformedInput();
    void receiverDeletesTheReaderInItsSlot();
    void receiverDeletesTheDeviceInItsSlot();
    void nestedParseKeepsTheOrder();
};

void TestMalformedInput::malformedInput_data()
{
    // Batches are fed one call each, in order.
    QTest::addColumn<QList<QByteArray>>("batches");
    QTest::addColumn<QStringList>("events");
    // Counts are cumulative: {1, 1, 1, 2} means the error appeared after the first batch and the
    // box only after the fourth.
    QTest::addColumn<QList<int>>("eventsAfterCall");
    // The value each feed call returned; it is false for a batch that produced an error.
    QTest::addColumn<QList<bool>>("results");

    const QString box = QStringLiteral("OxBox");
    const QString parseError = QStringLiteral("error 1");
    const QString tooLarge = QStringLiteral("error 3");

    // No empty line ever closes this sentence, so nothing is announced and the call returns true:
    // the reader is still waiting for more.
    QTest::newRow("truncated sentence when the connection ends")
        << QList<QByteArray>{"<OxSystem>\n<OxBox id='0'>\n<OxPhysDrive id='0'>\n"}
        << QStringList() << QList<int>{0} << QList<bool>{true};
    QTest::newRow("garbage then a good sentence")
        << QList<QByteArray>{"this is not XML\n\n" + Box} << QStringList{parseError, box}
        << QList<int>{2} << QList<bool>{false};
    // Only the first batch reports the error; the later garbage is skipped without a second error,
    // and the line holding just a space ends the skipping, so the fourth batch's box is read.
    QTest::newRow("garbage over several batches then a good sentence")
        << QList<QByteArray>{"<<<>>>\n", "still garbage </x>\n", " \n", Box}
        << QStringList{parseError, box} << QList<int>{1, 1, 1, 2}
        << QList<bool>{false, true, true, true};
    QTest::newRow("mismatched end tag")
        << QList<QByteArray>{"<OxBox id='1'>\n<OxPhysDrive>\n</OxSystem>\n\n" + Box}
        << QStringList{parseError, box} << QList<int>{2} << QList<bool>{false};
    // The box is complete before the junk, so it is announced first; the junk then raises its own
    // error.
    QTest::newRow("stray text after a sentence")
        << QList<QByteArray>{"<OxBox id='1'/> junk\n\n" + Box}
        << QStringList{box, parseError, box} << QList<int>{3} << QList<bool>{false};
    // The declaration is refused as a parse error rather than having its entities expanded.
    QTest::newRow("document type declaration with entities")
        << QList<QByteArray>{"<!DOCTYPE OxBox [\n<!ENTITY a 'aaaaaaaaaa'>\n"
                             "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>\n]>\n"
                             "<OxBox SerialNumber='&b;'/>\n\n"
                             + Box}
        << QStringList{parseError, box} << QList<int>{2} << QList<bool>{false};
    QTest::newRow("undeclared entity")
        << QList<QByteArray>{"<OxBox id='1'>\n<Foo>&x;</Foo>\n</OxBox>\n\n" + Box}
        << QStringList{parseError, box} << QList<int>{2} << QList<bool>{false};
    // The two code units that the parser's input takes as "no more data"
    // and "end of document" must not end a sentence early.
    QTest::newRow("U+FFFF in an attribute")
        << QList<QByteArray>{QByteArray("<OxBox id='1' SerialNumber='\xef\xbf\xbf'/>\n\n") + Box}
        << QStringList{parseError, box} << QList<int>{2} << QList<bool>{false};
    QTest::newRow("U+FFFE between sentences")
        << QList<QByteArray>{QByteArray("\xef\xbf\xbe\n\n") + Box}
        << QStringList{parseError, box} << QList<int>{2} << QList<bool>{false};
    // Children the model refuses (a second box with id 0, a drive directly under the system) do
    // not spoil the sentence: it is announced with no error and the call returns true.
    QTest::newRow("refused children inside a good sentence")
        << QList<QByteArray>{"<OxSystem>\n<OxBox id='0'/>\n<OxBox id='0'/>\n<OxBox id='1'>\n"
                             "<OxPhysDrive/>\n</OxBox>\n<OxPhysDrive/>\n</OxSystem>\n\n"}
        << QStringList{QStringLiteral("OxSystem")} << QList<int>{1} << QList<bool>{true};
    // The parser recurses once per open element: nesting without a bound
    // would end the process with a stack overflow.
    const int maxDepth = OxXmlProcessor::MaxElementDepth;
    // OxBox plus maxDepth - 1 nested elements reaches exactly the depth bound and is still
    // accepted.
    QTest::newRow("nesting as deep as the bound")
        << QList<QByteArray>{"<OxBox id='1'>\n" + Repeat("<a>", maxDepth - 1) + "\n"
                             + Repeat("</a>", maxDepth - 1) + "\n</OxBox>\n\n"}
        << QStringList{box} << QList<int>{1} << QList<bool>{true};
    // Too deep is reported as "error 3", a broken bound, not as a parse error.
    QTest::newRow("deeply nested elements")
        << QList<QByteArray>{"<OxBox id='1'>\n" + Repeat("<a>", 100000) + "\n"
                             + Repeat("</a>", 100000) + "\n</OxBox>\n\n" + Box}
        << QStringList{tooLarge, box} << QList<int>{2} << QList<bool>{false};
    // Nesting elements that each build an object is held to the same depth bound.
    QTest::newRow("deeply nested object elements")
        << QList<QByteArray>{"<OxBox id='1'>\n" + Repeat("<OxLogicalVolume>\n", 20000)
                             + Repeat("</OxLogicalVolume>\n", 20000) + "</OxBox>\n\n" + Box}
        << QStringList{tooLarge, box} << QList<int>{2} << QList<bool>{false};
    // The same 20000 elements side by side are accepted: the bound counts depth, not elements.
    QTest::newRow("many object elements side by side")
        << QList<QByteArray>{"<OxBox id='1'>\n" + Repeat("<OxLogicalVolume/>\n", 20000)
                             + "</OxBox>\n\n"}
        << QStringList{box} << QList<int>{1} << QList<bool>{true};
    const int maxLine = int(OxXmlProcessor::MaxLineLength);
    const QByteArray padStart = "<Pad v='";
    const QByteArray padEnd = "'/>";
    // The pad line without its line end is exactly MaxLineLength bytes: padStart has 8 bytes and
    // padEnd 3, so padLength is maxLine - 11.
    const int padLength = maxLine - padStart.size() - padEnd.size();
    QTest::newRow("line as long as the bound")
        << QList<QByteArray>{"<OxBox id='1'>\n" + padStart + Repeat("x", padLength) + padEnd
                             + "\n</OxBox>\n\n"}
        << QStringList{box} << QList<int>{1} << QList<bool>{true};
    QTest::newRow("line one character over the bound")
        << QList<QByteArray>{"<OxBox id='1'>\n" + padStart + Repeat("x", padLength + 1)
                             + padEnd + "\n</OxBox>\n\n" + Box}
        << QStringList{tooLarge, box} << QList<int>{2} << QList<bool>{false};
    // At 4 bytes a piece, 2500000 pieces make a 10000000-byte attribute on one line.
    QTest::newRow("attribute of 10 MB")
        << QList<QByteArray>{"<OxBox SerialNumber='" + Repeat("65, ", 2500000) + "'/>\n\n"
                             + Box}
        << QStringList{tooLarge, box} << QList<int>{2} << QList<bool>{false};
    // The first batch already passes the bound without a line end, so the error comes with it; the
    // rest of that line in later batches adds no second error.
    QTest::newRow("line of 2 MiB without a line end")
        << QList<QByteArray>{"<OxBox SerialNumber='" + Repeat("x", 2 * 1024 * 1024),
                             Repeat("x", 1000), "'/>\n\n" + Box}
        << QStringList{tooLarge, box} << QList<int>{1, 1, 2}
        << QList<bool>{false, true, true};
    // Each line is 1012 bytes and stays under the line bound, but 17 * 1024 of them exceed 16 MiB,
    // so the sentence bound refuses them.
    QTest::newRow("sentence over 16 MiB of short lines")
        << QList<QByteArray>{"<OxBox id='1'>\n"
                                 + Repeat("<Pad v='" + Repeat("x", 1000) + "'/>\n", 17 * 1024)
                                 + "</OxBox>\n\n" + Box}
        << QStringList{tooLarge, box} << QList<int>{2} << QList<bool>{false};
}

void TestMalformedInput::malformedInput()
{
    QFETCH(QList<QByteArray>, batches);
    QFETCH(QStringList, events);
    QFETCH(QList<int>, eventsAfterCall);
    QFETCH(QList<bool>, results);

    const FeedRecord record = FeedBatches(false, batches);
    QCOMPARE(record.Events, events);
    QCOMPARE(record.EventsAfterCall, eventsAfterCall);
    QCOMPARE(record.Results, results);
}

void TestMalformedInput::receiverDeletesTheReaderInItsSlot()
{
    // Two sentences in one batch; the receiver of the first deletes the
    // reader, which must neither touch its parser afterwards nor lose the
    // second sentence to a leak.
    auto pReader = std::make_unique<OxXmlProcessor>();
    PipeDevice device;
    int iAnnounced = 0;
    // The slot owns the announced object, so it deletes it, then destroys the reader in the middle
    // of ParseSocket.
    connect(pReader.get(), &OxXmlProcessor::SentenceReady, this, [&](OxObject* pObject) {
        delete pObject;
        ++iAnnounced;
        pReader.reset();
    });
    device.Append(Box + Box + Box);
    // The call returns true even though its reader is gone; the later boxes are never announced.
    QVERIFY(pReader->ParseSocket(&device));
    QVERIFY(!pReader);
    QCOMPARE(iAnnounced, 1);
}

void TestMalformedInput::receiverDeletesTheDeviceInItsSlot()
{
    // The second sentence lies beyond the first piece of text the reader
    // takes, so it would have to go back to the device for it.
    OxXmlProcessor reader;
    auto pDevice = std::make_unique<PipeDevice>();
    int iAnnounced = 0;
    connect(&reader, &OxXmlProcessor::SentenceReady, this, [&](OxObject* pObject) {
        delete pObject;
        ++iAnnounced;
        pDevice.reset();
    });
    // 100000 pad lines put the second sentence far past the first piece the reader takes.
    pDevice->Append(Box + "<OxBox id='5'>\n" + Repeat("<Pad/>\n", 100000) + "</OxBox>\n\n");
    QVERIFY(reader.ParseSocket(pDevice.get()));
    QVERIFY(!pDevice);
    QCOMPARE(iAnnounced, 1);
}

void TestMalformedInput::nestedParseKeepsTheOrder()
{
    // A receiver that runs a nested event loop may make the reader parse
    // again from within its slot: announcements keep the order of arrival.
    ReaderProbe probe;
    bool bNested = false;
    // bNested limits the nested parse to the first announcement; without it, each announcement
    // would append and parse another log.
    connect(&probe.Reader(), &OxXmlProcessor::SentenceReady, this, [&](OxObject*) {
        if (bNested)
            return;
        bNested = true;
        probe.Device().Append("<OxEventLog>\n</OxEventLog>\n\n");
        probe.Reader().ParseSocket(&probe.Device());
    });
    // The event log appended inside the OxSystem slot comes after the box already buffered, so
    // announcements follow arrival order.
    QVERIFY(probe.Feed("<OxSystem/>\n\n" + Box));
    QCOMPARE(probe.Events, (QStringList{QStringLiteral("OxSystem"), QStringLiteral("OxBox"),
                                        QStringLiteral("OxEventLog")}));
}

QObject* MakeMalformedInputTests()
{
    return new TestMalformedInput;
}

#include "TestMalformedInput.moc"
