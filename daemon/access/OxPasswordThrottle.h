#ifndef OXPASSWORDTHROTTLE_H
#define OXPASSWORDTHROTTLE_H

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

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
//   trusted spends, whatever network it comes from: OverallBurst checks at
//   once, then one each OverallInterval. Rotating through addresses and
//   networks thus buys no more checks than one source would get.
//   While the budget is spent, what comes back of it is shared in turn
//   among the shares that wait for it (OxPasswordSource::ShareKey: a wide
//   network, or a user of this computer): each allowance goes to the share
//   that has waited longest, and a share that does not come for its turn
//   within TurnGrace goes to the back. A guesser that takes each allowance
//   the moment it comes thus takes one turn in as many as there are shares
//   waiting, and a newcomer from elsewhere gets the next turn but one. A
//   share that has not asked for TurnGrace waits no more.
//
// A trusted source (one that has given the right password before, and root
// on this computer) answers only to its own line: a guesser beside it, on
// its network or anywhere, never holds it up. A local user has no network.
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
    static constexpr int OverallBurst = 20;
    // Ten checks a minute from all untrusted sources together.
    static constexpr qint64 OverallInterval = 6000;
    static constexpr qint64 FirstDelay = 1000;
    static constexpr qint64 MaxDelay = 20000;
    static constexpr qint64 ForgetAfter = 15 * 60 * 1000;
    // Records of sources (and of networks) kept while there are others
    // to drop; past it the quiet ones with free failures left go first.
    static constexpr int MaxRecords = 4096;
    // Records kept at most in all; no new source is taken past it.
    static constexpr int HardMaxRecords = 4 * MaxRecords;
    // How long an allowance waits for the share whose turn it is.
    static constexpr qint64 TurnGrace = OverallInterval;
    // Shares waiting at most; a share past them waits unqueued.
    static constexpr int MaxShares = 1024;
    // The overall budget's episode of refusals ends after this long without
    // a refusal.
    static constexpr qint64 EpisodeQuiet = 2 * OverallInterval;
    // Networks named in the report of an episode.
    static constexpr int BusiestNamed = 5;

    // Whose failures pause a check.
    enum Line { NoLine, OwnLine, NetworkLine, OverallLine };
    struct Verdict
    {
        // 0 when the check may run (it is then under way until End or
        // Cancel); otherwise how many milliseconds the line stays paused.
        qint64 iPause = 0;
        Line eLine = NoLine;
    };

    Verdict Begin(const OxPasswordSource& rSource, qint64 iNow);
    // A check that Begin let through did not run after all, through no
    // doing of its source. What it spent of the overall budget stays spent.
    void Cancel(const OxPasswordSource& rSource);
    // The outcome of a check that Begin let through; a check refused for
    // its source (too many of its checks wait) ends as a failure. True
    // when the failure is one to put on record: the one that starts the
    // source's pause, then each time its count of failures has doubled.
    bool End(const OxPasswordSource& rSource, bool bValid, qint64 iNow);
    int GetFailures(const OxPasswordSource& rSource) const;
    // A spell of refusals by the overall budget, from the first refusal to
    // the last one before EpisodeQuiet passed without any.
    struct Episode
    {
        qint64 iStart = 0;
        qint64 iLastRefusal = 0;
        int iRefused = 0;
        // The shares (OxPasswordSource::DescribeShare) whose checks were
        // refused most, with how many, the busiest first.
        QList<QPair<QString, int>> Busiest;
    };
    // True once when a refusal by the overall budget starts an episode.
    bool TakeEpisodeStart();
    // Whether an episode is under way.
    bool IsInEpisode() const { return bInEpisode; }
    // Ends the episode when EpisodeQuiet has passed since its last refusal:
    // true, with what it was, once.
    bool TakeEpisodeEnd(qint64 iNow, Episode* pEpisode);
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
    // no room for it.
    static Record* Take(Records& rRecords, const QString& rKey, int iFree, qint64 iNow);
    static void Prune(Records& rRecords, int iFree, qint64 iNow);
    static void Release(Records& rRecords, const QString& rKey);
    // Whether the network line applies to the source.
    static bool HasNetworkLine(const OxPasswordSource& rSource);

    // The overall line for a source not yet trusted; a verdict of no pause
    // has spent an allowance.
    Verdict Overall(const OxPasswordSource& rSource, qint64 iNow);
    void Refused(const OxPasswordSource& rSource, qint64 iNow);

    struct Share
    {
        QString Key;
        qint64 iLastAsked = 0;
    };

    Records Sources;
    Records Networks;
    // The shares waiting for the overall budget, in the order of their
    // turns, and since when the first one's turn lasts.
    QList<Share> Shares;
    qint64 iTurnSince = 0;
    bool bInEpisode = false;
    bool bEpisodeStarted = false;
    qint64 iEpisodeStart = 0;
    qint64 iLastRefusal = 0;
    int iEpisodeRefused = 0;
    QHash<QString, int> RefusedByNetwork;
    // When the overall budget is back to full if nothing more is spent
    // (the theoretical arrival time of a leaky bucket).
    qint64 iOverallFull = 0;
};

#endif
