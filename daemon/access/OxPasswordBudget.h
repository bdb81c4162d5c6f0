#ifndef OXPASSWORDBUDGET_H
#define OXPASSWORDBUDGET_H

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <vector>

// The budget of password checks that every source not yet trusted spends,
// whatever network it comes from: Burst checks at once, then one each
// Interval, so that rotating through addresses and networks buys no more
// checks than one source would get. Its checks are counted by share
// (OxPasswordSource::ShareKey: a wide network, or a user of this computer).
//
// While nobody waits, whoever asks takes an allowance. Once a check has
// been refused, a spell of refusals (an episode) lasts until EpisodeQuiet
// passes without one, and allowances go by turns to the shares in line:
//
// - a share joins the line when it asks again within PlaceKept of a
//   refusal (a person trying once more), and keeps its place while it asks
//   within PlaceKept of its last try; a share that asks once and never
//   again (a rotation over fresh networks) never has a turn while others
//   wait, and its allowance is not lost: it stays in the budget;
// - each allowance that comes back goes to a share in line that has had
//   the fewest turns this episode; among those, in alternation, the one
//   that has been in line longest and the one that joined last. The turn
//   is kept for the share (PlaceKept) until it asks again, so a person who
//   retries every ten seconds loses nothing between tries;
// - so a newcomer that has asked again has one of the next two turns while
//   no share joins the line after it, however many networks waited before
//   it; while others keep joining after it, its turn comes within twice as
//   many turns as there were shares in line before it with no more turns
//   than it. No fair scheme tells a newcomer from an attacker who behaves
//   exactly like one: the ways in that never wait are root on this
//   computer and an address that gave the password before.
//
// What the line remembers is bounded: MaxShares shares in line (past it the
// one with the most turns this episode, then the one that asked least
// lately, gives its place up), and a first refusal by a fingerprint in one
// of FirstAskSlots slots chosen by a hash with a secret seed, so that a
// flood of fresh networks overwrites a person's first try only by chance.
//
// Times are milliseconds of a monotonic clock, passed in by the caller.
class OxPasswordBudget
{
public:
    static constexpr int Burst = 20;
    // Ten checks a minute.
    static constexpr qint64 Interval = 6000;
    static constexpr qint64 FirstDelay = 1000;
    // Long enough for a person to read the refusal and type the password
    // again.
    static constexpr qint64 PlaceKept = 90 * 1000;
    static constexpr int MaxShares = 4096;
    static constexpr int FirstAskSlots = 1 << 16;
    static constexpr qint64 EpisodeQuiet = 2 * Interval;
    // Shares named in the report of an episode.
    static constexpr int BusiestNamed = 5;

    OxPasswordBudget();

    // A check from the share (rDescribed names it in the episode's report):
    // 0 when it may run (it has spent an allowance), else how many
    // milliseconds until the next allowance comes.
    qint64 Ask(const QString& rShare, const QString& rDescribed, qint64 iNow);

    // A spell of refusals, from the first refusal to the last one before
    // EpisodeQuiet passed without any.
    struct Episode
    {
        qint64 iStart = 0;
        qint64 iLastRefusal = 0;
        int iRefused = 0;
        // The shares whose checks were refused most, with how many, the
        // busiest first.
        QList<QPair<QString, int>> Busiest;
    };
    // True once when a refusal starts an episode.
    bool TakeEpisodeStart();
    bool IsInEpisode() const { return bInEpisode; }
    // Ends the episode when EpisodeQuiet has passed since its last refusal:
    // true, with what it was, once.
    bool TakeEpisodeEnd(qint64 iNow, Episode* pEpisode);
    // Shares in line now.
    int InLine() const { return int(Line.size()); }

private:
    struct Waiting
    {
        // Its place: the order in which it joined.
        quint64 uiJoined = 0;
        qint64 iLastAsked = 0;
        int iTurns = 0;
        // A turn kept for it until then; 0 for none.
        qint64 iTurnUntil = 0;
    };
    struct FirstAsk
    {
        quint64 uiPrint = 0;
        qint64 iAt = -1;
    };

    // Whether an allowance is there now, and taking it.
    bool IsAllowance(qint64 iNow) const;
    void TakeAllowance(qint64 iNow);
    // When the next allowance comes.
    qint64 NextAllowance(qint64 iNow) const;
    // Whether refusals have been going on within EpisodeQuiet.
    bool IsRefusing(qint64 iNow) const;
    // Hands the allowances that are there to the shares in line, in turn.
    void GiveTurns(qint64 iNow);
    // The share's turn, when one is kept for it: true, and taken.
    bool TakeTurn(const QString& rShare, qint64 iNow);
    // The share asked and was not served: remembered, or put in line.
    void Asked(const QString& rShare, qint64 iNow);
    void Join(const QString& rShare, qint64 iNow);
    // Drops the shares that have not asked within PlaceKept, or not come
    // for their turn.
    void Sweep(qint64 iNow);
    void Refused(const QString& rDescribed, qint64 iNow);

    // When the budget is back to full if nothing more is spent (the
    // theoretical arrival time of a leaky bucket).
    qint64 iFull = 0;
    QHash<QString, Waiting> Line;
    quint64 uiJoinCount = 0;
    // Whether the next turn goes to the share that joined last.
    bool bNewestNext = false;
    std::vector<FirstAsk> FirstAsks;
    size_t uiIndexSeed;
    size_t uiPrintSeed;

    bool bInEpisode = false;
    bool bEpisodeStarted = false;
    qint64 iEpisodeStart = 0;
    qint64 iLastRefusal = 0;
    int iEpisodeRefused = 0;
    QHash<QString, int> RefusedByShare;
};

#endif
