#ifndef RAWDEVICECLAIM_H
#define RAWDEVICECLAIM_H

#include <QString>

// A daemon's hold on the disks it drives. Two daemons must never exchange
// command sectors with one chip: each would take the other's replies, and
// each would decide rebuilds and write tables on readings that the other
// has made stale. So a process that claims disks claims each one before its
// first transfer there, with an exclusive advisory lock that it keeps while
// it runs and that the system lets go when the process ends, however it
// ends (the descriptors are closed on exec, so no program it starts keeps
// one).
//
// What is locked: a simulated box's "<box file>.owner" beside it (the box
// file is replaced on every save, and "<box file>.lock" is the simulator's
// lock around each transfer, which the box tool must still get while a
// daemon runs); any other disk's own device node. The lock is an open file
// description lock, not a BSD one: udev reads an exclusive BSD lock on a
// whole disk as "leave it alone" and would hold back the events of a box's
// disks (their partition changes among them) for as long as the daemon runs.
//
// Claims are process-wide and keyed by what a path leads to, so several
// device numbers that lead to one box share one claim. A device number keeps
// the claim on what it last led to until it is released, or until it leads
// elsewhere and no other number holds that claim.
//
// Only a process that enables claims makes them (the daemon); the tools
// and tests that open a box beside a running daemon do not.
class RawDeviceClaim
{
public:
    enum Result {
        Claimed,        // this process holds the claim (or claims are off)
        HeldElsewhere,  // another process holds it: leave the disk alone
        Unclaimable,    // the lock cannot be taken; rWhy says why
        NothingThere    // the path leads to nothing that can be opened
    };

    static void SetEnabled(bool bEnabled);
    static bool IsEnabled();

    // Claims what device number n's path leads to for this process. Makes
    // no transfer and leaves the disk as it was. rWhy, unless Claimed or
    // NothingThere: "lock /dev/sdc: held by another process".
    static Result Claim(int n, const QString& rPath, QString& rWhy);
    // Device number n no longer needs its claim (its disk has no chip):
    // the lock goes once no other number holds it.
    static void Release(int n);
};

#endif
