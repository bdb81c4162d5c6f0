// Peek/poke data on the wire and the bounds on what a client can make the
// command hold.
#include <QtTest>

#include "CommandTests.h"
#include "OxPeekPokeCmd.h"

#include <memory>

namespace {

// Gives the object as a peek/poke command only when its type code says so, otherwise nullptr, so a
// failed or wrong parse fails QVERIFY instead of a bad cast.
OxPeekPokeCmd* AsPeekPoke(const std::unique_ptr<OxObject>& rObject)
{
    return rObject && rObject->GetType() == OxPeekPokeCmdType
               ? static_cast<OxPeekPokeCmd*>(rObject.get())
               : nullptr;
}

// Repeatable bytes: byte i is (7i + 3) & 0xFF, so index 0 gives 3, 1 gives 10 and 37 gives 262 &
// 0xFF = 6.
QByteArray Pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return bytes;
}

} // namespace

class TestPeekPoke : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dataElements_data();
    void dataElements();
    void received_data();
    void received();
};

// Each row is a data size and the byte count of each Data element: at most 200 per element, so 512
// splits into 200, 200 and 112, and no data writes no element.
void TestPeekPoke::dataElements_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("perElement");
    QTest::newRow("no data, no element") << 0 << QList<int>{};
    QTest::newRow("1") << 1 << QList<int>{1};
    QTest::newRow("200") << 200 << QList<int>{200};
    QTest::newRow("201") << 201 << QList<int>{200, 1};
    QTest::newRow("512") << 512 << QList<int>{200, 200, 112};
}

void TestPeekPoke::dataElements()
{
    QFETCH(int, size);
    QFETCH(QList<int>, perElement);

    OxPeekPokeCmd cmd;
    // A write in address mode 2; the other fields only need fixed values so the XML is stable.
    cmd.SetReadOp(false);
    cmd.SetBoxSN(QStringLiteral("AB"));
    cmd.SetAddressMode(2);
    cmd.SetAddress(0);
    cmd.SetLength(size);
    cmd.SetData(Pattern(size));
    const QString xml = WriteToText(&cmd);

    const QStringList lines = xml.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The two extra lines are the opening and closing command tags; each line between them is one
    // Data element.
    QCOMPARE(lines.size(), perElement.size() + 2);
    for (int i = 0; i < perElement.size(); ++i) {
        const QString& line = lines.at(i + 1);
        QVERIFY2(line.startsWith(QLatin1String("<Data value='")) && line.endsWith(QLatin1String(" ' />")),
                 qPrintable(line));
        // 13 is the length of "<Data value='"; dropping the last 4 characters removes "' />", and
        // the blank left before them is skipped by SkipEmptyParts, so the count is the number of
        // byte values.
        QCOMPARE(line.mid(13, line.size() - 13 - 4).split(QLatin1Char(' '), Qt::SkipEmptyParts).size(),
                 perElement.at(i));
    }

    std::unique_ptr<OxObject> pRead(ReadSentence(xml));
    QVERIFY(AsPeekPoke(pRead));
    QCOMPARE(AsPeekPoke(pRead)->GetData(), Pattern(size));
    // Reading and writing again must give the same text, so what the writer produces is what the
    // reader accepts.
    QCOMPARE(WriteToText(pRead.get()), xml);
}

