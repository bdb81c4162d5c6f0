/*
 * Checks how the reader cuts sentences out of text that arrives in arbitrary batches or from a
 * file, using a table of cases. Each row gives the source, the batches, and the events, per-call
 * event counts and call results it expects, all read from the FeedRecord that FeedBatches returns.
 * Several rows cover whitespace, comments and unknown elements. The file rows check that a file
 * stops at its first fault.
 */
#include "ReaderFixture.h"

#include "OxXmlProcessor.h"

#include <QTest>

namespace {

// A system with one box, four lines.
const QByteArray SystemLines[] = {
    "<OxSystem name='' Modified='0' NeedsPassword='1'>\n",
    "\t<OxBox id='0' SerialNumber='65'>\n",
    "\t</OxBox>\n",
    "</OxSystem>\n",
};
// The trailing line end leaves an empty line after the sentence, as WireText does.
const QByteArray System = QByteArray(SystemLines[0]) + SystemLines[1] + SystemLines[2]
                          + SystemLines[3] + '\n';
const QByteArray BoxStart = "\t<OxBox id='4' SerialNumber='66'>\n";
const QByteArray BoxEnd = "\t</OxBox>\n";
const QByteArray Box = BoxStart + BoxEnd + '\n';

} // namespace

// How sentences are cut out of what arrives, and the cases the reader
// must accept or refuse as a whole.
class TestFraming : public QObject
{
    Q_OBJECT

private slots:
    void edgeCases_data();
    void edgeCases();
};

