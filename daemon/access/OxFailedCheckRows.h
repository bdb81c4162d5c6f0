#ifndef OXFAILEDCHECKROWS_H
#define OXFAILEDCHECKROWS_H

#include <QHash>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include "OxPasswordBudget.h"
#include "OxSummaryRows.h"

class OxDatabase;
class OxPasswordSource;

// The event log's record of failed password checks, which no attack may
// flood: the failures of each share of the budget of untrusted sources (a
// wide network, a user of this computer; OxPasswordSource::ShareKey) make
// one row an hour, rewritten in place as they come (OxSummaryRows) with
// their count, when the first and the last came, where the last came from
// and how long its checks are paused. The first NamedPerHour shares of an
// hour get rows of their own; the failures of every other share that hour
// share one row. The budget's spells of refusals make one row for their
// start and one for their end an hour, the later spells of the hour counted
// in them. So failed checks add at most RowsPerHour rows an hour, 24 times
// as many a day, whatever comes. Requests to stop the daemon sent without
// the password are counted the same way, in rows of their own: the first
// StopNamedPerHour shares of an hour get one each, every other share that
// hour shares one, StopRowsPerHour rows an hour in all. Together at most
// AllRowsPerHour rows an hour: a box's event stays among the newest rows
// the event log hands out through any attack of a few hours. (Should the
// file be edited or replaced meanwhile, a row no longer there as written is
// made anew, up to OxSummaryRows::RowsPerKey times a row an hour.)
//
// Hours are counted on the password checks' clock (milliseconds, passed
// in); the times the rows show are the computer's local time.
class OxFailedCheckRows
{
public:
    static constexpr qint64 Hour = 60 * 60 * 1000;
    static constexpr int NamedPerHour = 5;
    // The named shares, the others together, the budget's start and end.
    static constexpr int RowsPerHour = NamedPerHour + 3;
    // Refused stop requests: the named shares and the others together.
    static constexpr int StopNamedPerHour = 2;
    static constexpr int StopRowsPerHour = StopNamedPerHour + 1;
    static constexpr int AllRowsPerHour = RowsPerHour + StopRowsPerHour;

    // A check from rSource failed at iNow; iPause: how long the source's
    // own checks are paused now (0 for not at all).
    void Failed(OxDatabase* pDB, const OxPasswordSource& rSource, qint64 iPause, qint64 iNow);
    // A request from rSource to stop the daemon was refused at iNow: no
    // valid password was given on its connection.
    void StopRefused(OxDatabase* pDB, const OxPasswordSource& rSource, qint64 iNow);
    // The budget of untrusted sources is spent: a spell of refusals starts.
    void BudgetSpent(OxDatabase* pDB, qint64 iNow);
    // The spell is over.
    void BudgetBack(OxDatabase* pDB, const OxPasswordBudget::Episode& rEpisode, qint64 iNow);

private:
    struct Tally
    {
        QString Since;
        qint64 iCount = 0;
    };
    // The events of an hour by share: the first shares have a tally each,
    // the rest one together.
    struct Shares
    {
        QHash<QString, Tally> Named;
        Tally Others;
        // The other shares of the hour, counted up to a bound.
        QSet<QString> OtherShares;

        // Counts one more event of rShare: in its own tally while fewer
        // than iNamed shares have one (*pOwn set), else in the others'.
        Tally& Count(const QString& rShare, int iNamed, bool* pOwn);
        // How many other shares there were, for the row.
        QString OthersText() const;
    };
    // Starts the rows of a new hour when iNow is in one.
    void Hourly(qint64 iNow);

    qint64 iHour = -1;
    Shares Failures;
    Shares Stops;
    int iSpells = 0;
    int iSpellsEnded = 0;
    qint64 iRefused = 0;
    qint64 iSpellSeconds = 0;
    OxSummaryRows Rows;
};

#endif
