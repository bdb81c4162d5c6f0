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
// as many a day, whatever comes; a box's event stays among the newest rows
// the event log hands out through any attack of a few hours.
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

    // A check from rSource failed at iNow; iPause: how long the source's
    // own checks are paused now (0 for not at all).
    void Failed(OxDatabase* pDB, const OxPasswordSource& rSource, qint64 iPause, qint64 iNow);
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
    // Starts the rows of a new hour when iNow is in one.
    void Hourly(qint64 iNow);

    qint64 iHour = -1;
    QHash<QString, Tally> Named;
    Tally Others;
    // The other shares of the hour, counted up to a bound.
    QSet<QString> OtherShares;
    int iSpells = 0;
    int iSpellsEnded = 0;
    qint64 iRefused = 0;
    qint64 iSpellSeconds = 0;
    OxSummaryRows Rows;
};

#endif
