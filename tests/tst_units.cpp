// Shared helpers of the object model: code lists, units, byte order and the
// XML value forms.
#include <QtTest>

#include "OxByteOrder.h"
#include "OxCodeList.h"
#include "OxUnits.h"
#include "OxXmlValue.h"
#include "OxXmlWriter.h"

#include <climits>
#include <functional>

namespace {

// The code list as the definition reads: each code unit in decimal, joined
// by ", ".
QString ReferenceCodeList(const QString& rText)
{
    QStringList codes;
    for (QChar c : rText)
        codes << QString::number(c.unicode());
    return codes.join(QStringLiteral(", "));
}

// Every code unit once, then a text long enough to be written in several
// pieces, mostly of the units below 128.
QString EveryCodeUnit()
{
    QString text;
    for (int c = 0; c < 0x10000; ++c)
        text += QChar(ushort(c));
    for (int i = 0; i < 5000; ++i)
        text += QChar(ushort(i % 131));
    return text;
}

QString Written(const std::function<void(OxXmlWriter&)>& rWrite)
{
    QString text;
    QTextStream stream(&text);
    {
        OxXmlWriter writer(stream);
        rWrite(writer);
    }
    stream.flush();
    return text;
}

} // namespace

class TestUnits : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void codeListWrite_data();
    void codeListWrite();
    void codeListRead_data();
    void codeListRead();
    void codeListOfEveryUnit();
    void writerForms_data();
    void writerForms();
    void units();
    void swaps();
    void valueForms_data();
    void valueForms();
    void leadingDouble_data();
    void leadingDouble();
};

void TestUnits::codeListWrite_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("codes");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("A") << "A" << "65";
    QTest::newRow("AB") << "AB" << "65, 66";
    // U+1F600 lies outside the basic plane, so it is listed as its two UTF-16 code units (55357,
    // 56832) rather than one code point; the list works on code units throughout.
    QTest::newRow("outside basic plane")
        << QString::fromUcs4(U"\U0001F600") << "55357, 56832";
    // A quote and an ampersand become plain numbers, so a code list can sit in a quoted attribute
    // without any escaping.
    QTest::newRow("quote and amp") << "'&" << "39, 38";
}

void TestUnits::codeListWrite()
{
    QFETCH(QString, text);
    QFETCH(QString, codes);
    // Each row is checked both ways: the text gives exactly the writer's form, and that form reads
    // back to the same text.
    QCOMPARE(StringToCodeList(text), codes);
    QCOMPARE(CodeListToString(codes), text);
}

void TestUnits::codeListRead_data()
{
    QTest::addColumn<QString>("codes");
    QTest::addColumn<QString>("text");
    QTest::newRow("blank after comma") << "65, 66" << "AB";
    QTest::newRow("no blank") << "65,66" << "AB";
    QTest::newRow("leading blank, trailing comma") << " 65, 66," << "AB";
    // An empty piece between commas, or at either end, is skipped ("65,,66" gives "AB"), while
    // each piece that fails to read adds a NUL unit instead of being dropped.
    QTest::newRow("double comma") << "65,,66" << "AB";
    QTest::newRow("leading comma") << ",65" << "A";
    QTest::newRow("not a number") << "x" << QString(QChar(0));
    QTest::newRow("too large") << "70000" << QString(QChar(0));
    QTest::newRow("negative") << "-1" << QString(QChar(0));
    QTest::newRow("empty") << QString() << QString();
    // Pieces in other forms than the writers' read as the conversion does.
    QTest::newRow("blank piece") << "65, ,66" << QStringLiteral("A") + QChar(0) + QStringLiteral("B");
    QTest::newRow("tab, line end and trailing blank") << "\t65\n, 66 " << "AB";
    QTest::newRow("plus sign") << "+65" << "A";
    QTest::newRow("six digits with leading zeros") << "000065,0066" << "AB";
    // 65535 is the highest code accepted; 70000 and 99999 fall outside it and become NUL.
    QTest::newRow("largest code") << "65535" << QString(QChar(0xFFFF));
    QTest::newRow("five digits too large") << "99999" << QString(QChar(0));
    QTest::newRow("blank inside") << "6 5" << QString(QChar(0));
    QTest::newRow("hexadecimal") << "0x41" << QString(QChar(0));
}

void TestUnits::codeListRead()
{
    QFETCH(QString, codes);
    QFETCH(QString, text);
    QCOMPARE(CodeListToString(codes), text);
}

