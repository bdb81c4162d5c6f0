/*
 * Meters password checks with a leaky bucket (iFull) and, once refusals begin, hands the
 * allowances that come back by turns to the shares in Line. Ask first gives out allowances to the
 * line and serves a kept turn. Failing that, it grants a free allowance while no episode is on.
 * Otherwise it records the ask (Asked may Join the line), tries the line once more, and refuses,
 * which opens or extends the episode read through TakeEpisodeStart and TakeEpisodeEnd.
 */
#include "OxPasswordBudget.h"

#include <QRandomGenerator>

#include <algorithm>
#include <utility>

// Two independent seeds, so a share's slot in FirstAsks does not tell its fingerprint.
OxPasswordBudget::OxPasswordBudget()
    : uiIndexSeed(size_t(QRandomGenerator::system()->generate64())),
      uiPrintSeed(size_t(QRandomGenerator::system()->generate64()))
{
}

bool OxPasswordBudget::IsAllowance(qint64 iNow) const
{
    return NextAllowance(iNow) <= iNow;
}

// Example: at iNow 1000 on a fresh budget, twenty TakeAllowance calls push iFull to 121000; the
// next allowance is then at 121000 + 6000 - 120000 = 7000, one Interval later.
qint64 OxPasswordBudget::NextAllowance(qint64 iNow) const
{
    // The bucket holds Burst allowances and fills by one each Interval; an
    // allowance is there once it would not overflow it.
    return qMax(iFull, iNow) + Interval - Burst * Interval;
}

void OxPasswordBudget::TakeAllowance(qint64 iNow)
{
    // Debt counts from now or from what is already owed, whichever is later; an idle budget
    // refills by itself.
    iFull = qMax(iFull, iNow) + Interval;
}

bool OxPasswordBudget::IsRefusing(qint64 iNow) const
{
    return bInEpisode && iNow - iLastRefusal < EpisodeQuiet;
}

qint64 OxPasswordBudget::Ask(const QString& rShare, const QString& rDescribed, qint64 iNow)
{
    GiveTurns(iNow);
    if (TakeTurn(rShare, iNow))
        return 0;
    // An allowance that no share in line was given: while no spell of
    // refusals is on, whoever asks takes it.
    if (!IsRefusing(iNow) && IsAllowance(iNow)) {
        TakeAllowance(iNow);
        return 0;
    }
    // Asked may have put the share in line; the second GiveTurns lets it take an allowance that
    // nobody in line could.
    Asked(rShare, iNow);
    GiveTurns(iNow);
    if (TakeTurn(rShare, iNow))
        return 0;
    Refused(rDescribed, iNow);
    // With the allowance held back for the line, NextAllowance - iNow may be 0 or less, which
    // reports FirstDelay.
    return qBound(FirstDelay, NextAllowance(iNow) - iNow, Interval);
}

void OxPasswordBudget::GiveTurns(qint64 iNow)
{
    if (Line.isEmpty() || !IsAllowance(iNow))
        return;
    Sweep(iNow);
    while (IsAllowance(iNow)) {
        // The fewest turns first; among those, in alternation, the longest
        // in line and the last to join.
        auto itBest = Line.end();
        for (auto it = Line.begin(); it != Line.end(); ++it) {
            // A share holding a kept turn gets no second one; when all hold one, the rest stays in
            // the bucket.
            if (it->iTurnUntil != 0)
                continue;
            if (itBest == Line.end() || it->iTurns < itBest->iTurns
                || (it->iTurns == itBest->iTurns
                    && (bNewestNext ? it->uiJoined > itBest->uiJoined : it->uiJoined < itBest->uiJoined)))
                itBest = it;
        }
        if (itBest == Line.end())
            return;
        TakeAllowance(iNow);
        itBest->iTurnUntil = iNow + PlaceKept;
        bNewestNext = !bNewestNext;
    }
}

bool OxPasswordBudget::TakeTurn(const QString& rShare, qint64 iNow)
{
    const auto it = Line.find(rShare);
    // An expired turn is not served; its allowance was spent when it was handed out, and Sweep
    // drops the share.
    if (it == Line.end() || it->iTurnUntil == 0 || it->iTurnUntil < iNow)
        return false;
    it->iTurnUntil = 0;
    it->iLastAsked = iNow;
    ++it->iTurns;
    return true;
}

