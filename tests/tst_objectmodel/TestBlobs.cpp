/*
 * Checks how a blob turns bytes into text and back. Written, a blob gives a checksum, an announced
 * TextSize and base64 text split into Data elements of at most 200 characters. Received, it is fed
 * attributes first and then Data elements through the same calls the reader uses, and its bytes
 * are rebuilt from them when first asked for. Further cases cover padding and stray blanks, text
 * past the announced or largest size, checksum matching and copying, rewriting a blob whose data
 * was never asked for, and loading data from a file.
 */
#include "ModelFixture.h"

#include "OxBlob.h"
#include "OxObjectFactory.h"

#include <QTemporaryDir>
#include <QTest>

class TestBlobs : public QObject
{
    Q_OBJECT

private slots:
    void writtenForms_data();
    void writtenForms();
    void largeImageLines();
    void encodeAndDecode_data();
    void encodeAndDecode();
    void receivedText_data();
    void receivedText();
    void checksums();
    void announcedSizeIsBounded();
    void loadFile();
};

namespace {
// Byte i is (i * step) mod 256, so the same size and step always give the same bytes; with step 1
// and 450 bytes the values wrap past 255 once.
QByteArray Pattern(int size, int step)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * step) % 256);
    return data;
}

// Feeds a received blob as the reader does: attributes, then Data elements.
void Receive(OxBlob& rBlob, const QString& rChecksum, const QString& rTextSize,
             const QStringList& rDataValues)
{
    // A null string means the attribute is left out, unlike an empty value, so cases can test a
    // blob that never hears a TextSize or checksum.
    QList<std::pair<QString, QString>> attributes;
    if (!rChecksum.isNull())
        attributes.append({QStringLiteral("checksum"), rChecksum});
    if (!rTextSize.isNull())
        attributes.append({QStringLiteral("TextSize"), rTextSize});
    rBlob.ReadAttributes(Attributes(attributes));
    for (const QString& value : rDataValues)
        rBlob.StartSubElement(QStringLiteral("Data"), Attributes({{QStringLiteral("value"), value}}));
}
} // namespace

void TestBlobs::writtenForms_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");

    // A blob with no bytes writes nothing at all, not even an empty OxBlob element.
    QTest::newRow("0 bytes") << QByteArray() << QString();
    QTest::newRow("3 bytes") << QByteArray("abc")
                             << QStringLiteral("<OxBlob checksum=\"40485\" TextSize='4'>\n"
                                               "<Data value='YWJj' />\n</OxBlob>\n");
    // 450 bytes are 150 base64 groups, which is 600 characters, so the text fills exactly three
    // Data elements of 200 characters each.
    const QByteArray data450 = Pattern(450, 1);
    const QString text450 = QString::fromLatin1(data450.toBase64());
    QTest::newRow("450 bytes") << data450
                               << QStringLiteral("<OxBlob checksum=\"3340\" TextSize='600'>\n")
                                      + QStringLiteral("<Data value='") + text450.mid(0, 200)
                                      + QStringLiteral("' />\n<Data value='") + text450.mid(200, 200)
                                      + QStringLiteral("' />\n<Data value='") + text450.mid(400, 200)
                                      + QStringLiteral("' />\n</OxBlob>\n");
}

void TestBlobs::writtenForms()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);
    OxBlob blob;
    QVERIFY(blob.SetData(data));
    QCOMPARE(WriteToString(blob), expected);
}

