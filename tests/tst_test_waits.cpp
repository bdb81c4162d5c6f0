// Every wait for a fact in the tests gives up after the one scaled time,
// GiveUpMs (tests/common/GiveUp.h), which grows with the build (the
// sanitizers run everything several times slower) and is generous for a
// busy machine. A wait with Qt's default give-up (QTRY_VERIFY, a spy's
// wait(), a process's waitForStarted()) or with a number of milliseconds
// written in place holds on a quiet machine and fails on a loaded one; so
// does a fixture's wait (a client's Ask or Next, the scripted server's
// WaitForCount) given such a number, or declared with one as its default.
// The check reads the tests' sources and fails on any such wait.
#include <QtTest>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Qt Test's retrying checks that take Qt's default of 5 s.
const QStringList kBareChecks = {QStringLiteral("QTRY_VERIFY"), QStringLiteral("QTRY_VERIFY2"),
                                 QStringLiteral("QTRY_COMPARE")};
// Waits whose last argument is the give-up.
const QStringList kTimedChecks = {QStringLiteral("QTRY_VERIFY_WITH_TIMEOUT"),
                                  QStringLiteral("QTRY_VERIFY2_WITH_TIMEOUT"),
                                  QStringLiteral("QTRY_COMPARE_WITH_TIMEOUT"), QStringLiteral("qWaitFor")};
// Member waits of sockets, servers, processes and spies; their one argument
// is the give-up, and without it they wait Qt's default.
const QStringList kMemberWaits = {
    QStringLiteral("waitForStarted"),      QStringLiteral("waitForFinished"),
    QStringLiteral("waitForConnected"),    QStringLiteral("waitForDisconnected"),
    QStringLiteral("waitForReadyRead"),    QStringLiteral("waitForBytesWritten"),
    QStringLiteral("waitForNewConnection"),
};

// The test fixtures' own waits, whose last argument is the give-up, with how
// many arguments they take. The client's names are common words (a
// fixture's Ask may take a pace, a free Connect no give-up at all): they
// count only as member calls with exactly that many arguments.
struct FixtureWait
{
    int iArguments;
    bool bMemberOnly;
};
const QHash<QString, FixtureWait> kFixtureWaits = {
    // DaemonClient
    {QStringLiteral("Next"), {1, true}},
    {QStringLiteral("WaitForClose"), {1, true}},
    {QStringLiteral("Ask"), {2, true}},
    {QStringLiteral("AskObject"), {2, true}},
    {QStringLiteral("Connect"), {2, true}},
    {QStringLiteral("AskText"), {3, true}},
    {QStringLiteral("ConnectFrom"), {4, true}},
    // DaemonFixture
    {QStringLiteral("WaitForExit"), {1, false}},
    // ScriptedServer
    {QStringLiteral("WaitForClient"), {1, false}},
    {QStringLiteral("WaitForClientGone"), {1, false}},
    {QStringLiteral("WaitForBytesWritten"), {1, false}},
    {QStringLiteral("WaitForCount"), {3, false}},
    // ModalBoxDriver
    {QStringLiteral("WaitForSeen"), {2, false}},
    // ManagerFixture
    {QStringLiteral("AnsweredSoFar"), {2, false}},
    {QStringLiteral("PostedSoFarHandled"), {1, false}},
};

// The text with comments and the insides of string and character literals
// blanked out (lines kept), so that a wait named in a comment or a test
// row is not taken for one.
QString CodeOnly(const QString& rText)
{
    QString code = rText;
    const int n = code.size();
    int i = 0;
    auto blank = [&code](int from, int to) {
        for (int k = from; k < to; ++k)
            if (code[k] != QLatin1Char('\n'))
                code[k] = QLatin1Char(' ');
    };
    while (i < n) {
        const QChar c = code[i];
        if (c == QLatin1Char('/') && i + 1 < n && code[i + 1] == QLatin1Char('/')) {
            int end = code.indexOf(QLatin1Char('\n'), i);
            end = end < 0 ? n : end;
            blank(i, end);
            i = end;
        } else if (c == QLatin1Char('/') && i + 1 < n && code[i + 1] == QLatin1Char('*')) {
            int end = code.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? n : end + 2;
            blank(i, end);
            i = end;
        } else if (c == QLatin1Char('"') && i > 0 && code[i - 1] == QLatin1Char('R')) {
            const int open = code.indexOf(QLatin1Char('('), i);
            const QString close = QLatin1Char(')') + code.mid(i + 1, open - i - 1) + QLatin1Char('"');
            int end = open < 0 ? -1 : code.indexOf(close, open);
            end = end < 0 ? n : end + close.size();
            blank(i + 1, end - 1);
            i = end;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int k = i + 1;
            while (k < n && code[k] != c && code[k] != QLatin1Char('\n'))
                k += code[k] == QLatin1Char('\\') ? 2 : 1;
            blank(i + 1, qMin(k, n));
            i = k + 1;
        } else {
            ++i;
        }
    }
    return code;
}

