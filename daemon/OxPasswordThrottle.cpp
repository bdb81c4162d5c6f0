/*
 * Decides whether a password check may run, and keeps the failure records behind that decision.
 * Begin checks, in this order, the source's own record, its network's record when HasNetworkLine
 * holds, and an overall bucket for untrusted sources. Only when all three pass does it count the
 * check as under way on the records it took. Each check Begin lets through must be closed by End
 * or by Cancel, which take that count back. Quiet records are reset when next taken and dropped
 * when the hashes grow too large.
 */
#include "OxPasswordThrottle.h"

#include <algorithm>
#include <vector>

namespace {

// FirstDelay doubled for each failure beyond the free ones, capped at MaxDelay: with 1000 and
// 20000, 0 beyond gives 1000 ms, 3 gives 8000, and 5 would give 32000, so it is capped at 20000.
// Bounding the shift keeps it within a qint64.
qint64 Delay(int iBeyondFree)
{
    return qMin(OxPasswordThrottle::MaxDelay, OxPasswordThrottle::FirstDelay << qBound(0, iBeyondFree, 30));
}

} // namespace

OxPasswordThrottle::Verdict OxPasswordThrottle::Begin(const OxPasswordSource& rSource, qint64 iNow)
{
    Record* pOwn = Take(Sources, rSource.Key(), FreeFailures, iNow);
    // No room for a new record refuses the check instead of letting it run unrecorded.
    if (!pOwn)
        return {FirstDelay, OwnLine};
    if (const qint64 iPause = PauseOf(*pOwn, FreeFailures, iNow); iPause > 0)
        return {iPause, OwnLine};
    Record* pNetwork = nullptr;
    if (HasNetworkLine(rSource)) {
        pNetwork = Take(Networks, rSource.NetworkKey(), NetworkFreeFailures, iNow);
        if (!pNetwork)
            return {FirstDelay, NetworkLine};
        if (const qint64 iPause = PauseOf(*pNetwork, NetworkFreeFailures, iNow); iPause > 0)
            return {iPause, NetworkLine};
    }
    if (!rSource.IsTrusted()) {
        // The bucket holds OverallBurst checks and fills by one each
        // OverallInterval; a check spends one.
        const qint64 iFull = qMax(iOverallFull, iNow);
        // iOverallFull is the time by which every spent check is paid back; a check is refused
        // once that lies more than OverallBurst−1 intervals ahead. With a burst of 3 and an
        // interval of 1000, three checks from an empty bucket at time 0 pass (iOver −2000, −1000,
        // 0) and the fourth is refused for 1000.
        const qint64 iOver = iFull + OverallInterval - iNow - OverallBurst * OverallInterval;
        if (iOver > 0)
            return {iOver, OverallLine};
        iOverallFull = iFull + OverallInterval;
    }
    // Counted only after every line has passed, so a refused check leaves nothing under way to
    // release.
    ++pOwn->iUnderWay;
    if (pNetwork)
        ++pNetwork->iUnderWay;
    return {};
}

void OxPasswordThrottle::Cancel(const OxPasswordSource& rSource)
{
    Release(Sources, rSource.Key());
    if (HasNetworkLine(rSource))
        Release(Networks, rSource.NetworkKey());
}

bool OxPasswordThrottle::End(const OxPasswordSource& rSource, bool bValid, qint64 iNow)
{
    // Takes the check off both records first, so the under-way counts are right whatever the
    // outcome.
    Cancel(rSource);
    const auto itOwn = Sources.find(rSource.Key());
    if (bValid) {
        // Only the source is cleared: its network may hold a guesser too.
        if (itOwn != Sources.end()) {
            itOwn->iFailures = 0;
            itOwn->iPausedUntil = 0;
        }
        return false;
    }
    if (HasNetworkLine(rSource)) {
        const auto itNetwork = Networks.find(rSource.NetworkKey());
        if (itNetwork != Networks.end())
            Fail(*itNetwork, NetworkFreeFailures, iNow);
    }
    if (itOwn == Sources.end())
        return false;
    Fail(*itOwn, FreeFailures, iNow);
    // With FreeFailures at 5, failures 5, 10, 20 and 40 are reported but 15 and 30 are not: the
    // count must be a multiple whose quotient is a power of two.
    const int iFailures = itOwn->iFailures;
    // FreeFailures, then twice, four times ... as many.
    return iFailures % FreeFailures == 0 && ((iFailures / FreeFailures) & (iFailures / FreeFailures - 1)) == 0;
}