void TestBlobs::largeImageLines()
{
    // 65536 bytes need 21846 base64 groups (the last one partial), so 87384 characters: 436 full
    // lines of 200 and a last line of 184.
    const QByteArray image = Pattern(65536, 7);
    OxBlob blob;
    blob.SetData(image);
    const QString written = WriteToString(blob);
    QStringList lines = written.split(QLatin1Char('\n'));
    // The written text ends with a line end, so splitting leaves an empty last piece.
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines.takeFirst(), QStringLiteral("<OxBlob checksum=\"42850\" TextSize='87384'>"));
    QCOMPARE(lines.takeLast(), QStringLiteral("</OxBlob>"));
    QCOMPARE(lines.size(), 437);
    QString text;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        QVERIFY(line.startsWith(QStringLiteral("<Data value='")));
        QVERIFY(line.endsWith(QStringLiteral("' />")));
        // Removes the 13 characters of "<Data value='" and the 4 characters of "' />" around the
        // text.
        const QString piece = line.mid(13, line.size() - 13 - 4);
        QCOMPARE(piece.size(), i < 436 ? 200 : 184);
        text += piece;
    }
    QCOMPARE(text, QString::fromLatin1(image.toBase64()));

    // Received as written, the image comes back whole and verifies.
    OxBlob received;
    Receive(received, QStringLiteral("42850"), QStringLiteral("87384"), {});
    // Feeds the text back in the same 200-character pieces it was written in.
    for (int i = 0; i < text.size(); i += 200)
        received.StartSubElement(QStringLiteral("Data"), Attributes({{"value", text.mid(i, 200)}}));
    QVERIFY(received.VerifyChecksum());
    QCOMPARE(received.GetData(), image);
}

void TestBlobs::encodeAndDecode_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("textSize");
    // TextSize is four times the byte count divided by three and rounded up; for example, 7 bytes
    // make 3 groups, so 12 characters.
    for (auto [size, textSize] : {std::pair{1, 4}, {2, 4}, {3, 4}, {4, 8}, {5, 8}, {7, 12},
                                  {10, 16}, {13, 20}, {150, 200}})
        QTest::addRow("%d bytes", size) << size << textSize;
}

void TestBlobs::encodeAndDecode()
{
    QFETCH(int, size);
    QFETCH(int, textSize);
    const QByteArray data = Pattern(size, 37);
    OxBlob blob;
    blob.SetData(data);
    const QString written = WriteToString(blob);
    const QString expectedText = QString::fromLatin1(data.toBase64());
    QCOMPARE(expectedText.size(), textSize);
    QVERIFY(written.contains(QStringLiteral("TextSize='%1'").arg(textSize)));
    QVERIFY(written.contains(QStringLiteral("<Data value='") + expectedText + QStringLiteral("' />")));

    OxBlob received;
    // Uses the sender's own checksum, so a passing VerifyChecksum shows that the decoded bytes
    // match what was sent.
    Receive(received, QString::number(blob.GetChecksum()), QString::number(textSize), {expectedText});
    QCOMPARE(received.GetData(), data);
    QVERIFY(received.VerifyChecksum());
}

void TestBlobs::receivedText_data()
{
    QTest::addColumn<QString>("textSize");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("no padding") << "8" << QStringList{"QUJDREVG"} << QByteArray("ABCDEF");
    QTest::newRow("one pad") << "8" << QStringList{"QUJDREU="} << QByteArray("ABCDE");
    QTest::newRow("two pads") << "8" << QStringList{"QUJDRA=="} << QByteArray("ABCD");
    // Spaces, tabs and line ends inside the text are skipped, even where a group is split across
    // two Data elements.
    QTest::newRow("blanks and line ends inside")
        << "12" << QStringList{"QU J\nDR", "EVG\t"} << QByteArray("ABCDEF");
    // Decoding ends at the first padded group, so "QUJD" after "QQ==" adds nothing.
    QTest::newRow("stops after padding") << "12" << QStringList{"QQ==QUJD"} << QByteArray("A");
    // Only whole four-character groups decode, so the two leftover characters of "QUJDRE" give no
    // byte.
    QTest::newRow("trailing partial group") << "7" << QStringList{"QUJDRE"} << QByteArray("ABC");
    // Only the first 4 announced characters are kept, so the second Data element is dropped.
    QTest::newRow("beyond the announced size is dropped")
        << "4" << QStringList{"QUJD", "REVG"} << QByteArray("ABC");
    // With no TextSize announced, no text is kept and the data stays empty.
    QTest::newRow("no size announced") << QString() << QStringList{"QUJD"} << QByteArray();
}

void TestBlobs::receivedText()
{
    QFETCH(QString, textSize);
    QFETCH(QStringList, values);
    QFETCH(QByteArray, data);
    OxBlob blob;
    Receive(blob, QString(), textSize, values);
    QCOMPARE(blob.GetData(), data);
    // Decoding happens once; the data stays.
    QCOMPARE(blob.GetData(), data);
}

