/*
 * Runs seeded sequences until a time budget is spent, either in this process or by starting copies
 * of this test program as children and gathering what they print. Settings come from environment
 * variables, and Run picks RunHere or RunChildren from the process count and whether this process
 * is already a child. RunHere makes each sequence from its seed and plays it with one
 * SequenceRunner. For each violation it builds an entry that can be replayed, shrinking only the
 * first violation of each signature. A child prints its entries and figures as tagged lines on
 * standard output, and RunChildren parses them back into one Summary.
 */
#include "ExplorerCampaign.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <limits>
#include <memory>
#include <vector>

#include "GiveUp.h"
#include "SequenceGenerator.h"
#include "Shrinker.h"

namespace {

// Marks the lines a child prints for its parent; RunChildren skips every output line that does not
// start with it, so other output from the child does not disturb the parse.
const QString kTag = QStringLiteral("EXPLORER ");

// Gives iDefault when the variable is unset or is not a number, and pSet tells which case it was,
// so a caller can tell a variable set to 0 from one left unset.
qint64 EnvNumber(const char* pName, qint64 iDefault, bool* pSet = nullptr)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(pName).toLongLong(&ok);
    if (pSet)
        *pSet = ok;
    return ok ? value : iDefault;
}

// One entry of what was found, on lines that a reader of the log can
// replay from.
QString Entry(quint64 uiSeed, int iIndex, const SequenceRunner::Result& rResult, const ExplorerSequence& rSequence)
{
    // The truth text may span lines, so each of its line breaks is indented to keep it under its
    // heading.
    return QStringLiteral("seed %1 (sequence %2 of this process): invariant %3 after step %4: %5\n"
                          "  sequence: %6\n"
                          "  truth: %7")
        .arg(uiSeed)
        .arg(iIndex)
        .arg(rResult.iInvariant)
        .arg(rResult.iStep)
        .arg(rResult.Text, rSequence.ToLine(), QString(rResult.World).replace(QLatin1Char('\n'), QStringLiteral("\n         ")));
}

} // namespace

ExplorerCampaign::Settings ExplorerCampaign::FromEnvironment()
{
    Settings settings;
    bool bLong = false;
    // A long run needs QUENVAR_EXPLORER_SECONDS set to a positive number; at 0 or below, or when
    // unset, the CI budget is used instead.
    const qint64 seconds = EnvNumber("QUENVAR_EXPLORER_SECONDS", 0, &bLong);
    settings.bLongRun = bLong && seconds > 0;
    settings.iBudgetMs = settings.bLongRun ? seconds * 1000 : EnvNumber("QUENVAR_EXPLORER_CI_SECONDS", 150) * 1000;
    bool bSeed = false;
    settings.uiFirstSeed = quint64(EnvNumber("QUENVAR_EXPLORER_SEED", 1, &bSeed));
    // A long run without a seed draws one from 1000 to 1000000999, so that long runs differ, and
    // says which through Entry; CI starts at seed 1 unless told otherwise.
    if (settings.bLongRun && !bSeed)
        settings.uiFirstSeed = QRandomGenerator::global()->bounded(1000000000u) + 1000u;
    const int processors = QThread::idealThreadCount();
    // Half the ideal thread count, at least one: 8 processors give 4 processes and 1 processor
    // gives 1.
    settings.iProcesses = int(EnvNumber("QUENVAR_EXPLORER_PROCESSES", qMax(1, processors / 2)));
    // -1 means this process is not a child; RunChildren sets 0, 1, 2 and so on for its children.
    settings.iChild = int(EnvNumber("QUENVAR_EXPLORER_CHILD", -1));
    settings.bShrink = EnvNumber("QUENVAR_EXPLORER_SHRINK", settings.bLongRun ? 1 : 0) != 0;
    settings.iShrinkMs = EnvNumber("QUENVAR_EXPLORER_SHRINK_SECONDS", 900) * 1000;
    settings.bVerbose = EnvNumber("QUENVAR_EXPLORER_VERBOSE", 0) != 0;
    // Takes a comma list such as "4,6", skipping empty parts; an item that is not a number becomes
    // invariant 0.
    for (const QString& rNumber : qEnvironmentVariable("QUENVAR_EXPLORER_IGNORE").split(QLatin1Char(','), Qt::SkipEmptyParts))
        settings.Ignored.append(rNumber.trimmed().toInt());
    return settings;
}

