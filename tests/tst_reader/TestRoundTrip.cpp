/*
 * Reads each sample sentence from RoundTripSentences, from a connection or from a file, and checks
 * that every announced object writes back exactly the text it came from. CheckAnnounced compares
 * event names taken from each sentence's first tag, then the rewritten text. Other tests split the
 * joined sentences at line ends in every single place, per line, and in random runs, and feed
 * several sentences in one batch; none of these may change the result.
 */
#include "ReaderFixture.h"

#include "OxXmlProcessor.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString ClassOf(const QString& rSentence)
{
    // For "<OxBox id='1'/>" this reads the letters and digits after the first '<' and gives
    // "OxBox".
    const qsizetype iStart = rSentence.indexOf(QLatin1Char('<')) + 1;
    qsizetype iEnd = iStart;
    while (iEnd < rSentence.size() && rSentence.at(iEnd).isLetterOrNumber())
        ++iEnd;
    return rSentence.mid(iStart, iEnd - iStart);
}

// Every sentence arrived, in order, and writes exactly the text it was
// read from.
void CheckAnnounced(const QStringList& rEvents,
                    const std::vector<std::unique_ptr<OxObject>>& rSentences,
                    const QList<std::pair<QString, QString>>& rExpected)
{
    // Only the text of each pair is checked; its name serves as a row label elsewhere.
    QStringList expectedEvents;
    for (const auto& sentence : rExpected)
        expectedEvents << ClassOf(sentence.second);
    QCOMPARE(rEvents, expectedEvents);
    // QCOMPARE returns on a failed event comparison, so rSentences is indexed here only when the
    // counts match.
    for (int i = 0; i < rExpected.size(); ++i)
        QCOMPARE(RewriteReceived(*rSentences[i]), rExpected[i].second);
}

} // namespace

class TestRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void sentenceReadsBackToTheSameText_data();
    void sentenceReadsBackToTheSameText();
    void everySplitAtLineEnds();
    void severalSentencesInOneBatch_data();
    void severalSentencesInOneBatch();
};

void TestRoundTrip::sentenceReadsBackToTheSameText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fromFile");
    for (const auto& sentence : RoundTripSentences()) {
        QTest::addRow("%s from a connection", qPrintable(sentence.first)) << sentence.second << false;
        QTest::addRow("%s from a file", qPrintable(sentence.first)) << sentence.second << true;
    }
}

void TestRoundTrip::sentenceReadsBackToTheSameText()
{
    QFETCH(QString, text);
    QFETCH(bool, fromFile);
    FeedRecord record = FeedBatches(fromFile, {text.toUtf8() + '\n'});
    QCOMPARE(record.Results, QList<bool>{true});
    CheckAnnounced(record.Events, record.Sentences, {{QString(), text}});
}

void TestRoundTrip::everySplitAtLineEnds()
{
    const QList<std::pair<QString, QString>> sentences = RoundTripSentences();
    const QList<QByteArray> lines = SplitLines(WireText(sentences));
    // Makes sure the cut loop below covers many cut positions.
    QVERIFY(lines.size() > 100);

    // One cut after each line end: two batches.
    for (int iCut = 1; iCut < lines.size(); ++iCut) {
        const FeedRecord record =
            FeedBatches(false, {lines.mid(0, iCut).join(), lines.mid(iCut).join()});
        QCOMPARE(record.Results, (QList<bool>{true, true}));
        CheckAnnounced(record.Events, record.Sentences, sentences);
        // Stop at the first failing cut and name it, rather than repeating the failure for every
        // later cut.
        if (QTest::currentTestFailed()) {
            qWarning("cut after line %d", iCut);
            return;
        }
    }

    // Every line a batch of its own.
    {
        const FeedRecord record = FeedBatches(false, lines);
        CheckAnnounced(record.Events, record.Sentences, sentences);
    }

    // Many cuts at once, at line ends chosen by a fixed seed.
    QRandomGenerator random(20240517);
    for (int iRound = 0; iRound < 40; ++iRound) {
        QList<QByteArray> batches;
        int iLine = 0;
        while (iLine < lines.size()) {
            // Batches of 1 to 12 lines: bounded(12) gives 0 to 11.
            const int iCount = 1 + int(random.bounded(12));
            batches << lines.mid(iLine, iCount).join();
            iLine += iCount;
        }
        const FeedRecord record = FeedBatches(false, batches);
        CheckAnnounced(record.Events, record.Sentences, sentences);
        if (QTest::currentTestFailed())
            return;
    }
}

void TestRoundTrip::severalSentencesInOneBatch_data()
{
    QTest::addColumn<QList<int>>("picks");
    QTest::newRow("two: system and event log") << QList<int>{0, 3};
    QTest::newRow("two: event then blob") << QList<int>{4, 5};
    QTest::newRow("three: blob, box, configuration") << QList<int>{6, 1, 2};
    QTest::newRow("three of the same kind") << QList<int>{4, 4, 4};
    QTest::newRow("three commands: reply and two pushes") << QList<int>{7, 12, 7};
    QTest::newRow("all of them") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
}

void TestRoundTrip::severalSentencesInOneBatch()
{
    QFETCH(QList<int>, picks);
    const QList<std::pair<QString, QString>> all = RoundTripSentences();
    // The picks index the sample list directly, so "all of them" needs at least 15 samples.
    QList<std::pair<QString, QString>> sentences;
    for (int i : picks)
        sentences << all.at(i);

    // One batch from a connection, and the same text as one file.
    for (bool bFromFile : {false, true}) {
        // The same text read as a file must give the same announcements as from a connection.
        const FeedRecord record = FeedBatches(bFromFile, {WireText(sentences)});
        QCOMPARE(record.Results, QList<bool>{true});
        CheckAnnounced(record.Events, record.Sentences, sentences);
    }
}

QObject* MakeRoundTripTests()
{
    return new TestRoundTrip;
}

#include "TestRoundTrip.moc"
