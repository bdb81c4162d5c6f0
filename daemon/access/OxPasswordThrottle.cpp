/*
 * Keeps failure records in two hash tables, one keyed by source and one by network, beside the
 * overall budget, and Begin checks them in order: own line, then network line, then budget. Begin
 * marks an admitted check as under way on its records. Each admitted check must then get one End
 * or Cancel to release it, and End also counts a failure or clears the source's own record. Quiet
 * records are reset when next taken, and they are pruned once a table passes its soft bound.
 */
#include "OxPasswordThrottle.h"

#include <algorithm>
#include <vector>

namespace {

qint64 Delay(int iBeyondFree)
{
    // Doubles from FirstDelay for each failure past the free ones, capped at MaxDelay: 0 gives
    // 1000, 3 gives 8000, and 5 gives 32000, which is cut to 20000. The shift is bounded so it
    // cannot overflow.
    return qMin(OxPasswordThrottle::MaxDelay, OxPasswordThrottle::FirstDelay << qBound(0, iBeyondFree, 30));
}

} // namespace

OxPasswordThrottle::OxPasswordThrottle(int iMaxRecords)
    : iMaxRecords(qBound(1, iMaxRecords, MaxRecords)), iHardMaxRecords(4 * this->iMaxRecords)
{
}

OxPasswordThrottle::Verdict OxPasswordThrottle::Begin(const OxPasswordSource& rSource, qint64 iNow)
{
    // A trusted source gets its record even past the table's bound: the
    // trusted ones are few, and a table full of guessers must not lock the
    // administrator out.
    Record* pOwn = Take(Sources, rSource.Key(), FreeFailures, iNow, rSource.IsTrusted());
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
    if (rSource.SpendsOverallBudget()) {
        // The budget is asked last, so a check already paused by its own or its network line
        // spends none of it.
        if (const qint64 iPause = Budget.Ask(rSource.ShareKey(), rSource.DescribeShare(), iNow); iPause > 0)
            return {iPause, OverallLine};
    }
    // Counters rise only after every line has passed. Release never takes them below zero, so
    // ending a refused check is harmless.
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

void OxPasswordThrottle::End(const OxPasswordSource& rSource, bool bValid, qint64 iNow)
{
    Cancel(rSource);
    const auto itOwn = Sources.find(rSource.Key());
    if (bValid) {
        // Only the source is cleared: its network may hold a guesser too.
        if (itOwn != Sources.end()) {
            itOwn->iFailures = 0;
            itOwn->iPausedUntil = 0;
        }
        return;
    }
    if (HasNetworkLine(rSource)) {
        const auto itNetwork = Networks.find(rSource.NetworkKey());
        if (itNetwork != Networks.end())
            Fail(*itNetwork, NetworkFreeFailures, iNow);
    }
    if (itOwn != Sources.end())
        Fail(*itOwn, FreeFailures, iNow);
}

int OxPasswordThrottle::GetFailures(const OxPasswordSource& rSource) const
{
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
    // Checks under way count as failures. With 5 free, 3 failures and 2 under way hold a sixth
    // check back for FirstDelay.
    if (rRecord.iUnderWay > 0 && rRecord.iFailures + rRecord.iUnderWay >= iFree)
        return FirstDelay;
    return 0;
}

void OxPasswordThrottle::Fail(Record& rRecord, int iFree, qint64 iNow)
{
    ++rRecord.iFailures;
    rRecord.iLastFailure = iNow;
    // With 5 free, the fifth failure already pauses for Delay(0), which is 1000, and each later
    // failure doubles it.
    if (rRecord.iFailures >= iFree)
        rRecord.iPausedUntil = qMax(rRecord.iPausedUntil, iNow + Delay(rRecord.iFailures - iFree));
}

bool OxPasswordThrottle::IsQuiet(const Record& rRecord, qint64 iNow)
{
    return rRecord.iUnderWay == 0 && rRecord.iPausedUntil <= iNow
           && (rRecord.iFailures == 0 || iNow - rRecord.iLastFailure > ForgetAfter);
}

OxPasswordThrottle::Record* OxPasswordThrottle::Take(Records& rRecords, const QString& rKey, int iFree,
                                                     qint64 iNow, bool bAlways) const
{
    auto it = rRecords.find(rKey);
    if (it != rRecords.end()) {
        // A quiet record is reset in place, so failures older than ForgetAfter give the source its
        // free failures back.
        if (IsQuiet(*it, iNow))
            *it = Record();
        return &it.value();
    }
    if (rRecords.size() >= iMaxRecords)
        Prune(rRecords, iFree, iNow);
    // Pruning drops neither busy nor spent records, so a table can stay at its hard bound. In that
    // case only a trusted source is still taken.
    if (rRecords.size() >= iHardMaxRecords && !bAlways)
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
        // Only idle, unpaused records with free failures left are candidates. Of six such records,
        // the three with the earliest last failure go.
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
    if (it != rRecords.end() && it->iUnderWay > 0)
        --it->iUnderWay;
}