// The arguments of the call whose opening parenthesis is at rCode[open],
// split at the commas outside brackets; empty for "()". iEnd is set past
// the closing parenthesis (the text's end when there is none).
QStringList Arguments(const QString& rCode, int open, int& iEnd)
{
    QStringList args;
    QString current;
    int depth = 0;
    for (int i = open; i < rCode.size(); ++i) {
        const QChar c = rCode[i];
        if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{')) {
            if (depth++ == 0)
                continue;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}')) {
            if (--depth == 0) {
                iEnd = i + 1;
                if (!current.trimmed().isEmpty() || !args.isEmpty())
                    args << current.trimmed();
                return args;
            }
        } else if (c == QLatin1Char(',') && depth == 1) {
            args << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    iEnd = rCode.size();
    return args;
}

// A give-up written as a number: digits and arithmetic, no name.
bool IsLiteral(const QString& rExpression)
{
    static const QRegularExpression literal(QStringLiteral(R"(^[\s\d()+\-*/uUlL']+$)"));
    return literal.match(rExpression).hasMatch();
}

// The waits of the text without the scaled give-up, each as "LINE: what".
QStringList UnscaledWaits(const QString& rText)
{
    const QString code = CodeOnly(rText);
    const auto lineOf = [&code](int at) { return code.left(at).count(QLatin1Char('\n')) + 1; };
    QStringList found;
    static const QRegularExpression call(QStringLiteral(R"((\bQTRY_\w+|\bqWaitFor|(?<=[.>])wait\w*)\s*\()"));
    QRegularExpressionMatchIterator it = call.globalMatch(code);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1).trimmed();
        int end = 0;
        const QStringList args = Arguments(code, m.capturedEnd(0) - 1, end);
        const int line = lineOf(m.capturedStart(1));
        if (kBareChecks.contains(name)) {
            found << QStringLiteral("%1: %2 gives up after Qt's default").arg(line).arg(name);
        } else if (kTimedChecks.contains(name)) {
            const int need = name == QLatin1String("qWaitFor") ? 2 : 0;
            if (args.size() < need || (need && args.size() == 1))
                found << QStringLiteral("%1: %2 gives up after Qt's default").arg(line).arg(name);
            else if (!args.isEmpty() && IsLiteral(args.last()))
                found << QStringLiteral("%1: %2 gives up after %3 ms written in place").arg(line).arg(name, args.last());
        } else if (kMemberWaits.contains(name) || name == QLatin1String("wait")) {
            // A spy's or a process's wait without an argument takes Qt's
            // default; a thread's or a condition's wait is given a lock or
            // waits for an end of its own, and is passed over.
            if (args.isEmpty() && name != QLatin1String("wait"))
                found << QStringLiteral("%1: %2() gives up after Qt's default").arg(line).arg(name);
            else if (args.size() == 1 && IsLiteral(args.first()))
                found << QStringLiteral("%1: %2 gives up after %3 ms written in place").arg(line).arg(name, args.first());
        }
    }
    // The fixtures' waits, called with a number written in place, or
    // declared with one as the give-up's default.
    static const QRegularExpression fixtureCall(QStringLiteral(R"((\.|->)?\s*\b(\w+)\s*\()"));
    static const QRegularExpression withDefault(QStringLiteral(R"(^[\w:<>&\s]+\s[&*]?\w+\s*=\s*(.+)$)"));
    it = fixtureCall.globalMatch(code);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(2);
        const auto wait = kFixtureWaits.constFind(name);
        if (wait == kFixtureWaits.cend())
            continue;
        int end = 0;
        const QStringList args = Arguments(code, m.capturedEnd(0) - 1, end);
        if (args.size() != wait->iArguments)
            continue;
        const int line = lineOf(m.capturedStart(2));
        const QRegularExpressionMatch declared = withDefault.match(args.last());
        if (declared.hasMatch()) {
            if (IsLiteral(declared.captured(1)))
                found << QStringLiteral("%1: %2 gives up by default after %3 ms written in place")
                             .arg(line)
                             .arg(name, declared.captured(1).trimmed());
        } else if ((!wait->bMemberOnly || m.hasCaptured(1)) && IsLiteral(args.last())) {
            found << QStringLiteral("%1: %2 gives up after %3 ms written in place").arg(line).arg(name, args.last());
        }
    }
    // A loop of the test's own that gives up after a number written in place.
    static const QRegularExpression loop(
        QStringLiteral(R"(\.(?:elapsed\(\)\s*<=?|hasExpired\()\s*(\d[\d\s+\-*/]*)(?=[)&|;])|QDeadlineTimer\s*\w*\s*[({]\s*(\d[\d\s+\-*/]*)[)}])"));
    it = loop.globalMatch(code);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString value = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        found << QStringLiteral("%1: a loop gives up after %2 ms written in place")
                     .arg(lineOf(m.capturedStart(0)))
                     .arg(value.trimmed());
    }
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
        return a.section(QLatin1Char(':'), 0, 0).toInt() < b.section(QLatin1Char(':'), 0, 0).toInt();
    });
    return found;
}