void TestUnits::codeListOfEveryUnit()
{
    // The text holds 0x10000 + 5000 = 70536 units, lone surrogates and NUL among them. It must
    // match the independent reference, read back unchanged and come out of the writer's attribute
    // form as the same list.
    const QString text = EveryCodeUnit();
    const QString codes = StringToCodeList(text);
    QCOMPARE(codes, ReferenceCodeList(text));
    QCOMPARE(CodeListToString(codes), text);
    QCOMPARE(Written([&](OxXmlWriter& rWriter) { rWriter.CodeListAttribute(u"t", text); }),
             QStringLiteral(" t='") + codes + QStringLiteral("'"));
}

void TestUnits::writerForms_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("expected");
    using W = OxXmlWriter;
    // The largest unsigned value is written in full decimal, with no exponent.
    QTest::newRow("unsigned, largest") << Written([](W& w) { w.UnsignedAttribute(u"v", ULLONG_MAX); })
                                       << QStringLiteral(" v='18446744073709551615'");
    QTest::newRow("unsigned, zero") << Written([](W& w) { w.UnsignedAttribute(u"v", 0); }) << " v='0'";
    QTest::newRow("signed, lowest") << Written([](W& w) { w.SignedAttribute(u"v", LLONG_MIN); })
                                    << QStringLiteral(" v='") + QString::number(LLONG_MIN) + "'";
    QTest::newRow("signed, negative int") << Written([](W& w) { w.SignedAttribute(u"v", INT_MIN); })
                                          << QStringLiteral(" v='") + QString::number(INT_MIN) + "'";
    // An id of -1 is written as its unsigned 32-bit value, 4294967295.
    QTest::newRow("id, unset") << Written([](W& w) { w.IdAttribute(u"id", -1); }) << " id='4294967295'";
    QTest::newRow("flags") << Written([](W& w) { w.FlagAttribute(u"a", true).FlagAttribute(u"b", false); })
                           << " a='1' b='0'";
    // Hexadecimal is lower case with a 0x prefix, and zero is still written as 0x0.
    QTest::newRow("hex, zero") << Written([](W& w) { w.HexAttribute(u"h", 0); }) << " h='0x0'";
    QTest::newRow("hex, largest") << Written([](W& w) { w.HexAttribute(u"h", ULLONG_MAX); })
                                  << " h='0xffffffffffffffff'";
    for (double gb : {0.0, 152.62317895889282, 123456.5, 1e-7, 8.796093022208e12}) {
        // Each value is written twice in one element, so a second call in a row must give the same
        // text as GBText.
        QTest::addRow("gigabytes %g", gb) << Written([gb](W& w) { w.GBAttribute(u"g", gb).GBAttribute(u"g", gb); })
                                          << QStringLiteral(" g='%1' g='%1'").arg(OxXmlValue::GBText(gb));
    }
    QTest::newRow("empty code list") << Written([](W& w) { w.CodeListAttribute(u"t", QString()); }) << " t=''";
    // Pieces longer than the writer's buffer, and pieces that no longer fit
    // behind what it holds, keep their order.
    const QString longText(5000, QLatin1Char('y'));
    const QByteArray longMarkup(3000, 'm');
    QTest::newRow("long pieces") << Written([&](W& w) {
        w.Markup(u"<a").Text(longText).Markup(QLatin1String(longMarkup)).TextAttribute(u"x", longText).Markup(u"/>");
    }) << QStringLiteral("<a") + longText + QLatin1String(longMarkup) + " x='" + longText + "'/>";
    QTest::newRow("flushed between") << Written([](W& w) {
        // Flushing partway through must neither repeat nor drop what was already written.
        w.Markup(u"<a>");
        w.Flush();
        w.Unsigned(7).Markup(u"</a>");
    }) << "<a>7</a>";
}

void TestUnits::writerForms()
{
    QFETCH(QString, written);
    QFETCH(QString, expected);
    QCOMPARE(written, expected);
}

void TestUnits::units()
{
    // 2097152 sectors (2^21) make exactly one GB, the divisor in the rows below.
    QCOMPARE(SectorsToGB(2097152), 1.0);
    // 320072933 / 2097152 = 152.623178..., which GBText rounds to six significant digits,
    // "152.623".
    QCOMPARE(OxXmlValue::GBText(SectorsToGB(320072933)), QStringLiteral("152.623"));
    // (2^64 - 1) / 2^21 is about 8.8e12, too large for fixed notation, so GBText switches to an
    // exponent.
    QCOMPARE(OxXmlValue::GBText(SectorsToGB(Q_UINT64_C(0xFFFFFFFFFFFFFFFF))),
             QStringLiteral("8.79609e+12"));
    // 1.5 * 2097152 = 3145728. Negative sizes keep their sign: -0.5 gives -1048576.
    QCOMPARE(GBToSectors(1.5), qint64(3145728));
    QCOMPARE(GBToSectors(-0.5), qint64(-1048576));
    // Half a GB is 1048576 sectors and the count rounds down: 2097151 / 1048576 = 1.99999 gives 1,
    // and 1048575 gives 0.
    QCOMPARE(SectorsToHalfGB(2097151), quint64(1));
    QCOMPARE(SectorsToHalfGB(1048575), quint64(0));
    QCOMPARE(HalfGBToSectors(3), quint64(3145728));
}

