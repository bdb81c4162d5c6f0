// The debug trace log: when it logs, the forms of values and texts on the
// error stream and in the log window, nesting, row colours and copies.
#include <QtTest>

#include <functional>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryFile>

#include "DebugLog.h"
#include "DebugTraceScope.h"
#include "DebugWindowScope.h"
#include "LogListView.h"
#include "LogListViewItem.h"
#include "ProductIdentityGui.h"

using LogCall = std::function<void(DebugLog&)>;
// Registering the function type lets a log call be stored in a QTest data column and read back
// with QFETCH.
Q_DECLARE_METATYPE(LogCall)

namespace {

// Sends the standard error stream into a file for the capture's lifetime.
class StderrCapture
{
public:
    // If the temporary file cannot be opened, savedFd stays -1, so the stream is never redirected
    // and Restore and Take leave it alone.
    StderrCapture()
    {
        if (!file.open())
            return;
        // Flushing first keeps text buffered before the capture from landing in the file.
        std::fflush(stderr);
        // The duplicate of the real error stream is what Restore puts back.
        savedFd = ::dup(STDERR_FILENO);
        ::dup2(file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { Restore(); }
    // Restores the stream before reading so everything written has been flushed into the file.
    // Reading starts at offset 0 because writing left the position at the end. After Take, the
    // destructor's Restore does nothing.
    QString Take()
    {
        Restore();
        file.seek(0);
        return QString::fromLocal8Bit(file.readAll());
    }

private:
    void Restore()
    {
        // A negative savedFd means the stream was never redirected or is already restored, so
        // calling this twice is harmless.
        if (savedFd < 0)
            return;
        // Flushing again sends text still buffered into the file rather than the real stream.
        std::fflush(stderr);
        ::dup2(savedFd, STDERR_FILENO);
        ::close(savedFd);
        savedFd = -1;
    }
    QTemporaryFile file;
    int savedFd = -1;
};

// A test tells whether the log opened a window by counting every top-level LogListView.
QList<LogListView*> LogWindows()
{
    QList<LogListView*> windows;
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (auto* pView = qobject_cast<LogListView*>(pWidget))
            windows << pView;
    return windows;
}

// Returns null for zero windows and for more than one, so QVERIFY on the result also rules out a
// stray second window.
LogListView* OnlyWindow()
{
    const QList<LogListView*> windows = LogWindows();
    return windows.size() == 1 ? windows.first() : nullptr;
}

// Only the first column of top-level rows is read. Rows nested under a deeper level are not
// included.
QStringList TopMessages(LogListView* pView)
{
    QStringList messages;
    for (int i = 0; i < pView->topLevelItemCount(); ++i)
        messages << pView->topLevelItem(i)->text(0);
    return messages;
}

// Counts the rounds of events that the log lets run.
class CountingLog : public DebugLog
{
public:
    // Every call is counted, a direct one included, and then passed on unchanged.
    void ProcessEvents(int milliseconds = -1) override
    {
        ++iRounds;
        DebugLog::ProcessEvents(milliseconds);
    }
    int iRounds = 0;
};

// Level 20 is far above any depth the tests enter, so no output is filtered by depth.
void TraceEverything(DebugLog& rLog)
{
    rLog.SetMaxLevel(20);
    rLog.SetEchoToStderr(true);
    rLog.SetShowInWindow(true);
}

} // namespace

class TestSupportDebugLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void whenItLogs_data();
    void whenItLogs();
    void valueForms_data();
    void valueForms();
    void streamForms_data();
    void streamForms();
    void traceScopeNesting();
    void rowColour();
    void copyAndWindowScope();
    void linesLetEventsRunAtMostEveryInterval();
};

void TestSupportDebugLog::initTestCase()
{
    InstallGuiSupport();
}

// The log forgets its window without deleting it; the tests close theirs
// once their log is gone.
void TestSupportDebugLog::cleanup()
{
    qDeleteAll(LogWindows());
}

void TestSupportDebugLog::whenItLogs_data()
{
    QTest::addColumn<bool>("disabled");
    QTest::addColumn<int>("maxLevel");
    QTest::addColumn<int>("enteredLevels");
    QTest::addColumn<bool>("logged");
    // With the default maximum of 0, nothing is logged even at the starting level 1. The level
    // starts at 1, so entering 2 levels reaches 3, which equals a maximum of 3 and is still
    // logged. Entering 3 reaches 4, which is above it.
    QTest::newRow("defaults") << false << 0 << 0 << false;
    QTest::newRow("raised maximum") << false << 20 << 0 << true;
    QTest::newRow("disabled") << true << 20 << 0 << false;
    QTest::newRow("level at the maximum") << false << 3 << 2 << true;
    QTest::newRow("level above the maximum") << false << 3 << 3 << false;
}

void TestSupportDebugLog::whenItLogs()
{
    QFETCH(bool, disabled);
    QFETCH(int, maxLevel);
    QFETCH(int, enteredLevels);
    QFETCH(bool, logged);
    DebugLog log;
    QVERIFY(!log.IsDisabled());
    QCOMPARE(log.GetLevel(), 1);
    QCOMPARE(log.GetMaxLevel(), 0);
    log.SetEchoToStderr(true);
    log.SetShowInWindow(true);
    // A zero in the row leaves the default maximum untouched.
    if (maxLevel)
        log.SetMaxLevel(maxLevel);
    log.SetDisabled(disabled);
    for (int i = 0; i < enteredLevels; ++i)
        log.EnterLevel();

    // The capture starts after the setup, so only the calls below can produce echo.
    StderrCapture capture;
    log << "text\n" << 5 << true << 'c';
    log.LogValue("n", 1, "f.cpp", 1);
    log.LogLocation("f.cpp", 2);
    { DebugTraceScope scope("Scoped", log); }
    const QString echo = capture.Take();
    // Any echo at all counts as logging, and so does any window being opened.
    QCOMPARE(!echo.isEmpty(), logged);
    QCOMPARE(!LogWindows().isEmpty(), logged);
}

void TestSupportDebugLog::valueForms_data()
{
    QTest::addColumn<LogCall>("call");
    QTest::addColumn<QString>("echo");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("hexValue");

    const QString file = QStringLiteral("trace.cpp");
    // The hex form follows the width of the type: qint8 -2 gives 0xfe, while qint32 -1 gives
    // 0xffffffff. Rows that are not integers expect an empty hex column.
    QTest::newRow("signed 32-bit")
        << LogCall([=](DebugLog& l) { l.LogValue("n", 255, file, 42); })
        << "\nn: 255 (0xff)\n" << "255" << "0xff";
    QTest::newRow("negative 32-bit")
        << LogCall([=](DebugLog& l) { l.LogValue("n", qint32(-1), file, 42); })
        << "\nn: -1 (0xffffffff)\n" << "-1" << "0xffffffff";
    QTest::newRow("negative 8-bit")
        << LogCall([=](DebugLog& l) { l.LogValue("n", qint8(-2), file, 42); })
        << "\nn: -2 (0xfe)\n" << "-2" << "0xfe";
    QTest::newRow("unsigned 8-bit")
        << LogCall([=](DebugLog& l) { l.LogValue("n", quint8(200), file, 42); })
        << "\nn: 200 (0xc8)\n" << "200" << "0xc8";
    QTest::newRow("unsigned 16-bit")
        << LogCall([=](DebugLog& l) { l.LogValue("n", quint16(0xBEEF), file, 42); })
        << "\nn: 48879 (0xbeef)\n" << "48879" << "0xbeef";
    QTest::newRow("largest unsigned 64-bit")
        << LogCall([=](DebugLog& l) { l.LogValue("n", std::numeric_limits<quint64>::max(), file, 42); })
        << "\nn: 18446744073709551615 (0xffffffffffffffff)\n" << "18446744073709551615"
        << "0xffffffffffffffff";
    QTest::newRow("smallest signed 64-bit")
        << LogCall([=](DebugLog& l) { l.LogValue("n", std::numeric_limits<qint64>::min(), file, 42); })
        << "\nn: -9223372036854775808 (0x8000000000000000)\n" << "-9223372036854775808"
        << "0x8000000000000000";
    QTest::newRow("double")
        << LogCall([=](DebugLog& l) { l.LogValue("n", 3.14159265, file, 42); })
        << "\nn: 3.14159\n" << "3.14159" << QString();
    // Doubles are shown with six significant digits, so 1234567.0 becomes 1.23457e+06.
    QTest::newRow("large double")
        << LogCall([=](DebugLog& l) { l.LogValue("n", 1234567.0, file, 42); })
        << "\nn: 1.23457e+06\n" << "1.23457e+06" << QString();
    QTest::newRow("bool")
        << LogCall([=](DebugLog& l) { l.LogValue("n", false, file, 42); })
        << "\nn: false\n" << "false" << QString();
    QTest::newRow("text")
        << LogCall([=](DebugLog& l) { l.LogValue("n", QStringLiteral("two words"), file, 42); })
        << "\nn: \"two words\"\n" << "two words" << QString();
    QTest::newRow("8-bit string")
        << LogCall([=](DebugLog& l) { l.LogValue("n", "bytes", file, 42); })
        << "\nn: \"bytes\"\n" << "bytes" << QString();
}

void TestSupportDebugLog::valueForms()
{
    QFETCH(LogCall, call);
    QFETCH(QString, echo);
    QFETCH(QString, value);
    QFETCH(QString, hexValue);
    DebugLog log;
    TraceEverything(log);

    StderrCapture capture;
    call(log);
    log << "next\n";
    // The echoed value line starts and ends with a line end. The trailing "next\n" gains one more
    // line end, as in the "trailing line end" stream row.
    QCOMPARE(capture.Take(), echo + "next\n\n");

    LogListView* pView = OnlyWindow();
    QVERIFY(pView);
    QCOMPARE(pView->columnCount(), 6);
    const QStringList headings = {"Message...", "Variable", "Hex Value", "Value", "FileName",
                                  "Line no."};
    for (int column = 0; column < 6; ++column)
        QCOMPARE(pView->headerItem()->text(column), headings[column]);
    // A value completes its row: the next text starts a row of its own.
    QCOMPARE(pView->topLevelItemCount(), 2);
    const QTreeWidgetItem* pRow = pView->topLevelItem(0);
    // A value row leaves the message column empty and fills the other five.
    QCOMPARE(pRow->text(0), QString());
    QCOMPARE(pRow->text(1), QStringLiteral("n"));
    QCOMPARE(pRow->text(2), hexValue);
    QCOMPARE(pRow->text(3), value);
    QCOMPARE(pRow->text(4), QStringLiteral("trace.cpp"));
    QCOMPARE(pRow->text(5), QStringLiteral("42"));
    QCOMPARE(pView->topLevelItem(1)->text(0), QStringLiteral("next"));
}

void TestSupportDebugLog::streamForms_data()
{
    QTest::addColumn<LogCall>("call");
    QTest::addColumn<QString>("echo");
    QTest::addColumn<QStringList>("rows");

    // Text ending without a line end still gets one in the echo, while a trailing "\n" gets a
    // second one. A character '\n' behaves differently: it stays in the row's text ("x\n") and
    // adds no extra line end to the echo.
    QTest::newRow("line end between two words")
        << LogCall([](DebugLog& l) { l << "first\nsecond"; })
        << "first\nsecond\n" << QStringList{"first", "second"};
    QTest::newRow("trailing line end")
        << LogCall([](DebugLog& l) { l << "word\n"; })
        << "word\n\n" << QStringList{"word"};
    QTest::newRow("empty lines make no rows")
        << LogCall([](DebugLog& l) { l << QStringLiteral("a\n\nb"); })
        << "a\n\nb\n" << QStringList{"a", "b"};
    QTest::newRow("pieces of one line")
        << LogCall([](DebugLog& l) { l << "n=" << 7 << ' ' << qint64(-3) << ' ' << 2.5 << ' '
                                        << quint16(9) << ' ' << true; })
        << "n=7 -3 2.5 9 1" << QStringList{"n=7 -3 2.5 9 true"};
    QTest::newRow("character line end completes the row")
        << LogCall([](DebugLog& l) { l << "x" << '\n' << "y"; })
        << "x\ny" << QStringList{"x\n", "y"};
    // Entering a level before the first row leaves an empty parent row.
    QTest::newRow("indent on a deeper level")
        << LogCall([](DebugLog& l) { l.EnterLevel(); l.EnterLevel(); l << "a\nb" << quint64(5); })
        << "a\n  b\n  " "  5" << QStringList{QString()};
}

void TestSupportDebugLog::streamForms()
{
    QFETCH(LogCall, call);
    QFETCH(QString, echo);
    QFETCH(QStringList, rows);
    DebugLog log;
    TraceEverything(log);

    StderrCapture capture;
    call(log);
    QCOMPARE(capture.Take(), echo);
    LogListView* pView = OnlyWindow();
    QVERIFY(pView);
    QCOMPARE(TopMessages(pView), rows);
}

void TestSupportDebugLog::traceScopeNesting()
{
    DebugLog log;
    TraceEverything(log);
    StderrCapture capture;
    {
        // Each scope enters a level for its lifetime: Outer takes the log to level 2 and Inner to
        // 3. The announcement row becomes the parent of the rows written inside the scope.
        DebugTraceScope outer("Outer", log, "outer.cpp", 10);
        log << "inside\n";
        {
            DebugTraceScope inner("Inner", log);
            QCOMPARE(log.GetLevel(), 3);
            log.LogValue("n", 255, "inner.cpp", 20);
        }
        log << "after inner\n";
    }
    log << "after\n";
    QCOMPARE(log.GetLevel(), 1);
    // At level 3 the value line is indented by two spaces.
    QVERIFY(capture.Take().contains("\n  n: 255 (0xff)\n"));

    LogListView* pView = OnlyWindow();
    QVERIFY(pView);
    QCOMPARE(TopMessages(pView), (QStringList{"Outer called", "after"}));
    QTreeWidgetItem* pOuter = pView->topLevelItem(0);
    // The location joins the announcement's row.
    QCOMPARE(pOuter->text(4), QStringLiteral("outer.cpp"));
    QCOMPARE(pOuter->text(5), QStringLiteral("10"));
    // The announcement row is left expanded, so its children are visible.
    QVERIFY(pOuter->isExpanded());
    QCOMPARE(pOuter->childCount(), 3);
    QCOMPARE(pOuter->child(0)->text(0), QStringLiteral("inside"));
    QCOMPARE(pOuter->child(1)->text(0), QStringLiteral("Inner called"));
    QCOMPARE(pOuter->child(2)->text(0), QStringLiteral("after inner"));
    QTreeWidgetItem* pInner = pOuter->child(1);
    QCOMPARE(pInner->childCount(), 1);
    QCOMPARE(pInner->child(0)->text(1), QStringLiteral("n"));
    QCOMPARE(pInner->child(0)->text(4), QStringLiteral("inner.cpp"));
}

void TestSupportDebugLog::rowColour()
{
    DebugLog log;
    TraceEverything(log);
    // The echo is switched off because only the window's rows are checked.
    log.SetEchoToStderr(false);
    log.SetItemColor(qRgb(200, 0, 0));
    // The colour lasts for one row only: "red" takes it and "plain" is already black again.
    log << "red\nplain\n";
    log.SetItemColor(qRgb(0, 0, 200));
    // Clearing before any row is written means the blue is never used.
    log.ClearItemColor();
    log << "cleared\n";

    LogListView* pView = OnlyWindow();
    QVERIFY(pView);
    QCOMPARE(pView->topLevelItemCount(), 3);
    // The colour is checked both as the item's own value and as a cell's foreground brush.
    const QColor expected[] = {QColor(200, 0, 0), Qt::black, Qt::black};
    for (int i = 0; i < 3; ++i) {
        auto* pRow = static_cast<LogListViewItem*>(pView->topLevelItem(i));
        QCOMPARE(pRow->GetColor(), expected[i]);
        // Every cell of the row is drawn in it.
        QCOMPARE(pRow->data(3, Qt::ForegroundRole).value<QBrush>().color(), expected[i]);
    }
}

void TestSupportDebugLog::copyAndWindowScope()
{
    DebugLog log;
    TraceEverything(log);
    log.SetEchoToStderr(false);
    log.SetProcessEventsTime(5);
    log.EnterLevel();
    log << "original\n";
    QCOMPARE(LogWindows().size(), 1);

    // The copy carries over the level, maximum, both flags and the events time.
    const DebugLog copy(log);
    QCOMPARE(copy.GetLevel(), 2);
    QCOMPARE(copy.GetMaxLevel(), 20);
    QVERIFY(copy.IsShowInWindow());
    QVERIFY(!copy.IsEchoToStderr());
    QCOMPARE(copy.GetProcessEventsTime(), 5);
    // The copy does not share the window: its first row makes one of its own.
    DebugLog writer(copy);
    writer << "copied\n";
    QCOMPARE(LogWindows().size(), 2);

    {
        // For its lifetime the scope hides the window and enters a level; on exit both are
        // restored.
        DebugWindowScope hidden(false, log);
        QVERIFY(!log.IsShowInWindow());
        QCOMPARE(log.GetLevel(), 3);
        log << "not shown\n";
    }
    QVERIFY(log.IsShowInWindow());
    QCOMPARE(log.GetLevel(), 2);
    log << "shown\n";
    // An exact, recursive match across every window finds only the row written after the scope;
    // the hidden text must appear nowhere.
    int rowsWithText = 0;
    for (LogListView* pView : LogWindows()) {
        QVERIFY(pView->findItems("not shown", Qt::MatchContains | Qt::MatchRecursive).isEmpty());
        rowsWithText += pView->findItems("shown", Qt::MatchExactly | Qt::MatchRecursive).size();
    }
    QCOMPARE(rowsWithText, 1);
}

void TestSupportDebugLog::linesLetEventsRunAtMostEveryInterval()
{
    CountingLog log;
    TraceEverything(log);
    log.SetEchoToStderr(false);
    // The first line shows the window at once.
    log << "first\n";
    // The first line lets events run once.
    QCOMPARE(log.iRounds, 1);

    // Each round lays the whole window out again, so a burst of lines lets
    // events run only every few tens of milliseconds, whichever way the
    // line ends.
    const int lines = 3000;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < lines; ++i) {
        if (i % 2)
            log << "line " << i << "\n";
        else
            log << "line " << i << '\n';
    }
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(log.iRounds - 1 <= elapsed / DebugLog::LineEventsInterval + 1,
             qPrintable(QStringLiteral("%1 rounds in %2 ms").arg(log.iRounds).arg(elapsed)));

    // Every line has its row, in order.
    LogListView* pView = OnlyWindow();
    QVERIFY(pView);
    // The extra row is "first".
    QCOMPARE(pView->topLevelItemCount(), lines + 1);
    for (int i : {0, 1, lines / 2, lines - 1})
        QCOMPARE(pView->topLevelItem(i + 1)->text(0).trimmed(), QStringLiteral("line %1").arg(i));

    // After a quiet spell the next line lets events run again; a call of
    // its own is never held back.
    const int rounds = log.iRounds;
    QElapsedTimer quiet;
    quiet.start();
    // The wait runs until just past one interval, so the next line is due a round again.
    while (quiet.elapsed() <= DebugLog::LineEventsInterval)
        QThread::msleep(5);
    log << "later\n";
    // The line right after the quiet spell lets events run once.
    QCOMPARE(log.iRounds, rounds + 1);
    log.ProcessEvents();
    // A direct ProcessEvents call adds a round even though a line has just run one.
    QCOMPARE(log.iRounds, rounds + 2);
}

QTEST_MAIN(TestSupportDebugLog)
#include "tst_support_debuglog.moc"
