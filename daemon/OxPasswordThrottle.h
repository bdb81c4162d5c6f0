#ifndef OXPASSWORDTHROTTLE_H
#define OXPASSWORDTHROTTLE_H

#include <QHash>
#include <QHostAddress>
#include <QtGlobal>

// Slows down password guessing, computer by computer: after FreeFailures
// failed checks from one peer group (OxServerConnex::PeerGroupOf), each
// further check from it runs only at its own time slot, the slots spaced by
// a delay that doubles with every failure up to MaxDelay, so a guesser gets
// a few answers a minute. Other computers are not slowed down, whatever
// one of them does. A right password clears its computer's record; a
// record without failures for ForgetAfter is forgotten.
//
// Times are milliseconds of a monotonic clock, passed in by the caller.
class OxPasswordThrottle
{
public:
    static constexpr int FreeFailures = 5;
    static constexpr qint64 FirstDelay = 1000;
    static constexpr qint64 MaxDelay = 20000;
    static constexpr qint64 ForgetAfter = 15 * 60 * 1000;
    // Records kept at most; past it the longest quiet ones go.
    static constexpr int MaxRecords = 4096;

    // A check from the group starts: how long it must wait before it runs.
    qint64 Begin(const QHostAddress& rGroup, qint64 iNow);
    // A check that Begin let through did not run after all.
    void Cancel(const QHostAddress& rGroup);
    // The outcome of a check that ran. True when the failure is one to put
    // on record: the one that starts the slow-down, then each time the
    // count of failures has doubled.
    bool End(const QHostAddress& rGroup, bool bValid, qint64 iNow);
    int GetFailures(const QHostAddress& rGroup) const;

private:
    struct Record
    {
        int iFailures = 0;
        int iUnderWay = 0;
        qint64 iNextSlot = 0;
        qint64 iLastFailure = 0;
    };

    static qint64 Delay(int iFailures);
    void Prune(qint64 iNow);

    QHash<QHostAddress, Record> Records;
};

#endif