void OxPasswordBudget::Asked(const QString& rShare, qint64 iNow)
{
    const auto it = Line.find(rShare);
    if (it != Line.end()) {
        it->iLastAsked = iNow;
        return;
    }
    if (FirstAsks.empty())
        FirstAsks.resize(size_t(FirstAskSlots));
    // FirstAskSlots is a power of two, so the mask picks a slot; another share hashing there
    // overwrites the first try.
    FirstAsk& rSlot = FirstAsks[qHash(rShare, uiIndexSeed) & size_t(FirstAskSlots - 1)];
    const quint64 uiPrint = qHash(rShare, uiPrintSeed);
    // A second ask with the same fingerprint within PlaceKept joins the line and frees the slot.
    if (rSlot.iAt >= 0 && rSlot.uiPrint == uiPrint && iNow - rSlot.iAt <= PlaceKept) {
        rSlot = FirstAsk();
        Join(rShare, iNow);
        return;
    }
    rSlot = FirstAsk{uiPrint, iNow};
}

void OxPasswordBudget::Join(const QString& rShare, qint64 iNow)
{
    if (Line.size() >= MaxShares)
        Sweep(iNow);
    if (Line.size() >= MaxShares) {
        // The one with the most turns this episode, then the one that asked
        // least lately, gives its place up; never one whose turn is kept.
        auto itWorst = Line.end();
        for (auto it = Line.begin(); it != Line.end(); ++it) {
            if (it->iTurnUntil != 0)
                continue;
            if (itWorst == Line.end() || it->iTurns > itWorst->iTurns
                || (it->iTurns == itWorst->iTurns && it->iLastAsked < itWorst->iLastAsked))
                itWorst = it;
        }
        // When every share in line holds a kept turn, the newcomer is not added.
        if (itWorst == Line.end())
            return;
        Line.erase(itWorst);
    }
    Line.insert(rShare, Waiting{++uiJoinCount, iNow, 0, 0});
}

void OxPasswordBudget::Sweep(qint64 iNow)
{
    Line.removeIf([iNow](const QHash<QString, Waiting>::iterator& it) {
        // A share holding a turn stays until the turn expires; the others go once PlaceKept has
        // passed since their last ask.
        return it->iTurnUntil != 0 ? it->iTurnUntil < iNow : iNow - it->iLastAsked > PlaceKept;
    });
}

void OxPasswordBudget::Refused(const QString& rDescribed, qint64 iNow)
{
    if (!bInEpisode) {
        bInEpisode = true;
        bEpisodeStarted = true;
        iEpisodeStart = iNow;
        iEpisodeRefused = 0;
        RefusedByShare.clear();
        // Turns are counted by episode.
        for (Waiting& rWaiting : Line)
            rWaiting.iTurns = 0;
    }
    iLastRefusal = iNow;
    ++iEpisodeRefused;
    // Past MaxShares distinct descriptions, new ones count only in iEpisodeRefused.
    if (RefusedByShare.size() < MaxShares || RefusedByShare.contains(rDescribed))
        ++RefusedByShare[rDescribed];
}

bool OxPasswordBudget::TakeEpisodeStart()
{
    return std::exchange(bEpisodeStarted, false);
}

bool OxPasswordBudget::TakeEpisodeEnd(qint64 iNow, Episode* pEpisode)
{
    if (!bInEpisode || iNow - iLastRefusal < EpisodeQuiet)
        return false;
    bInEpisode = false;
    bEpisodeStarted = false;
    pEpisode->iStart = iEpisodeStart;
    pEpisode->iLastRefusal = iLastRefusal;
    pEpisode->iRefused = iEpisodeRefused;
    std::vector<std::pair<int, QString>> counts;
    counts.reserve(size_t(RefusedByShare.size()));
    for (auto it = RefusedByShare.cbegin(); it != RefusedByShare.cend(); ++it)
        counts.emplace_back(it.value(), it.key());
    const size_t uiNamed = qMin<size_t>(BusiestNamed, counts.size());
    // Only the first uiNamed are sorted: most refusals first, ties by name, so the report does not
    // depend on hash order.
    std::partial_sort(counts.begin(), counts.begin() + qptrdiff(uiNamed), counts.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
    pEpisode->Busiest.clear();
    for (size_t i = 0; i < uiNamed; ++i)
        pEpisode->Busiest.append({counts[i].second, counts[i].first});
    RefusedByShare.clear();
    return true;
}