int OxPasswordThrottle::GetFailures(const OxPasswordSource& rSource) const
{
    // An unknown key reads as a default Record: 0 failures and no pause.
    return Sources.value(rSource.Key()).iFailures;
}

qint64 OxPasswordThrottle::GetPause(const OxPasswordSource& rSource, qint64 iNow) const
{
    return qMax<qint64>(0, Sources.value(rSource.Key()).iPausedUntil - iNow);
}

bool OxPasswordThrottle::HasNetworkLine(const OxPasswordSource& rSource)
{
    // A trusted source's failures are its own business; a local user has no
    // network.
    return !rSource.IsTrusted() && !rSource.IsLocal();
}

qint64 OxPasswordThrottle::PauseOf(const Record& rRecord, int iFree, qint64 iNow)
{
    if (rRecord.iPausedUntil > iNow)
        return rRecord.iPausedUntil - iNow;
    // Under-way checks count as failures: with 3 failures and 2 under way against 5 free, another
    // check is refused for FirstDelay until an outcome is in.
    if (rRecord.iUnderWay > 0 && rRecord.iFailures + rRecord.iUnderWay >= iFree)
        return FirstDelay;
    return 0;
}

void OxPasswordThrottle::Fail(Record& rRecord, int iFree, qint64 iNow)
{
    ++rRecord.iFailures;
    rRecord.iLastFailure = iNow;
    // The pause only grows; a shorter delay never cuts one already set.
    if (rRecord.iFailures >= iFree)
        rRecord.iPausedUntil = qMax(rRecord.iPausedUntil, iNow + Delay(rRecord.iFailures - iFree));
}

bool OxPasswordThrottle::IsQuiet(const Record& rRecord, qint64 iNow)
{
    return rRecord.iUnderWay == 0 && rRecord.iPausedUntil <= iNow
           && (rRecord.iFailures == 0 || iNow - rRecord.iLastFailure > ForgetAfter);
}

OxPasswordThrottle::Record* OxPasswordThrottle::Take(Records& rRecords, const QString& rKey, int iFree, qint64 iNow)
{
    auto it = rRecords.find(rKey);
    if (it != rRecords.end()) {
        // A quiet record starts afresh; this is how failures older than ForgetAfter are forgotten.
        if (IsQuiet(*it, iNow))
            *it = Record();
        return &it.value();
    }
    if (rRecords.size() >= MaxRecords)
        Prune(rRecords, iFree, iNow);
    // Between MaxRecords and HardMaxRecords a new key still gets a record after pruning; past that
    // it gets none.
    if (rRecords.size() >= HardMaxRecords)
        return nullptr;
    return &rRecords.insert(rKey, Record()).value();
}

void OxPasswordThrottle::Prune(Records& rRecords, int iFree, qint64 iNow)
{
    // Whatever is quiet goes; of the records that still have free failures
    // left, the older half. A record whose free failures are used up stays
    // for its whole time, or pruning would give a guesser its free failures
    // back.
    std::vector<std::pair<qint64, QString>> unspent;
    for (auto it = rRecords.begin(); it != rRecords.end();) {
        if (IsQuiet(*it, iNow)) {
            it = rRecords.erase(it);
            continue;
        }
        if (it->iUnderWay == 0 && it->iFailures < iFree && it->iPausedUntil <= iNow)
            unspent.emplace_back(it->iLastFailure, it.key());
        ++it;
    }
    std::sort(unspent.begin(), unspent.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < unspent.size() / 2; ++i)
        rRecords.remove(unspent[i].second);
}

void OxPasswordThrottle::Release(Records& rRecords, const QString& rKey)
{
    const auto it = rRecords.find(rKey);
    // Never below zero, so a Cancel with nothing under way changes nothing.
    if (it != rRecords.end() && it->iUnderWay > 0)
        --it->iUnderWay;
}
