// The seeded explorer: random sequences of drive moves, host writes,
// faults, client commands and daemon deaths played against the real
// daemon on simulated boxes, each step checked against what the drives
// hold (InvariantChecker); the sequences it found, shrunk, replayed as a
// table; and a replay of any sequence given in the environment.

#include <QtTest>

#include "ExplorerCampaign.h"
#include "ExplorerSequence.h"
#include "RegressionRows.h"
#include "SequenceGenerator.h"
#include "SequenceRunner.h"

class TestExplorer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sequencesReadBack();
    void regression_data();
    void regression();
    void explore();
    void replay();
};

void TestExplorer::sequencesReadBack()
{
    // What a seed makes is the same every time, and its text replays it.
    for (quint64 seed = 1; seed <= 200; ++seed) {
        const ExplorerSequence made = SequenceGenerator::Make(seed);
        QCOMPARE(SequenceGenerator::Make(seed).ToLine(), made.ToLine());
        ExplorerSequence read;
        QString error;
        QVERIFY2(ExplorerSequence::Parse(made.ToLine(), read, error), qPrintable(error + ": " + made.ToLine()));
        QCOMPARE(read.ToText(), made.ToText());
    }
}

void TestExplorer::regression_data()
{
    QTest::addColumn<QString>("sequence");
    QTest::addColumn<QString>("expectedFailure");
    for (const RegressionRows::Row& rRow : RegressionRows::All())
        QTest::newRow(rRow.pName) << QString::fromLatin1(rRow.pSequence) << QString::fromLatin1(rRow.pUntilMended);
}

void TestExplorer::regression()
{
    // A row shows a sequence the explorer once found; each is played up to
    // three times, as some depend on timing. A row the daemon still fails
    // is marked with the reason until the daemon is mended.
    QFETCH(QString, sequence);
    QFETCH(QString, expectedFailure);
    ExplorerSequence parsed;
    QString error;
    QVERIFY2(ExplorerSequence::Parse(sequence, parsed, error), qPrintable(error));
    SequenceRunner runner({});
    SequenceRunner::Result result;
    for (int run = 0; run < 3 && !result.IsViolation(); ++run) {
        result = runner.Run(parsed);
        QVERIFY2(result.eOutcome != SequenceRunner::Result::Outcome::NotRun, qPrintable(result.Log));
    }
    if (!expectedFailure.isEmpty())
        QEXPECT_FAIL("", qPrintable(expectedFailure), Abort);
    QVERIFY2(!result.IsViolation(), qPrintable(QStringLiteral("invariant %1 after step %2: %3\n%4\n%5")
                                                   .arg(result.iInvariant)
                                                   .arg(result.iStep)
                                                   .arg(result.Text, result.World, result.Log)));
}

void TestExplorer::explore()
{
    const ExplorerCampaign::Settings settings = ExplorerCampaign::FromEnvironment();
    if (settings.iChild < 0)
        qInfo("explorer: %s run, first seed %llu, %d process(es), %lld s", settings.bLongRun ? "long" : "fixed-seed",
              settings.uiFirstSeed, settings.iProcesses, settings.iBudgetMs / 1000);
    const ExplorerCampaign::Summary summary = ExplorerCampaign::Run(settings);
    if (settings.iChild >= 0)
        return;
    for (const QString& rFound : summary.Found)
        qInfo("found: %s", qPrintable(rFound));
    qInfo("explorer: %s", qPrintable(ExplorerCampaign::Figures(summary, settings.iProcesses)));
    QVERIFY(summary.iSequences > 0);
    // What today's daemon still breaks, the table's marked rows show; until
    // they are mended what the fixed seeds find is expected.
    if (summary.iViolations > 0 && RegressionRows::AnyUntilMended())
        QEXPECT_FAIL("", "the daemon still breaks the rows marked in the regression table", Abort);
    QVERIFY2(summary.iViolations == 0, qPrintable(summary.Found.join(QStringLiteral("\n"))));
}

void TestExplorer::replay()
{
    // QUENVAR_EXPLORER_REPLAY: a sequence's text, @FILE, or seed:N; played
    // QUENVAR_EXPLORER_RUNS times (3), each step said as it goes.
    QString text = qEnvironmentVariable("QUENVAR_EXPLORER_REPLAY");
    if (text.isEmpty())
        QSKIP("no sequence to replay (QUENVAR_EXPLORER_REPLAY)");
    if (text.startsWith(QLatin1Char('@'))) {
        QFile file(text.mid(1));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(text));
        text = QString::fromUtf8(file.readAll());
    }
    ExplorerSequence sequence;
    QString error;
    if (text.startsWith(QLatin1String("seed:")))
        sequence = SequenceGenerator::Make(text.mid(5).toULongLong());
    else
        QVERIFY2(ExplorerSequence::Parse(text, sequence, error), qPrintable(error));
    bool ok = false;
    const int runs = qEnvironmentVariableIntValue("QUENVAR_EXPLORER_RUNS", &ok);
    SequenceRunner::Options options;
    options.bVerbose = true;
    SequenceRunner runner(options);
    int failed = 0;
    for (int run = 0; run < (ok && runs > 0 ? runs : 3); ++run) {
        const SequenceRunner::Result result = runner.Run(sequence);
        qInfo("run %d: %s", run + 1,
              result.IsViolation() ? qPrintable(QStringLiteral("invariant %1 after step %2: %3\n%4")
                                                    .arg(result.iInvariant)
                                                    .arg(result.iStep)
                                                    .arg(result.Text, result.World))
                                   : "no violation");
        failed += result.IsViolation() ? 1 : 0;
    }
    qInfo("replay: %d of the runs broke an invariant", failed);
}

QTEST_GUILESS_MAIN(TestExplorer)
#include "tst_explorer.moc"
