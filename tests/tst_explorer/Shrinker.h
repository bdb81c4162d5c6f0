#ifndef SHRINKER_H
#define SHRINKER_H

#include <QString>

#include "ExplorerSequence.h"
#include "SequenceRunner.h"

// Cuts a failing sequence down to a shortest one that still breaks the same
// invariant: the steps after the failure go, then runs of steps ever
// shorter, then the offsets and the copies left running, then what the
// boxes start with. A candidate counts as failing when one of a few runs
// fails (some faults depend on timing); the time budget bounds the work.
class Shrinker
{
public:
    Shrinker(SequenceRunner& rRunner, int iRunsPerCandidate, qint64 iBudgetMs);
    // The shortest sequence found; its last failing run in rResult.
    ExplorerSequence Shrink(const ExplorerSequence& rFailing, const SequenceRunner::Result& rFirst,
                            SequenceRunner::Result& rResult);
    int Candidates() const { return iCandidates; }

private:
    bool StillFails(const ExplorerSequence& rCandidate, SequenceRunner::Result& rResult);

    SequenceRunner& Runner;
    int iRuns;
    qint64 iBudgetMs;
    int iInvariant = 0;
    int iCandidates = 0;
    qint64 iStartedMs = 0;
};

#endif