void TestFraming::edgeCases_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<QList<QByteArray>>("batches");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QList<int>>("eventsAfterCall");
    QTest::addColumn<QList<bool>>("results");

    const QStringList systemOnly{QStringLiteral("OxSystem")};
    const QStringList systemAndBox{QStringLiteral("OxSystem"), QStringLiteral("OxBox")};
    const QStringList boxOnly{QStringLiteral("OxBox")};
    const QStringList twoBoxes{QStringLiteral("OxBox"), QStringLiteral("OxBox")};
    const QStringList parseError{QStringLiteral("error 1")};

    // Nothing is announced until the batch holding the closing tag arrives, so the counts go 0, 0,
    // 1.
    QTest::newRow("sentence in three batches is announced at the end of the third")
        << false
        << QList<QByteArray>{SystemLines[0], SystemLines[1] + SystemLines[2],
                             SystemLines[3] + '\n'}
        << systemOnly << QList<int>{0, 0, 1} << QList<bool>{true, true, true};
    // The first batch holds only part of a line, which stays unread until the second batch
    // completes it; the box is announced at its end tag without any empty line after it.
    QTest::newRow("batch ending inside a line leaves that line for the next call")
        << false << QList<QByteArray>{"\t<OxBox id='4' Serial", "Number='66'>\n" + BoxEnd}
        << boxOnly << QList<int>{0, 1} << QList<bool>{true, true};
    QTest::newRow("end of one sentence and the whole next in one batch")
        << false
        << QList<QByteArray>{SystemLines[0] + SystemLines[1],
                             SystemLines[2] + SystemLines[3] + '\n' + Box}
        << systemAndBox << QList<int>{0, 2} << QList<bool>{true, true};
    // The start of the box is carried over from the second call, so the box is announced only
    // after the third call.
    QTest::newRow("end of one sentence and the start of the next")
        << false
        << QList<QByteArray>{SystemLines[0] + SystemLines[1],
                             SystemLines[2] + SystemLines[3] + '\n' + BoxStart, BoxEnd + '\n'}
        << systemAndBox << QList<int>{0, 1, 2} << QList<bool>{true, true, true};
    QTest::newRow("white space only between sentences changes nothing")
        << false << QList<QByteArray>{System, " \t\n\n\r\n", Box} << systemAndBox
        << QList<int>{1, 1, 2} << QList<bool>{true, true, true};
    QTest::newRow("white space only before any sentence")
        << false << QList<QByteArray>{"\n", "  \n\n"} << QStringList() << QList<int>{0, 0}
        << QList<bool>{true, true};
    // An unknown element at the top level is reported as error 1, and the call returns false.
    QTest::newRow("unknown top-level element fails")
        << false << QList<QByteArray>{"<Foo/>\n\n"} << parseError << QList<int>{1}
        << QList<bool>{false};
    // An unknown element inside a box, together with its children, is skipped without an error,
    // but inside a system it fails the whole sentence.
    QTest::newRow("unknown element inside a box is ignored")
        << false << QList<QByteArray>{BoxStart + "<Foo a='1'><Bar/></Foo>\n" + BoxEnd}
        << boxOnly << QList<int>{1} << QList<bool>{true};
    QTest::newRow("unknown element inside a system fails")
        << false
        << QList<QByteArray>{SystemLines[0] + "<Foo/>\n" + SystemLines[3] + '\n'}
        << parseError << QList<int>{1} << QList<bool>{false};
    // Two complete sentences on one line are both announced by a single call.
    QTest::newRow("two empty-element sentences on one line")
        << false << QList<QByteArray>{"<OxBox id='1'/><OxBox id='2' />\n\n"} << twoBoxes
        << QList<int>{2} << QList<bool>{true};
    QTest::newRow("end tag whose > comes on the next line")
        << false << QList<QByteArray>{"<OxBox id='1'></OxBox\n", " >\n\n<OxBox id='2'/>\n"}
        << twoBoxes << QList<int>{1, 2} << QList<bool>{true, true};
    QTest::newRow("comment before a sentence")
        << false << QList<QByteArray>{"<!-- a box -->\n", Box} << boxOnly << QList<int>{0, 1}
        << QList<bool>{true, true};
    // With no batches, FeedBatches writes no file, so ParseFile reports error 2 and returns false.
    QTest::newRow("missing file") << true << QList<QByteArray>() << QStringList{"error 2"}
                                  << QList<int>{1} << QList<bool>{false};
    QTest::newRow("file with one box")
        << true << QList<QByteArray>{Box} << boxOnly << QList<int>{1} << QList<bool>{true};
    // At the end of a file a sentence is complete even without a final line end.
    QTest::newRow("file with a box and no line end after it")
        << true << QList<QByteArray>{BoxStart + "\t</OxBox>"} << boxOnly << QList<int>{1}
        << QList<bool>{true};
    QTest::newRow("empty file") << true << QList<QByteArray>{""} << parseError
                                << QList<int>{1} << QList<bool>{false};
    QTest::newRow("file that ends inside its sentence")
        << true << QList<QByteArray>{SystemLines[0] + SystemLines[1]} << parseError
        << QList<int>{1} << QList<bool>{false};
    // Unlike a connection, a file is not read on after its first fault: a
    // damaged file must not load the box that follows the damage.
    QTest::newRow("file with a damaged sentence before a good one")
        << true << QList<QByteArray>{"<OxBox id='1'>\n<OxPhysDrive>\n</OxSystem>\n\n" + Box}
        << parseError << QList<int>{1} << QList<bool>{false};
    // The first box is announced before the fault is reached, and reading stops at the fault, so
    // the second box is never read.
    QTest::newRow("file with a good sentence before a damaged one")
        << true << QList<QByteArray>{Box + "<<<\n\n" + Box}
        << QStringList{QStringLiteral("OxBox"), QStringLiteral("error 1")} << QList<int>{2}
        << QList<bool>{false};
}

void TestFraming::edgeCases()
{
    QFETCH(bool, fromFile);
    QFETCH(QList<QByteArray>, batches);
    QFETCH(QStringList, events);
    QFETCH(QList<int>, eventsAfterCall);
    QFETCH(QList<bool>, results);

    // Events, per-call counts and results are compared separately, so a failure shows which of the
    // three differs.
    const FeedRecord record = FeedBatches(fromFile, batches);
    QCOMPARE(record.Events, events);
    QCOMPARE(record.EventsAfterCall, eventsAfterCall);
    QCOMPARE(record.Results, results);
}

// Each call gives a new test object; the caller owns it.
QObject* MakeFramingTests()
{
    return new TestFraming;
}

#include "TestFraming.moc"
