/*
 * Cuts a failing sequence down by replaying candidates through the shared SequenceRunner and
 * keeping each one that still breaks the same invariant. Shrink sets the start time and the
 * invariant first, and StillFails reads both, so StillFails is only meaningful inside a Shrink
 * call. The passes run in a fixed order: cut after the failing step, remove runs of steps of
 * halving length, simplify each step's offset and copy flag, then try smaller starting boxes.
 * iCandidates keeps counting across Shrink calls.
 */
#include "Shrinker.h"

#include <QDateTime>

Shrinker::Shrinker(SequenceRunner& rRunner, int iRunsPerCandidate, qint64 iBudget)
    : Runner(rRunner), iRuns(iRunsPerCandidate), iBudgetMs(iBudget)
{
}

bool Shrinker::StillFails(const ExplorerSequence& rCandidate, SequenceRunner::Result& rResult)
{
    // Once the budget is spent, every later candidate counts as passing, so the remaining passes
    // leave best as it is and make no more runs.
    if (QDateTime::currentMSecsSinceEpoch() - iStartedMs > iBudgetMs)
        return false;
    ++iCandidates;
    for (int run = 0; run < iRuns; ++run) {
        const SequenceRunner::Result result = Runner.Run(rCandidate);
        // Only a violation of the invariant being shrunk counts. A pass, or a violation of another
        // invariant, lets the next of the iRuns attempts go ahead.
        if (result.IsViolation() && result.iInvariant == iInvariant) {
            rResult = result;
            return true;
        }
    }
    return false;
}

ExplorerSequence Shrinker::Shrink(const ExplorerSequence& rFailing, const SequenceRunner::Result& rFirst,
                                  SequenceRunner::Result& rResult)
{
    iStartedMs = QDateTime::currentMSecsSinceEpoch();
    iInvariant = rFirst.iInvariant;
    rResult = rFirst;
    ExplorerSequence best = rFailing;
    // Nothing after the step the failure showed after counts.
    if (rFirst.iStep >= 0 && rFirst.iStep + 1 < best.Steps.size())
        best.Steps = best.Steps.mid(0, rFirst.iStep + 1);
    // Runs of steps, halving their length down to one step.
    for (int chunk = qMax(1, int(best.Steps.size()) / 2); chunk >= 1; chunk /= 2) {
        // from moves on only when a removal no longer fails. After a success the same position is
        // tried again on the shorter sequence. For example, with 8 steps and chunk 4, if removing
        // steps 0–3 still fails, best keeps 4 steps and from stays 0.
        for (int from = 0; from + chunk <= best.Steps.size();) {
            ExplorerSequence candidate = best;
            candidate.Steps.remove(from, chunk);
            SequenceRunner::Result result;
            if (StillFails(candidate, result)) {
                best = candidate;
                rResult = result;
                // The new failure may show earlier than before, so the steps after it are dropped
                // as well.
                if (result.iStep >= 0 && result.iStep + 1 < best.Steps.size())
                    best.Steps = best.Steps.mid(0, result.iStep + 1);
            } else {
                from += chunk;
            }
        }
        if (chunk == 1)
            break;
    }
    // Each step as plainly as it still fails: after the daemon settled,
    // with its copies ending.
    for (int i = 0; i < best.Steps.size(); ++i) {
        for (int pass = 0; pass < 2; ++pass) {
            ExplorerSequence candidate = best;
            ExplorerStep& rStep = candidate.Steps[i];
            // Each pass starts from the current best, so an offset cleared in pass 0 stays cleared
            // when pass 1 tries the copy flag. A step with nothing to simplify is skipped without
            // a run.
            if (pass == 0 && rStep.iAfterMs >= 0)
                rStep.iAfterMs = -1;
            else if (pass == 1 && rStep.bLeaveCopy)
                rStep.bLeaveCopy = false;
            else
                continue;
            SequenceRunner::Result result;
            if (StillFails(candidate, result)) {
                best = candidate;
                rResult = result;
            }
        }
    }
    // Less to start with: the second box, a mirror, a hot spare.
    QList<ExplorerSequence> simpler;
    // Every candidate here is one change away from best as it stood before this loop. A later
    // candidate that still fails replaces best whole.
    if (best.Boxes.size() > 1) {
        ExplorerSequence candidate = best;
        candidate.Boxes.removeLast();
        simpler << candidate;
    }
    for (int b = 0; b < best.Boxes.size(); ++b) {
        for (int m = int(best.Boxes[b].Mirrors.size()) - 1; m >= 0; --m) {
            ExplorerSequence candidate = best;
            if (best.Boxes[b].Mirrors[m].iSpare >= 0) {
                candidate.Boxes[b].Mirrors[m].iSpare = -1;
                simpler << candidate;
                candidate = best;
            }
            // Only the last mirror can be removed, so the removal candidate is built just for the
            // highest index. Candidate was reset to best after the spare candidate, so the removal
            // does not carry the spare change.
            if (m == best.Boxes[b].Mirrors.size() - 1) {
                candidate.Boxes[b].Mirrors.removeLast();
                simpler << candidate;
            }
        }
    }
    for (const ExplorerSequence& rCandidate : simpler) {
        SequenceRunner::Result result;
        if (StillFails(rCandidate, result)) {
            best = rCandidate;
            rResult = result;
        }
    }
    return best;
}
