// The assertion report: the framed text on standard error and the way the
// process ends, checked on a child copy of this test program.
#include <QtTest>

#include "GiveUp.h"
#include "OxAssert.h"

#include <cstdlib>

// The single data-driven test runs this same program as a child. QUENVAR_ASSERT_CHILD picks the
// child's branch in main, and the test checks the child's standard error and the way it ended.
class TestAssert : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void report_data();
    void report();
};

void TestAssert::report_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("crashes");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("tail");
    // The check and library rows end in an abort, so only the crash is compared. The exit3 and
    // return rows end normally, and only these compare the whole report text, ending with tail.
    QTest::newRow("failed check aborts") << "check" << true << 0 << QString();
    QTest::newRow("check in the library names its folder") << "library" << true << 0 << QString();
    QTest::newRow("exit with status") << "exit3" << false << 3
                                      << QStringLiteral("Exiting (status = 3).\n");
    // Exit code 7 is expected because ReportAssertionFailure with status 0 returns to its caller,
    // so main goes on to its own return 7.
    QTest::newRow("status 0 returns") << "return" << false << 7
                                      << QStringLiteral("Exiting (status = 0).\n");
}

void TestAssert::report()
{
    QFETCH(QString, mode);
    QFETCH(bool, crashes);
    QFETCH(int, exitCode);
    QFETCH(QString, tail);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUENVAR_ASSERT_CHILD"), mode);
    // The sanitizer runtime would add its own report to an abort.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("handle_abort=0:abort_on_error=0"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(GiveUpMs(20000)));
    QCOMPARE(child.exitStatus() == QProcess::CrashExit, crashes);
    if (!crashes)
        QCOMPARE(child.exitCode(), exitCode);

    const QString stars(72, QLatin1Char('*'));
    // Every mode's report opens with a newline, a line of 72 stars and the title line, so each row
    // checks this prefix.
    QString expected = QLatin1Char('\n') + stars + QLatin1Char('\n')
                       + QStringLiteral("***\tAssertion failure!\n");
    const QString err = QString::fromLatin1(child.readAllStandardError());
    QVERIFY2(err.startsWith(expected), qPrintable(err));
    if (mode == QLatin1String("check")) {
        QVERIFY(err.contains(QStringLiteral("***\texpr   : \"1 + 1 == 3\".\n")));
        QVERIFY2(err.contains(QStringLiteral("***\tfile   : \"../tests/tst_assert\"\n")),
                 qPrintable(err));
    } else if (mode == QLatin1String("library")) {
        // A source in a job's folder below the library's names the library.
        QVERIFY2(err.contains(QStringLiteral("***\tfile   : \"../Tessaline/OxBox\"\n"
                                             "***\tline   : 42\n")),
                 qPrintable(err));
    } else {
        // In the two exit modes the whole report must match: the three fields, a closing star
        // line, an empty line and the exiting line from tail.
        expected += QStringLiteral("***\tfile   : \"../Tessaline/OxBox\"\n"
                                   "***\tline   : 42\n"
                                   "***\texpr   : \"pDrive != 0\".\n")
                    + stars + QStringLiteral("\n\n") + tail;
        QCOMPARE(err, expected);
    }
}

int main(int argc, char** argv)
{
    const QByteArray mode = qgetenv("QUENVAR_ASSERT_CHILD");
    if (mode == "check") {
        OX_ASSERT(1 + 1 == 3);
        return 0;
    }
    if (mode == "library") {
        ReportFailedCheck("/home/build/quenvar/Tessaline/model/OxBox.cpp", 42, "pDrive != 0");
        return 0;
    }
    if (mode == "exit3") {
        ReportAssertionFailure("../Tessaline/OxBox", 42, "pDrive != 0", false, 3);
        return 0;
    }
    if (mode == "return") {
        ReportAssertionFailure("../Tessaline/OxBox", 42, "pDrive != 0", false, 0);
        return 7;
    }
    // With no mode set, this process is the test run itself and not a child.
    QCoreApplication app(argc, argv);
    TestAssert test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_assert.moc"