void TestUnits::swaps()
{
    QCOMPARE(SwapBytes16(0x1234), quint16(0x3412));
    QCOMPARE(SwapBytes32(0x12345678u), 0x78563412u);

    char three[] = {1, 2, 3};
    // With an odd length of 3 only the first pair is swapped, and the last byte stays where it is.
    SwapBuffer16(three, 3);
    QCOMPARE(QByteArray(three, 3), QByteArray("\x02\x01\x03", 3));

    // The union lets SwapBuffer32 take int words while the test checks the single bytes.
    union {
        int words[2];
        char bytes[8];
    } six = {};
    for (int i = 0; i < 6; ++i)
        six.bytes[i] = char(i + 1);
    // The length is in bytes: 6 bytes hold one whole word, which is swapped and counted (1). Bytes
    // 5 and 6 are left as they were.
    QCOMPARE(SwapBuffer32(six.words, 6), 1);
    QCOMPARE(QByteArray(six.bytes, 6), QByteArray("\x04\x03\x02\x01\x05\x06", 6));
    // A zero or negative length swaps nothing and reports 0. A negative length for SwapBuffer16
    // also leaves the buffer untouched.
    QCOMPARE(SwapBuffer32(six.words, 0), 0);
    QCOMPARE(SwapBuffer32(six.words, -4), 0);
    SwapBuffer16(three, -1);
    QCOMPARE(QByteArray(three, 3), QByteArray("\x02\x01\x03", 3));
}

void TestUnits::valueForms_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("signedValue");
    QTest::addColumn<qulonglong>("sectors");
    QTest::newRow("zero") << "0" << false << 0 << 0 << 0ull;
    QTest::newRow("two") << "2" << true << 2 << 2 << 2ull;
    QTest::newRow("true is no number") << "true" << false << 0 << 0 << 0ull;
    // 4294967295 reads as the unset id -1, but ReadInt gives 0 because the value is beyond int.
    QTest::newRow("unset id") << "4294967295" << true << -1 << 0 << 4294967295ull;
    // Blanks around a number are accepted, while trailing text such as "5x" makes every form read
    // 0.
    QTest::newRow("white space") << " 7 " << true << 7 << 7 << 7ull;
    // A negative number is read only by ReadInt; the id, flag and unsigned forms give 0 or false.
    QTest::newRow("minus") << "-3" << false << 0 << -3 << 0ull;
    QTest::newRow("trailing text") << "5x" << false << 0 << 0 << 0ull;
    // A value past 32 bits is read only by ReadULongLong; the narrower forms give 0 and the flag
    // false.
    QTest::newRow("64-bit") << "320072933000" << false << 0 << 0 << 320072933000ull;
    QTest::newRow("empty") << "" << false << 0 << 0 << 0ull;
}

void TestUnits::valueForms()
{
    QFETCH(QString, value);
    QFETCH(bool, flag);
    QFETCH(int, id);
    QFETCH(int, signedValue);
    QFETCH(qulonglong, sectors);
    QCOMPARE(OxXmlValue::ReadFlag(value), flag);
    QCOMPARE(OxXmlValue::ReadId(value), id);
    QCOMPARE(OxXmlValue::ReadInt(value), signedValue);
    QCOMPARE(OxXmlValue::ReadULongLong(value), sectors);
    QCOMPARE(OxXmlValue::IdText(-1), QStringLiteral("4294967295"));
    QCOMPARE(OxXmlValue::Attribute("id", OxXmlValue::IdText(3)), QStringLiteral(" id='3'"));
}

void TestUnits::leadingDouble_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    // Only the leading number counts, and a suffix such as "%" or "GB" is ignored ("1e3GB" gives
    // 1000). Text with no leading number gives 0.
    QTest::newRow("percent") << "50.5%" << 50.5;
    QTest::newRow("plain") << "12" << 12.0;
    QTest::newRow("blank first") << " 3.25 " << 3.25;
    QTest::newRow("no number") << "abc" << 0.0;
    QTest::newRow("exponent") << "1e3GB" << 1000.0;
    QTest::newRow("empty") << "" << 0.0;
}

void TestUnits::leadingDouble()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(OxXmlValue::ReadLeadingDouble(text), value);
}

QTEST_GUILESS_MAIN(TestUnits)
#include "tst_units.moc"