QString ReadText(const QString& rPath)
{
    QFile file(rPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestTestWaits : public QObject
{
    Q_OBJECT

private slots:
    // The scan itself: which waits it names and which it passes over.
    void scanFindsUnscaledWaits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        const QString dflt = QStringLiteral("gives up after Qt's default");
        QTest::newRow("bare check") << QStringLiteral("x;\n    QTRY_VERIFY(bFlagged());")
                                    << QStringList{QStringLiteral("2: QTRY_VERIFY ") + dflt};
        QTest::newRow("bare comparison over lines")
            << QStringLiteral("QTRY_COMPARE(Count(\n    a, b),\n  3);")
            << QStringList{QStringLiteral("1: QTRY_COMPARE ") + dflt};
        QTest::newRow("scaled check") << QStringLiteral("QTRY_VERIFY_WITH_TIMEOUT(f(1, 2), GiveUpMs(5000));")
                                      << QStringList{};
        QTest::newRow("check with a number")
            << QStringLiteral("QTRY_COMPARE_WITH_TIMEOUT(a, b, 10000);")
            << QStringList{QStringLiteral("1: QTRY_COMPARE_WITH_TIMEOUT gives up after 10000 ms written in place")};
        QTest::newRow("check with a give-up passed in")
            << QStringLiteral("QTRY_VERIFY_WITH_TIMEOUT(Done(), timeoutMs);") << QStringList{};
        QTest::newRow("wait for without give-up")
            << QStringLiteral("QVERIFY(QTest::qWaitFor([&]() { return f(a, b); }));")
            << QStringList{QStringLiteral("1: qWaitFor ") + dflt};
        QTest::newRow("wait for with a number")
            << QStringLiteral("QTest::qWaitFor([&]() { return g(); }, 30000)")
            << QStringList{QStringLiteral("1: qWaitFor gives up after 30000 ms written in place")};
        QTest::newRow("scaled wait for") << QStringLiteral("QTest::qWaitFor([&]() { return g(); }, GiveUpMs(30000))")
                                         << QStringList{};
        QTest::newRow("spy with a number") << QStringLiteral("QVERIFY(spy.wait(5000));")
                                           << QStringList{QStringLiteral("1: wait gives up after 5000 ms written in place")};
        QTest::newRow("scaled spy") << QStringLiteral("QVERIFY(spy.wait(GiveUpMs(5000)));") << QStringList{};
        QTest::newRow("condition's wait") << QStringLiteral("ended.wait(lock);") << QStringList{};
        QTest::newRow("process's default")
            << QStringLiteral("QVERIFY(p->waitForStarted());")
            << QStringList{QStringLiteral("1: waitForStarted() gives up after Qt's default")};
        QTest::newRow("socket with a number")
            << QStringLiteral("socket.waitForConnected(5000)")
            << QStringList{QStringLiteral("1: waitForConnected gives up after 5000 ms written in place")};
        QTest::newRow("poll step") << QStringLiteral("socket.waitForReadyRead(PollStepMs);") << QStringList{};
        QTest::newRow("loop with a number")
            << QStringLiteral("while (!bDone && timer.elapsed() < 5000)")
            << QStringList{QStringLiteral("1: a loop gives up after 5000 ms written in place")};
        QTest::newRow("scaled loop") << QStringLiteral("while (timer.elapsed() < GiveUpMs(5000))") << QStringList{};
        QTest::newRow("deadline with a number")
            << QStringLiteral("QDeadlineTimer deadline(20000);")
            << QStringList{QStringLiteral("1: a loop gives up after 20000 ms written in place")};
        QTest::newRow("client's next with a number")
            << QStringLiteral("QVERIFY(!client.Next(10000));")
            << QStringList{QStringLiteral("1: Next gives up after 10000 ms written in place")};
        QTest::newRow("client's ask with a number, over lines")
            << QStringLiteral("const auto p =\n    pClient->Ask(check,\n                 5000);")
            << QStringList{QStringLiteral("2: Ask gives up after 5000 ms written in place")};
        QTest::newRow("client's connect from with a number")
            << QStringLiteral("client.ConnectFrom(uiPort, from, server, 2 * 5000)")
            << QStringList{QStringLiteral("1: ConnectFrom gives up after 2 * 5000 ms written in place")};
        QTest::newRow("client's own give-up") << QStringLiteral("client.Ask(check); client.Next();") << QStringList{};
        QTest::newRow("scaled client's wait")
            << QStringLiteral("client.AskText(text, type, GiveUpMs(5000)); client.Next(DaemonClient::kReplyGiveUpMs);")
            << QStringList{};
        QTest::newRow("a peer's ask with a pace")
            << QStringLiteral("peer.Ask(TestRequest(), AnswerMarker, 1000000);") << QStringList{};
        QTest::newRow("free function of a client's name")
            << QStringLiteral("const auto p = Connect(uiPort, 20); Next(3);") << QStringList{};
        QTest::newRow("fixture's wait with a number")
            << QStringLiteral("QVERIFY(driver.WaitForSeen(2, 30000)); QVERIFY(AnsweredSoFar(window, 20000));")
            << QStringList{QStringLiteral("1: WaitForSeen gives up after 30000 ms written in place"),
                           QStringLiteral("1: AnsweredSoFar gives up after 20000 ms written in place")};
        QTest::newRow("fixture's wait with its own give-up")
            << QStringLiteral("QVERIFY(server.WaitForCount(OxConfigCmdType, sent + 1));") << QStringList{};
        QTest::newRow("default give-up written in place")
            << QStringLiteral("class S {\n    bool WaitForCount(int type, int count, int iMilliseconds = 5000);\n};")
            << QStringList{QStringLiteral("2: WaitForCount gives up by default after 5000 ms written in place")};
        QTest::newRow("scaled default give-up")
            << QStringLiteral("bool Connect(quint16 uiPort, int timeoutMs = GiveUpMs(5000));\n"
                              "bool ScriptedServer::WaitForClient(int iMilliseconds)")
            << QStringList{};
        QTest::newRow("in a comment") << QStringLiteral("// QTRY_VERIFY(x) would wait 5 s\n/* spy.wait() */")
                                      << QStringList{};
        QTest::newRow("in a string") << QStringLiteral("QStringLiteral(\"QTRY_VERIFY(x)\"); R\"(s.wait(1))\"")
                                     << QStringList{};
    }
    void scanFindsUnscaledWaits()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        QCOMPARE(UnscaledWaits(text), found);
    }

    // No test waits for a fact without the scaled give-up.
    void everyWaitGivesUpAfterTheScaledTime()
    {
        const QDir tests(QDir(QStringLiteral(QUENVAR_SOURCE_DIR)).filePath(QStringLiteral("tests")));
        QVERIFY(tests.exists());
        QDirIterator it(tests.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        QStringList unscaled;
        int files = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            ++files;
            for (const QString& rWait : UnscaledWaits(ReadText(path)))
                unscaled << tests.relativeFilePath(path) + QLatin1Char(':') + rWait;
        }
        QVERIFY(files > 50);
        QVERIFY2(unscaled.isEmpty(), qPrintable(QStringLiteral("waits without GiveUpMs:\n") + unscaled.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestTestWaits)
#include "tst_test_waits.moc"