QString ExplorerCampaign::Signature(const SequenceRunner::Result& rResult)
{
    // The kind of failure: its text without numbers and names.
    static const QRegularExpression details(QStringLiteral("[0-9]+|'[^']*'"));
    // Digits and quoted text both become "#", so invariant 3 with "volume 12 lost 'd2'" gives "3
    // volume # lost #", the same as for volume 7, and only the first of these is shrunk.
    return QStringLiteral("%1 %2").arg(rResult.iInvariant).arg(QString(rResult.Text).replace(details, QStringLiteral("#")));
}

ExplorerCampaign::Summary ExplorerCampaign::Run(const Settings& rSettings)
{
    // With more than one process asked for and no child place set, this process starts children; a
    // child, or a lone process, plays here.
    return rSettings.iProcesses > 1 && rSettings.iChild < 0 ? RunChildren(rSettings) : RunHere(rSettings);
}

ExplorerCampaign::Summary ExplorerCampaign::RunHere(const Settings& rSettings)
{
    Summary summary;
    SequenceRunner::Options options;
    options.bVerbose = rSettings.bVerbose;
    options.Ignored = rSettings.Ignored;
    SequenceRunner runner(options);
    QSet<QString> shrunk;
    QElapsedTimer timer;
    timer.start();
    // Seeds are interleaved: with first seed 1 and 3 processes, child 0 plays 1, 4, 7, child 1
    // plays 2, 5, 8 and child 2 plays 3, 6, 9, so no two processes play the same seed.
    const int stride = qMax(1, rSettings.iProcesses);
    const int place = qMax(0, rSettings.iChild);
    // The budget is checked only between sequences, so the last sequence and its shrink may run
    // past it.
    for (int k = 0; timer.elapsed() < rSettings.iBudgetMs; ++k) {
        const quint64 seed = rSettings.uiFirstSeed + quint64(place) + quint64(k) * quint64(stride);
        const ExplorerSequence sequence = SequenceGenerator::Make(seed);
        const SequenceRunner::Result result = runner.Run(sequence);
        ++summary.iSequences;
        summary.iSteps += result.iSteps;
        summary.iKills += result.iKills;
        summary.iRestarts += result.iRestarts;
        // A sequence that was not run shows its log even when not verbose.
        if (rSettings.bVerbose || result.eOutcome == SequenceRunner::Result::Outcome::NotRun)
            qInfo("%s", qPrintable(result.Log));
        if (!result.IsViolation())
            continue;
        ++summary.iViolations;
        QString entry = Entry(seed, k + 1, result, sequence);
        const QString signature = Signature(result);
        if (rSettings.bShrink && !shrunk.contains(signature)) {
            shrunk.insert(signature);
            // Shrinking takes what is left of the budget, at least a few
            // minutes and at most the shrink's own budget.
            const qint64 left = rSettings.iBudgetMs - timer.elapsed();
            const qint64 most = qMax(rSettings.iShrinkMs, qint64(60 * 1000));
            // The shrink gets what is left, bounded to between min(180 s, most) and most: with 900
            // s as the most and 500 s left it gets 500 s, with 10 s left 180 s, and with 2000 s
            // left 900 s.
            Shrinker shrinker(runner, 3, qBound(qMin(qint64(3 * 60 * 1000), most), left, most));
            SequenceRunner::Result last;
            // last is filled by the shrinker and reported below as the failure of the shortened
            // sequence.
            const ExplorerSequence shortest = shrinker.Shrink(sequence, result, last);
            entry += QStringLiteral("\n  shrunk (%1 candidates) to %2 steps: %3\n  its failure: invariant %4: %5")
                         .arg(shrinker.Candidates())
                         .arg(shortest.Steps.size())
                         .arg(shortest.ToLine())
                         .arg(last.iInvariant)
                         .arg(last.Text);
        }
        summary.Found.append(entry);
        // Each line of the entry goes after the tag and "| ", then comes an "end" line, so
        // RunChildren can rebuild the entry line for line; the flush sends it out at once rather
        // than leaving it in the buffer.
        if (rSettings.iChild >= 0) {
            // The parent reads what its children found from their output.
            for (const QString& rLine : entry.split(QLatin1Char('\n')))
                std::printf("%s%s\n", qPrintable(kTag), qPrintable(QStringLiteral("| ") + rLine));
            std::printf("%s%s\n", qPrintable(kTag), "end");
            std::fflush(stdout);
        }
    }
    summary.iElapsedMs = timer.elapsed();
    if (rSettings.iChild >= 0) {
        // The fields are in the order RunChildren reads them by position; the parent keeps its own
        // elapsed time and ignores this one.
        std::printf("%ssummary %d %d %d %d %d %lld\n", qPrintable(kTag), summary.iSequences, summary.iSteps,
                    summary.iKills, summary.iRestarts, summary.iViolations, summary.iElapsedMs);
        std::fflush(stdout);
    }
    return summary;
}

