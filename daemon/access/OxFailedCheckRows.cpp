/*
 * Turns failed password checks, refused stop requests and spells of a spent check budget into
 * event-log rows, each written under a key per share or per kind. Every entry calls Hourly first,
 * so all counts restart when iNow enters a new hour. Each hour, only a limited number of shares
 * are counted by name; the rest share one Others tally, along with the number of distinct shares
 * behind it.
 */
#include "OxFailedCheckRows.h"

#include <QDateTime>
#include <QStringList>

#include "DaemonTranslation.h"
#include "OxPasswordSource.h"

namespace {

// Other shares counted by name at most; past it the row says "or more".
constexpr int kOthersCounted = 4096;

QString TimeNow()
{
    // Local wall-clock time, for the row text only; the counting runs on iNow.
    return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
}

// Who the share is, for the row.
QString ShareOf(const OxPasswordSource& rSource)
{
    if (!rSource.IsLocal())
        return rSource.DescribeShare();
    // GetUser is −1 when the kernel could not tell the local user.
    if (rSource.GetUser() < 0)
        return DaemonTr("a user of this computer not known");
    return DaemonTr("user %1 of this computer").arg(QString::number(rSource.GetUser()));
}

// ", whose checks are paused for N s." or ".".
QString PauseOf(qint64 iPause)
{
    if (iPause <= 0)
        return QStringLiteral(".\n");
    // Rounded up to whole seconds: a pause of 1001 ms reads 2 s.
    return DaemonTr(", whose checks are paused for %1 s.\n").arg((iPause + 999) / 1000);
}

} // namespace

void OxFailedCheckRows::Hourly(qint64 iNow)
{
    const qint64 iThisHour = iNow / Hour;
    // Still the same hour: counts go on. A new hour resets every count and clears Rows.
    if (iThisHour == iHour)
        return;
    iHour = iThisHour;
    Failures = Shares();
    Stops = Shares();
    iSpells = 0;
    iSpellsEnded = 0;
    iRefused = 0;
    iSpellSeconds = 0;
    Rows.Clear();
}

OxFailedCheckRows::Tally& OxFailedCheckRows::Shares::Count(const QString& rShare, int iNamed, bool* pOwn)
{
    auto it = Named.find(rShare);
    // A new share gets a named tally only while fewer than iNamed are named; after that it lands
    // in Others.
    if (it == Named.end() && Named.size() < iNamed)
        it = Named.insert(rShare, Tally{TimeNow(), 0});
    *pOwn = it != Named.end();
    Tally& rTally = *pOwn ? *it : Others;
    // Since marks the first count of this tally within the hour.
    if (rTally.iCount == 0)
        rTally.Since = TimeNow();
    ++rTally.iCount;
    // The set of distinct other shares stops growing at kOthersCounted, which bounds its memory.
    if (!*pOwn && OtherShares.size() < kOthersCounted)
        OtherShares.insert(rShare);
    return rTally;
}

QString OxFailedCheckRows::Shares::OthersText() const
{
    // Once the cap is reached the text reads "4096 or more".
    return OtherShares.size() < kOthersCounted ? QString::number(OtherShares.size())
                                               : DaemonTr("%1 or more").arg(QString::number(kOthersCounted));
}

void OxFailedCheckRows::Failed(OxDatabase* pDB, const OxPasswordSource& rSource, qint64 iPause, qint64 iNow)
{
    Hourly(iNow);
    const QString share = rSource.ShareKey();
    bool bOwn = false;
    const Tally& rTally = Failures.Count(share, NamedPerHour, &bOwn);
    if (bOwn) {
        // Each named share has its own key; every other share writes under "others", with the
        // shared tally.
        Rows.Write(pDB, QStringLiteral("share:") + share,
                   DaemonTr("Invalid passwords from %1 since %2: %3 in all, the last at %4 from %5")
                           .arg(ShareOf(rSource), rTally.Since, QString::number(rTally.iCount), TimeNow(),
                                rSource.Describe())
                       + PauseOf(iPause));
        return;
    }
    Rows.Write(pDB, QStringLiteral("others"),
               DaemonTr("Invalid passwords from other networks and users of this computer (%1) since %2: %3 in "
                        "all, the last at %4 from %5")
                       .arg(Failures.OthersText(), rTally.Since, QString::number(rTally.iCount), TimeNow(),
                            rSource.Describe())
                   + PauseOf(iPause));
}

