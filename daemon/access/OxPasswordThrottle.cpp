#include "OxPasswordThrottle.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

qint64 Delay(int iBeyondFree)
{
    return qMin(OxPasswordThrottle::MaxDelay, OxPasswordThrottle::FirstDelay << qBound(0, iBeyondFree, 30));
}

} // namespace

OxPasswordThrottle::Verdict OxPasswordThrottle::Begin(const OxPasswordSource& rSource, qint64 iNow)
{
    Record* pOwn = Take(Sources, rSource.Key(), FreeFailures, iNow);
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
        if (const Verdict verdict = Overall(rSource, iNow); verdict.iPause > 0)
            return verdict;
    }
    ++pOwn->iUnderWay;
    if (pNetwork)
        ++pNetwork->iUnderWay;
    return {};
}

OxPasswordThrottle::Verdict OxPasswordThrottle::Overall(const OxPasswordSource& rSource, qint64 iNow)
{
    // The bucket holds OverallBurst checks and fills by one each
    // OverallInterval; a check spends one.
    const qint64 iFull = qMax(iOverallFull, iNow);
    const qint64 iOver = iFull + OverallInterval - iNow - OverallBurst * OverallInterval;
    const QString share = rSource.ShareKey();
    if (iOver > 0) {
        Refused(rSource, iNow);
        return {iOver, OverallLine};
    }
    // An allowance is there: it is the first waiting share's, from when it
    // came (or the share came first) for TurnGrace. A share that has not
    // asked for TurnGrace has gone; one that lets its turn pass goes to the
    // back.
    iTurnSince = qMax(iTurnSince, iNow + iOver);
    while (!Shares.isEmpty() && Shares.first().Key != share) {
        if (iNow - Shares.first().iLastAsked > TurnGrace) {
            Shares.removeFirst();
            iTurnSince = iNow;
        } else if (iNow - iTurnSince > TurnGrace) {
            Shares.move(0, Shares.size() - 1);
            iTurnSince = iNow;
        } else {
            break;
        }
    }
    if (Shares.isEmpty()) {
        iOverallFull = iFull + OverallInterval;
        return {};
    }
    if (Shares.first().Key == share) {
        Shares.removeFirst();
        iTurnSince = iNow;
        iOverallFull = iFull + OverallInterval;
        return {};
    }
    // Asked again when the first share's turn is over, it may be this one's.
    Refused(rSource, iNow);
    return {qBound(FirstDelay, iTurnSince + TurnGrace - iNow, OverallInterval), OverallLine};
}

void OxPasswordThrottle::Refused(const OxPasswordSource& rSource, qint64 iNow)
{
    const QString share = rSource.ShareKey();
    bool bWaiting = false;
    for (Share& rShare : Shares) {
        if (rShare.Key == share) {
            rShare.iLastAsked = iNow;
            bWaiting = true;
            break;
        }
    }
    if (!bWaiting && Shares.size() < MaxShares) {
        if (Shares.isEmpty())
            iTurnSince = iNow;
        Shares.append(Share{share, iNow});
    }
    if (!bInEpisode) {
        bInEpisode = true;
        bEpisodeStarted = true;
        iEpisodeStart = iNow;
        iEpisodeRefused = 0;
        RefusedByNetwork.clear();
    }
    iLastRefusal = iNow;
    ++iEpisodeRefused;
    const QString network = rSource.DescribeShare();
    if (RefusedByNetwork.size() < MaxRecords || RefusedByNetwork.contains(network))
        ++RefusedByNetwork[network];
}

bool OxPasswordThrottle::TakeEpisodeStart()
{
    return std::exchange(bEpisodeStarted, false);
}

bool OxPasswordThrottle::TakeEpisodeEnd(qint64 iNow, Episode* pEpisode)
{
    if (!bInEpisode || iNow - iLastRefusal < EpisodeQuiet)
        return false;
    bInEpisode = false;
    bEpisodeStarted = false;
    pEpisode->iStart = iEpisodeStart;
    pEpisode->iLastRefusal = iLastRefusal;
    pEpisode->iRefused = iEpisodeRefused;
    std::vector<std::pair<int, QString>> counts;
    counts.reserve(size_t(RefusedByNetwork.size()));
    for (auto it = RefusedByNetwork.cbegin(); it != RefusedByNetwork.cend(); ++it)
        counts.emplace_back(it.value(), it.key());
    const size_t uiNamed = qMin<size_t>(BusiestNamed, counts.size());
    std::partial_sort(counts.begin(), counts.begin() + qptrdiff(uiNamed), counts.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
    pEpisode->Busiest.clear();
    for (size_t i = 0; i < uiNamed; ++i)
        pEpisode->Busiest.append({counts[i].second, counts[i].first});
    RefusedByNetwork.clear();
    return true;
}

void OxPasswordThrottle::Cancel(const OxPasswordSource& rSource)
{
    Release(Sources, rSource.Key());
    if (HasNetworkLine(rSource))
        Release(Networks, rSource.NetworkKey());
}

bool OxPasswordThrottle::End(const OxPasswordSource& rSource, bool bValid, qint64 iNow)
{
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
    const int iFailures = itOwn->iFailures;
    // FreeFailures, then twice, four times ... as many.
    return iFailures % FreeFailures == 0 && ((iFailures / FreeFailures) & (iFailures / FreeFailures - 1)) == 0;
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
    if (rRecord.iUnderWay > 0 && rRecord.iFailures + rRecord.iUnderWay >= iFree)
        return FirstDelay;
    return 0;
}

void OxPasswordThrottle::Fail(Record& rRecord, int iFree, qint64 iNow)
{
    ++rRecord.iFailures;
    rRecord.iLastFailure = iNow;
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
        if (IsQuiet(*it, iNow))
            *it = Record();
        return &it.value();
    }
    if (rRecords.size() >= MaxRecords)
        Prune(rRecords, iFree, iNow);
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
    if (it != rRecords.end() && it->iUnderWay > 0)
        --it->iUnderWay;
}
