#ifndef EXPLORERCAMPAIGN_H
#define EXPLORERCAMPAIGN_H

#include <QString>
#include <QStringList>

#include "SequenceRunner.h"

// Plays seeded sequences one after another for a time budget, in this
// process or in several processes side by side (each on its own daemon,
// ports and folders), and says what it found: each violation with its
// seed, its sequence and, when asked, its shrunk sequence, and the figures
// (sequences, steps, kills, sequences a minute).
//
// From the environment:
//   QUENVAR_EXPLORER_SECONDS    the time budget of a long run; without it
//                               the run is CI's: fixed seeds for
//                               QUENVAR_EXPLORER_CI_SECONDS (150)
//   QUENVAR_EXPLORER_SEED       the first seed (a long run without it
//                               draws one and says which)
//   QUENVAR_EXPLORER_PROCESSES  processes side by side (CI: half the
//                               processors, at least one)
//   QUENVAR_EXPLORER_SHRINK     0 or 1: shrink what is found (long runs: 1)
//   QUENVAR_EXPLORER_SHRINK_SECONDS  the most one shrink may take (900)
//   QUENVAR_EXPLORER_VERBOSE    1: every step and event as it goes
//   QUENVAR_EXPLORER_IGNORE     invariants (say "4,6") whose violations are
//                               only said, to look past known kinds
class ExplorerCampaign
{
public:
    struct Settings
    {
        qint64 iBudgetMs = 150000;
        qint64 iShrinkMs = 900000;
        quint64 uiFirstSeed = 1;
        int iProcesses = 1;
        int iChild = -1;          // this process's place among them; -1 alone
        bool bShrink = false;
        bool bVerbose = false;
        bool bLongRun = false;
        QList<int> Ignored;
    };
    struct Summary
    {
        int iSequences = 0;
        int iSteps = 0;
        int iKills = 0;
        int iRestarts = 0;
        int iViolations = 0;
        qint64 iElapsedMs = 0;
        QStringList Found;        // one entry a violation, several lines each
    };

    static Settings FromEnvironment();
    // Runs the campaign: here, or in child processes of this test program
    // when more than one is asked for.
    static Summary Run(const Settings& rSettings);
    static QString Figures(const Summary& rSummary, int iProcesses);

private:
    static Summary RunHere(const Settings& rSettings);
    static Summary RunChildren(const Settings& rSettings);
    static QString Signature(const SequenceRunner::Result& rResult);
};

#endif