void OxFailedCheckRows::StopRefused(OxDatabase* pDB, const OxPasswordSource& rSource, qint64 iNow)
{
    Hourly(iNow);
    const QString share = rSource.ShareKey();
    bool bOwn = false;
    // Stop requests are tallied apart from failures, under their own limit of named shares.
    const Tally& rTally = Stops.Count(share, StopNamedPerHour, &bOwn);
    if (bOwn) {
        Rows.Write(pDB, QStringLiteral("stop:") + share,
                   DaemonTr("Refused to stop the daemon for %1 since %2, for want of a valid password on the "
                            "connection: %3 requests in all, the last at %4 from %5.\n")
                       .arg(ShareOf(rSource), rTally.Since, QString::number(rTally.iCount), TimeNow(),
                            rSource.Describe()));
        return;
    }
    Rows.Write(pDB, QStringLiteral("stop others"),
               DaemonTr("Refused to stop the daemon for other networks and users of this computer (%1) since %2, "
                        "for want of a valid password on the connection: %3 requests in all, the last at %4 "
                        "from %5.\n")
                   .arg(Stops.OthersText(), rTally.Since, QString::number(rTally.iCount), TimeNow(),
                        rSource.Describe()));
}

void OxFailedCheckRows::BudgetSpent(OxDatabase* pDB, qint64 iNow)
{
    Hourly(iNow);
    ++iSpells;
    // The first spell of the hour gets the short text; later spells add how many there were and
    // when the last one began.
    const QString text =
        iSpells == 1
            ? DaemonTr("The budget of password checks for clients that have not given the right password before "
                       "is spent: their checks are refused until it fills again.\n")
            : DaemonTr("The budget of password checks for clients that have not given the right password before "
                       "is spent: their checks are refused until it fills again. It was spent %1 times this hour, "
                       "the last at %2.\n")
                  .arg(QString::number(iSpells), TimeNow());
    Rows.Write(pDB, QStringLiteral("budget spent"), text);
}

void OxFailedCheckRows::BudgetBack(OxDatabase* pDB, const OxPasswordBudget::Episode& rEpisode, qint64 iNow)
{
    Hourly(iNow);
    ++iSpellsEnded;
    // Seconds from the first refusal to the last, rounded up: 1500 ms gives 2 s.
    const qint64 iSeconds = (rEpisode.iLastRefusal - rEpisode.iStart + 999) / 1000;
    iRefused += rEpisode.iRefused;
    iSpellSeconds += iSeconds;
    QStringList busiest;
    for (const auto& rShare : rEpisode.Busiest)
        busiest << DaemonTr("%1 (%2)").arg(rShare.first, QString::number(rShare.second));
    // The later text gives hour totals, while the busiest shares are those of the last episode
    // only.
    const QString text =
        iSpellsEnded == 1
            ? DaemonTr("The budget of password checks for clients that have not given the right password before "
                       "is available again: %1 checks were refused over %2 s; the most from %3.\n")
                  .arg(QString::number(rEpisode.iRefused), QString::number(iSeconds),
                       busiest.join(QStringLiteral(", ")))
            : DaemonTr("The budget of password checks for clients that have not given the right password before "
                       "is available again: %1 checks were refused in %2 spells this hour, over %3 s in all, the "
                       "last ending at %4; the most from %5 in the last one.\n")
                  .arg(QString::number(iRefused), QString::number(iSpellsEnded), QString::number(iSpellSeconds),
                       TimeNow(), busiest.join(QStringLiteral(", ")));
    Rows.Write(pDB, QStringLiteral("budget back"), text);
}
