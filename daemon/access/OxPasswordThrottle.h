#ifndef OXPASSWORDTHROTTLE_H
#define OXPASSWORDTHROTTLE_H

#include <QHash>
#include <QString>
#include <QtGlobal>

#include "OxPasswordBudget.h"
#include "OxPasswordSource.h"

// Slows down password guessing on three lines:
//
// - each source's own line (an address, or a user of this computer) pauses
//   its checks after FreeFailures failed ones, for a time that doubles with
//   every further failure up to MaxDelay;
// - each network's line (OxPeerNetwork) does the same after
//   NetworkFreeFailures, so that a guesser that walks through the addresses
//   of its network gains little;
// - the overall line is a budget that every check from a source not yet
//   trusted spends, whatever network it comes from, shared in turns among
//   those that wait for it (OxPasswordBudget).
//
// A trusted source (one that has given the right password before, and root
// on this computer) answers only to its own line: a guesser beside it, on
// its network or anywhere, never holds it up, and it is served even when
// the table of records is full (trusted sources are few). A local user has
// no network.
//
// A paused check does not wait: it is refused at once, unhashed, with how
// long the pause lasts and whose failures caused it. Checks under way
// count as failures until they are known, so that a burst of checks at once
// gets no more than a row of them. A right password clears its source's
// own record. A record is forgotten after ForgetAfter without failures; one
// whose free failures are used up is never dropped before, whatever the
// number of records.
//
// Times are milliseconds of a monotonic clock, passed in by the caller.
class OxPasswordThrottle
{
public:
    static constexpr int FreeFailures = 5;
    static constexpr int NetworkFreeFailures = 15;
    static constexpr int OverallBurst = OxPasswordBudget::Burst;
    // Ten checks a minute from all untrusted sources together.
    static constexpr qint64 OverallInterval = OxPasswordBudget::Interval;
    // How long a share waiting for the overall budget keeps its place.
    static constexpr qint64 PlaceKept = OxPasswordBudget::PlaceKept;
    static constexpr qint64 FirstDelay = 1000;
    static constexpr qint64 MaxDelay = 20000;
    static constexpr qint64 ForgetAfter = 15 * 60 * 1000;
    // Records of sources (and of networks) kept while there are others
    // to drop; past it the quiet ones with free failures left go first.
    static constexpr int MaxRecords = 4096;
    // Records kept at most in all; no new source is taken past it.
    static constexpr int HardMaxRecords = 4 * MaxRecords;
    // The overall budget's episode of refusals ends after this long without
    // a refusal.
    static constexpr qint64 EpisodeQuiet = OxPasswordBudget::EpisodeQuiet;
    // Networks named in the report of an episode.
    static constexpr int BusiestNamed = OxPasswordBudget::BusiestNamed;

    // Whose failures pause a check.
    enum Line { NoLine, OwnLine, NetworkLine, OverallLine };
    struct Verdict
    {
        // 0 when the check may run (it is then under way until End or
        // Cancel); otherwise how many milliseconds the line stays paused.
        qint64 iPause = 0;
        Line eLine = NoLine;
    };

    // iMaxRecords: MaxRecords, or fewer (a test's smaller table).
    explicit OxPasswordThrottle(int iMaxRecords = MaxRecords);

    Verdict Begin(const OxPasswordSource& rSource, qint64 iNow);
    // A check that Begin let through did not run after all, through no
    // doing of its source. What it spent of the overall budget stays spent.
    void Cancel(const OxPasswordSource& rSource);
    // The outcome of a check that Begin let through; a check refused for
    // its source (too many of its checks wait) ends as a failure.
    void End(const OxPasswordSource& rSource, bool bValid, qint64 iNow);
    int GetFailures(const OxPasswordSource& rSource) const;
    // A spell of refusals by the overall budget (OxPasswordBudget).
    using Episode = OxPasswordBudget::Episode;
    // True once when a refusal by the overall budget starts an episode.
    bool TakeEpisodeStart() { return Budget.TakeEpisodeStart(); }
    // Whether an episode is under way.
    bool IsInEpisode() const { return Budget.IsInEpisode(); }
    // Ends the episode when EpisodeQuiet has passed since its last refusal:
    // true, with what it was, once.
    bool TakeEpisodeEnd(qint64 iNow, Episode* pEpisode) { return Budget.TakeEpisodeEnd(iNow, pEpisode); }
    // How long the source's own checks stay paused from iNow.
    qint64 GetPause(const OxPasswordSource& rSource, qint64 iNow) const;

private:
    struct Record
    {
        int iFailures = 0;
        int iUnderWay = 0;
        qint64 iPausedUntil = 0;
        qint64 iLastFailure = 0;
    };
    using Records = QHash<QString, Record>;

    // How long a record with iFree free failures keeps checks back.
    static qint64 PauseOf(const Record& rRecord, int iFree, qint64 iNow);
    static void Fail(Record& rRecord, int iFree, qint64 iNow);
    static bool IsQuiet(const Record& rRecord, qint64 iNow);
    // The record of the key, made when there is none; null when there is
    // no room for it, unless bAlways.
    Record* Take(Records& rRecords, const QString& rKey, int iFree, qint64 iNow, bool bAlways = false) const;
    static void Prune(Records& rRecords, int iFree, qint64 iNow);
    static void Release(Records& rRecords, const QString& rKey);
    // Whether the network line applies to the source.
    static bool HasNetworkLine(const OxPasswordSource& rSource);

    // Records kept while there are others to drop, and at most.
    int iMaxRecords;
    int iHardMaxRecords;
    Records Sources;
    Records Networks;
    OxPasswordBudget Budget;
};

#endif
