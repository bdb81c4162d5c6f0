// The scrambled form in which a password travels.
#include <QtTest>

#include "CommandTests.h"
#include "OxCodeList.h"
#include "OxPasswordInfoCmd.h"
#include "OxPasswordScrambler.h"

#include <memory>

namespace {

// A 20-character text with characters outside ASCII, so the form has to
// carry full UTF-16 units.
const QString LongPassword = QStringLiteral("pA5s\u00e9w\u20acrd-'<\">&\n\t9xyzQ");

// The Password attribute of a command's XML, decoded.
QString StoredForm(OxPasswordInfoCmd& rCmd)
{
    // 10 is the length of "Password='", so start points at the value, which runs to the next
    // single quote.
    const QString xml = WriteToText(&rCmd);
    const int start = xml.indexOf(QLatin1String("Password='")) + 10;
    const int end = xml.indexOf(QLatin1Char('\''), start);
    // The attribute is a code list; decoding it gives the stored form itself.
    return CodeListToString(xml.mid(start, end - start));
}

// Only ASCII letters and digits count; isLetterOrNumber alone would also accept letters such as é.
bool IsLetterOrDigit(QChar c)
{
    return c.unicode() < 128 && c.isLetterOrNumber();
}

} // namespace

class TestPassword : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tables();
    void roundTrip_data();
    void roundTrip();
    void sameTextSameForm();
    void receivedForms_data();
    void receivedForms();
    void assignmentRescrambles();
    void retryAfterOnlyOnAPause();
};

// ForwardTable and InverseTable must be inverse permutations of 0 to 255.
void TestPassword::tables()
{
    const auto& forward = OxPasswordScrambler::ForwardTable();
    const auto& inverse = OxPasswordScrambler::InverseTable();
    QVector<int> seen(256, 0);
    int fixedPoints = 0;
    for (int i = 0; i < 256; ++i) {
        // seen counts hits per value; over 256 entries, no zero count means each value occurs
        // exactly once.
        ++seen[forward[i]];
        QCOMPARE(int(inverse[forward[i]]), i);
        fixedPoints += forward[i] == i ? 1 : 0;
    }
    QVERIFY(!seen.contains(0)); // a permutation
    // Fewer than 8 of the 256 positions may map to themselves.
    QVERIFY(fixedPoints < 8); // and it really moves the characters
}

void TestPassword::roundTrip_data()
{
    // Lengths 0 to 16 are kept whole; the row for 20 checks the cut to 16.
    QTest::addColumn<int>("length");
    for (int n = 0; n <= 16; ++n)
        QTest::newRow(qPrintable(QStringLiteral("%1 characters").arg(n))) << n;
    QTest::newRow("20 characters are cut to 16") << 20;
}

void TestPassword::roundTrip()
{
    QFETCH(int, length);
    const QString plain = LongPassword.left(length);
    // For example length 20 gives kept 16, so only the first 16 characters of LongPassword come
    // back.
    const int kept = qMin(length, 16);

    OxPasswordInfoCmd cmd;
    cmd.SetPassword(plain);
    QCOMPARE(cmd.GetPassword(), plain.left(kept));

    const QString form = StoredForm(cmd);
    // The stored form is 256 characters whatever the password's length, 0 included.
    QCOMPARE(form.size(), 256);
    QVERIFY(WriteToText(&cmd).contains(QStringLiteral(" Length='%1' ").arg(kept)));
    // Everything but the password's own characters is letter-or-digit filler.
    QString rest = form;
    // Each password character must be found in the form and removed once; what is left must be 256
    // - kept characters, so the form holds the characters themselves among filler.
    for (QChar c : plain.left(kept)) {
        const int at = rest.indexOf(c);
        QVERIFY(at >= 0);
        rest.remove(at, 1);
    }
    QCOMPARE(rest.size(), 256 - kept);
    for (QChar c : rest)
        QVERIFY2(IsLetterOrDigit(c), qPrintable(QString::number(c.unicode())));

    // The receiver restores it from the wire form alone.
    std::unique_ptr<OxObject> pRead(ReadSentence(WriteToText(&cmd)));
    QVERIFY(pRead);
    QCOMPARE(pRead->GetType(), int(OxPasswordInfoCmdType));
    QCOMPARE(static_cast<OxPasswordInfoCmd*>(pRead.get())->GetPassword(), plain.left(kept));
}