ExplorerCampaign::Summary ExplorerCampaign::RunChildren(const Settings& rSettings)
{
    Summary summary;
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<QProcess>> children;
    // Each child gets its place, the process count and the first seed so that it works out its own
    // seeds, and gets the budget under the variable that keeps it a long run or a CI run.
    for (int i = 0; i < rSettings.iProcesses; ++i) {
        auto pChild = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUENVAR_EXPLORER_CHILD"), QString::number(i));
        env.insert(QStringLiteral("QUENVAR_EXPLORER_PROCESSES"), QString::number(rSettings.iProcesses));
        env.insert(QStringLiteral("QUENVAR_EXPLORER_SEED"), QString::number(rSettings.uiFirstSeed));
        env.insert(rSettings.bLongRun ? QStringLiteral("QUENVAR_EXPLORER_SECONDS")
                                      : QStringLiteral("QUENVAR_EXPLORER_CI_SECONDS"),
                   QString::number(rSettings.iBudgetMs / 1000));
        env.insert(QStringLiteral("QUENVAR_EXPLORER_SHRINK"), rSettings.bShrink ? QStringLiteral("1") : QStringLiteral("0"));
        env.insert(QStringLiteral("QUENVAR_EXPLORER_SHRINK_SECONDS"), QString::number(rSettings.iShrinkMs / 1000));
        // A child's function may run as long as its budget and a last
        // shrink.
        env.insert(QStringLiteral("QTEST_FUNCTION_TIMEOUT"),
                   QString::number(rSettings.iBudgetMs + GiveUpMs(20 * 60 * 1000)));
        pChild->setProcessEnvironment(env);
        // The child's errors pass straight to this process's error stream, while its standard
        // output is kept to be parsed below.
        pChild->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pChild->start(QCoreApplication::applicationFilePath(), {QStringLiteral("explore")});
        children.push_back(std::move(pChild));
    }
    // A child plays for the budget and may shrink what it found last.
    const int childGiveUp = int(qMin<qint64>(std::numeric_limits<int>::max(),
                                             rSettings.iBudgetMs + GiveUpMs(25 * 60 * 1000)));
    // Children are waited for in turn while they all run side by side, so later waits mostly
    // return at once; the give-up time is clamped because waitForFinished takes an int of
    // milliseconds.
    for (auto& rChild : children) {
        rChild->waitForFinished(childGiveUp);
        QString entry;
        // The output is read only after the wait; "| " lines build an entry, "end" closes it, and
        // "summary" adds the child's counts.
        for (const QString& rLine : QString::fromLocal8Bit(rChild->readAllStandardOutput()).split(QLatin1Char('\n'))) {
            if (!rLine.startsWith(kTag))
                continue;
            const QString body = rLine.mid(kTag.size());
            if (body.startsWith(QLatin1String("| "))) {
                entry += (entry.isEmpty() ? QString() : QStringLiteral("\n")) + body.mid(2);
            } else if (body == QLatin1String("end")) {
                summary.Found.append(entry);
                entry.clear();
            } else if (body.startsWith(QLatin1String("summary "))) {
                // Fields are taken by position, and a missing one reads as 0.
                const QStringList n = body.mid(8).split(QLatin1Char(' '));
                summary.iSequences += n.value(0).toInt();
                summary.iSteps += n.value(1).toInt();
                summary.iKills += n.value(2).toInt();
                summary.iRestarts += n.value(3).toInt();
                summary.iViolations += n.value(4).toInt();
            }
        }
    }
    // This is the parent's wall time rather than a sum over children, so Figures gives the
    // combined rate of all processes.
    summary.iElapsedMs = timer.elapsed();
    return summary;
}

QString ExplorerCampaign::Figures(const Summary& rSummary, int iProcesses)
{
    // Rate example: 300 sequences in 120000 ms are 2 minutes, so 150.0 a minute; with no time
    // elapsed the rate shows as "-" instead of dividing by zero.
    const double minutes = double(rSummary.iElapsedMs) / 60000.0;
    return QStringLiteral("%1 sequences (%2 steps, %3 daemons killed, %4 stopped and started) in %5 s on %6 "
                          "process(es): %7 sequences a minute; %8 violation(s)")
        .arg(rSummary.iSequences)
        .arg(rSummary.iSteps)
        .arg(rSummary.iKills)
        .arg(rSummary.iRestarts)
        .arg(rSummary.iElapsedMs / 1000)
        .arg(iProcesses)
        .arg(minutes > 0 ? QString::number(double(rSummary.iSequences) / minutes, 'f', 1) : QStringLiteral("-"))
        .arg(rSummary.iViolations);
}