void TestBlobs::checksums()
{
    OxBlob blob;
    // A fresh blob has checksum 0, and 0 also matches when there is no data, no text and no
    // received checksum.
    QCOMPARE(blob.GetChecksum(), quint64(0));
    // Neither data nor text nor checksum: the checksum of no bytes matches.
    QVERIFY(blob.VerifyChecksum());
    blob.SetData(QByteArray("123456789"));
    // Pins the checksum of the nine ASCII digits, so any change to how the checksum is worked out
    // fails here.
    QCOMPARE(blob.GetChecksum(), quint64(0x906E));

    // A received blob whose data differs from what was sent in one byte.
    OxBlob sent;
    sent.SetData(Pattern(450, 1));
    const QString sentXml = WriteToString(sent);
    QByteArray altered = Pattern(450, 1);
    // Flipping the low bit of one byte is enough to make VerifyChecksum fail.
    altered[100] = static_cast<char>(altered[100] ^ 1);
    OxBlob received;
    Receive(received, QString::number(sent.GetChecksum()), QStringLiteral("600"),
            {QString::fromLatin1(altered.toBase64())});
    QVERIFY(!received.VerifyChecksum());
    OxBlob intact;
    Receive(intact, QString::number(sent.GetChecksum()), QStringLiteral("600"),
            {QString::fromLatin1(sent.GetData().toBase64())});
    QVERIFY(intact.VerifyChecksum());

    // Writing a received blob whose data was never asked for keeps its
    // content.
    OxBlob unread;
    Receive(unread, QString::number(sent.GetChecksum()), QStringLiteral("600"),
            {QString::fromLatin1(sent.GetData().toBase64())});
    // Writing twice checks that writing alone, without GetData, keeps the received text and gives
    // the sender's XML each time.
    QCOMPARE(WriteToString(unread), sentXml);
    QCOMPARE(WriteToString(unread), sentXml);

    // A copy carries everything, the received text included.
    std::unique_ptr<OxBlob> copy(OxObjectFactory::GetFactory()->CopyBlob(&intact));
    QVERIFY(copy->VerifyChecksum());
    QCOMPARE(copy->GetData(), sent.GetData());
    QCOMPARE(WriteToString(*copy), sentXml);
}

void TestBlobs::announcedSizeIsBounded()
{
    OxBlob blob;
    // An announced size at the top of the 32-bit range neither fails nor drops the four characters
    // that were really sent.
    Receive(blob, QStringLiteral("1"), QStringLiteral("4294967295"), {QStringLiteral("QUJD")});
    QCOMPARE(blob.GetData(), QByteArray("ABC"));

    // A sender that announces more than the largest image and sends it:
    // everything past the bound is dropped.
    OxBlob flood;
    // The announced 100000 characters are sent in full, 100 chunks of 1000; the kept data is cut
    // at MaxTextSize characters, which decode to MaxTextSize / 4 * 3 bytes.
    Receive(flood, QString(), QStringLiteral("100000"), {});
    const QString chunk(1000, QLatin1Char('A'));
    for (int i = 0; i < 100; ++i)
        flood.StartSubElement(QStringLiteral("Data"), Attributes({{"value", chunk}}));
    QCOMPARE(flood.GetData().size(), qsizetype(OxBlob::MaxTextSize / 4 * 3));
}

void TestBlobs::loadFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    OxBlob blob;
    blob.SetData(QByteArray("keep"));
    // A file that cannot be read makes LoadFile return false and leaves the earlier data in place.
    QVERIFY(!blob.LoadFile(dir.filePath(QStringLiteral("missing.bin"))));
    QCOMPARE(blob.GetData(), QByteArray("keep"));

    QFile file(dir.filePath(QStringLiteral("image.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Pattern(1000, 3));
    file.close();
    QVERIFY(blob.LoadFile(file.fileName()));
    QCOMPARE(blob.GetData(), Pattern(1000, 3));
}

// Runs only this class's slots, with the command line passed through, and returns the QTest
// result.
int RunBlobTests(int argc, char** argv)
{
    TestBlobs tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "TestBlobs.moc"