// The form depends only on the current text: setting "secret" after "other" gives the same form as
// setting it directly, so nothing per object or from the earlier text goes into it.
void TestPassword::sameTextSameForm()
{
    OxPasswordInfoCmd first;
    OxPasswordInfoCmd second;
    first.SetPassword(QStringLiteral("secret"));
    second.SetPassword(QStringLiteral("other"));
    second.SetPassword(QStringLiteral("secret"));
    QCOMPARE(StoredForm(first), StoredForm(second));

    OxPasswordInfoCmd empty;
    // A null QString reads back as an empty password yet still fills a full 256-character form.
    empty.SetPassword(QString());
    QCOMPARE(empty.GetPassword(), QString());
    QCOMPARE(StoredForm(empty).size(), 256);
}

void TestPassword::receivedForms_data()
{
    // Each row gives a form length, the Length attribute as text, and the password the reader must
    // produce.
    QTest::addColumn<int>("formLength");
    QTest::addColumn<QString>("lengthAttribute");
    QTest::addColumn<QString>("expected");
    const QString sixteen = LongPassword.left(16);
    // A form of any length but 256 gives an empty password.
    QTest::newRow("255 characters give nothing") << 255 << "3" << QString();
    QTest::newRow("257 characters give nothing") << 257 << "3" << QString();
    QTest::newRow("length 3") << 256 << "3" << sixteen.left(3);
    QTest::newRow("length above 16 gives 16") << 256 << "99" << sixteen;
    // A Length above 16, including 4294967295, which the row treats as a negative length, gives
    // all 16 characters.
    QTest::newRow("negative length gives 16") << 256 << "4294967295" << sixteen;
}

void TestPassword::receivedForms()
{
    QFETCH(int, formLength);
    QFETCH(QString, lengthAttribute);
    QFETCH(QString, expected);

    OxPasswordInfoCmd source;
    source.SetPassword(LongPassword);
    QString form = StoredForm(source);
    // Trims or pads a genuine form to the row's length; the padding is 'a' filler.
    if (formLength < 256)
        form.chop(256 - formLength);
    else if (formLength > 256)
        form += QString(formLength - 256, QLatin1Char('a'));

    // The XML is built by hand so that the Length attribute can disagree with the form.
    const QString xml = QStringLiteral("<OxPasswordInfoCmd Length='%1' Password='%2'/>\n")
                            .arg(lengthAttribute, StringToCodeList(form));
    std::unique_ptr<OxObject> pRead(ReadSentence(xml));
    QVERIFY(pRead);
    QCOMPARE(static_cast<OxPasswordInfoCmd*>(pRead.get())->GetPassword(), expected);
}

// RetryAfter is not written until SetRetryAfter is called; then it is written, read back and
// carried by assignment, and the password still travels.
void TestPassword::retryAfterOnlyOnAPause()
{
    // Every answer but a paused one is written as it always was.
    OxPasswordInfoCmd answer;
    answer.SetPassword(QStringLiteral("secret"));
    QVERIFY(!WriteToText(&answer).contains(QLatin1String("RetryAfter")));
    answer.SetRetryAfter(6000);
    QVERIFY(WriteToText(&answer).contains(QLatin1String(" RetryAfter='6000'")));
    std::unique_ptr<OxObject> pRead(ReadSentence(WriteToText(&answer)));
    QVERIFY(pRead);
    QCOMPARE(static_cast<OxPasswordInfoCmd*>(pRead.get())->GetRetryAfter(), quint32(6000));
    QCOMPARE(static_cast<OxPasswordInfoCmd*>(pRead.get())->GetPassword(), QStringLiteral("secret"));
    OxPasswordInfoCmd copy;
    copy = answer;
    QCOMPARE(copy.GetRetryAfter(), quint32(6000));
}

// Assignment must carry the password, the change flag and the exec info; equal XML shows the
// target's earlier "before" password leaves no trace.
void TestPassword::assignmentRescrambles()
{
    OxPasswordInfoCmd source;
    source.SetPassword(QStringLiteral("letmein"));
    source.SetChangePassword(true);
    source.SetExecInfo(QStringLiteral("x"));
    OxPasswordInfoCmd target;
    target.SetPassword(QStringLiteral("before"));
    target = source;
    QCOMPARE(target.GetPassword(), QStringLiteral("letmein"));
    QVERIFY(target.GetChangePassword());
    QCOMPARE(target.GetExecInfo(), QStringLiteral("x"));
    QCOMPARE(WriteToText(&target), WriteToText(&source));

    const OxPasswordInfoCmd copy(source);
    QCOMPARE(copy.GetPassword(), QStringLiteral("letmein"));
}

// Runs the password tests and returns the result of qExec.
int RunPasswordTests(int argc, char** argv)
{
    TestPassword t;
    return QTest::qExec(&t, argc, argv);
}

#include "TestPassword.moc"