// Each row hand-writes the attributes and Data values and gives the address, length and data the
// reader must produce.
void TestPeekPoke::received_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QStringList>("dataValues");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("data");

    const QString base = QStringLiteral("ReadOp='0' AddressMode='1' ");
    QTest::newRow("two elements fill 16 bytes in order")
        << base + "Address='16' Length='16'" << QStringList{"0 1 2 3 4 5 6 7 ", "8 9 a b c d e f "}
        << 16 << 16 << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    QTest::newRow("lower-case hex without leading zeros")
        << base + "Address='0' Length='3'" << QStringList{"0 1f a0 "} << 0 << 3
        << QByteArray::fromHex("001fa0");
    // Only the low 8 bits of a value are kept (1ff gives ff), and a value that is not hex gives 0.
    QTest::newRow("low 8 bits, not hex is 0")
        << base + "Address='0' Length='3'" << QStringList{"1ff zz 5"} << 0 << 3
        << QByteArray::fromHex("ff0005");
    QTest::newRow("bytes beyond Length are dropped")
        << base + "Address='0' Length='2'" << QStringList{"1 2 3 4", "5 6"} << 0 << 2
        << QByteArray::fromHex("0102");
    // Without Length, GetLength reads -1 and the Data values are ignored.
    QTest::newRow("no Length, no data")
        << base + "Address='0'" << QStringList{"1 2 3"} << 0 << -1 << QByteArray();
    QTest::newRow("fewer bytes than Length are zero")
        << base + "Address='0' Length='4'" << QStringList{"9"} << 0 << 4
        << QByteArray::fromHex("09000000");
    QTest::newRow("Length 512 is held")
        << base + "Address='0' Length='512'" << QStringList{} << 0 << 512 << QByteArray(512, '\0');
    // 512 is the most data held: a larger Length is kept as given but no data is filled, even for
    // the largest int.
    QTest::newRow("Length 513 is kept but holds nothing")
        << base + "Address='0' Length='513'" << QStringList{"1 2"} << 0 << 513 << QByteArray();
    QTest::newRow("huge Length allocates nothing")
        << base + "Address='0' Length='2147483647'" << QStringList{"1 2"} << 0 << 2147483647
        << QByteArray();
    // A Length that does not fit an int reads as 0, which, like Length 0, holds no data.
    QTest::newRow("Length beyond int reads 0")
        << base + "Address='0' Length='99999999999'" << QStringList{"1"} << 0 << 0 << QByteArray();
    QTest::newRow("Length 0") << base + "Address='0' Length='0'" << QStringList{"1"} << 0 << 0
                              << QByteArray();
    // 4294967295 reads as -1, and any address past 32 bits, even past 64, also reads -1 instead of
    // wrapping to a small number; a non-number reads 0.
    QTest::newRow("Address 4294967295 is -1")
        << base + "Address='4294967295' Length='1'" << QStringList{} << -1 << 1 << QByteArray(1, '\0');
    QTest::newRow("Address above 32 bits does not wrap to 0")
        << base + "Address='4294967296' Length='1'" << QStringList{} << -1 << 1 << QByteArray(1, '\0');
    QTest::newRow("Address above 64 bits does not read as 0")
        << base + "Address='99999999999999999999' Length='1'" << QStringList{} << -1 << 1
        << QByteArray(1, '\0');
    QTest::newRow("Address -1 as written stays -1")
        << base + "Address='-1' Length='1'" << QStringList{} << -1 << 1 << QByteArray(1, '\0');
    QTest::newRow("Address that is not a number reads 0")
        << base + "Address='x' Length='1'" << QStringList{} << 0 << 1 << QByteArray(1, '\0');
}

void TestPeekPoke::received()
{
    QFETCH(QString, attributes);
    QFETCH(QStringList, dataValues);
    QFETCH(int, address);
    QFETCH(int, length);
    QFETCH(QByteArray, data);

    // A Data element without a value comes first, each Data carries an extra attribute, and an
    // Unknown element comes last; the reader must pass over all of them without changing the
    // result.
    QString xml = QStringLiteral("<OxPeekPokeCmd ") + attributes + QStringLiteral(">\n<Data />\n");
    for (const QString& value : dataValues)
        xml += QStringLiteral("<Data other='1' value='") + value + QStringLiteral("' />\n");
    xml += QStringLiteral("<Unknown/>\n</OxPeekPokeCmd>\n");

    std::unique_ptr<OxObject> pRead(ReadSentence(xml));
    OxPeekPokeCmd* pCmd = AsPeekPoke(pRead);
    QVERIFY(pCmd);
    QCOMPARE(pCmd->GetAddress(), address);
    QCOMPARE(pCmd->GetLength(), length);
    QCOMPARE(pCmd->GetData(), data);
    // ReadOp and AddressMode come from the base attributes shared by every row.
    QVERIFY(!pCmd->GetReadOp());
    QCOMPARE(pCmd->GetAddressMode(), 1);
}

// Runs the peek/poke tests and returns the result of qExec.
int RunPeekPokeTests(int argc, char** argv)
{
    TestPeekPoke t;
    return QTest::qExec(&t, argc, argv);
}

#include "TestPeekPoke.moc"
