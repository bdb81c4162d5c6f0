#ifndef OXPASSWORDTHROTTLE_H
#define OXPASSWORDTHROTTLE_H

#include <QHash>
#include <QHostAddress>
#include <QtGlobal>

// Slows down password guessing on three lines, each a record of failed
// checks that pauses further checks once its free failures are used up, for
// a time that doubles with every further failure up to MaxDelay:
//
// - each address (one computer) after FreeFailures;
// - each network (OxPeerNetwork::NetworkOf) after
//   NetworkFreeFailures, so that a guesser that walks through the addresses
//   of its network gains little;
// - all addresses together after OverallFreeFailures: while that line is
//   paused, checks from every network with failures on record are paused,
//   so that rotating through addresses buys a few checks a minute in all.
//   A computer on a network without failures is not held up by it.
//
// A paused check does not wait: it is refused at once, unhashed, with how
// long the pause lasts. Checks under way count as failures until they are
// known, so that a burst of checks at once gets no more than a row of them.
// A right password clears its address's record. A record is forgotten
// after ForgetAfter without failures; one whose free failures are used up
// is never dropped before, whatever the number of records.
//
// Times are milliseconds of a monotonic clock, passed in by the caller.
class OxPasswordThrottle
{
public:
    static constexpr int FreeFailures = 5;
    static constexpr int NetworkFreeFailures = 15;
    static constexpr int OverallFreeFailures = 20;
    static constexpr qint64 FirstDelay = 1000;
    static constexpr qint64 MaxDelay = 20000;
    static constexpr qint64 ForgetAfter = 15 * 60 * 1000;
    // Records of addresses (and of networks) kept while there are others
    // to drop; past it the quiet ones with free failures left go first.
    static constexpr int MaxRecords = 4096;
    // Records kept at most in all; no new address is taken past it.
    static constexpr int HardMaxRecords = 4 * MaxRecords;

    // A check from the address is to run: 0 when it may (it is then under
    // way until End or Cancel), otherwise how many milliseconds checks from
    // there stay paused.
    qint64 Begin(const QHostAddress& rAddress, qint64 iNow);
    // A check that Begin let through did not run after all.
    void Cancel(const QHostAddress& rAddress);
    // The outcome of a check that ran. True when the failure is one to put
    // on record: the one that starts the address's pause, then each time
    // its count of failures has doubled.
    bool End(const QHostAddress& rAddress, bool bValid, qint64 iNow);
    int GetFailures(const QHostAddress& rAddress) const;
    // How long the address's own checks stay paused from iNow.
    qint64 GetPause(const QHostAddress& rAddress, qint64 iNow) const;

private:
    struct Record
    {
        int iFailures = 0;
        int iUnderWay = 0;
        qint64 iPausedUntil = 0;
        qint64 iLastFailure = 0;
    };
    using Records = QHash<QHostAddress, Record>;

    // How long a record with iFree free failures keeps checks back.
    static qint64 PauseOf(const Record& rRecord, int iFree, qint64 iNow);
    static void Fail(Record& rRecord, int iFree, qint64 iNow);
    static bool IsQuiet(const Record& rRecord, qint64 iNow);
    // The record of the key, made when there is none; null when there is
    // no room for it.
    static Record* Take(Records& rRecords, const QHostAddress& rKey, int iFree, qint64 iNow);
    static void Prune(Records& rRecords, int iFree, qint64 iNow);
    static void Release(Records& rRecords, const QHostAddress& rKey);

    Records Addresses;
    Records Networks;
    Record Overall;
};

#endif
