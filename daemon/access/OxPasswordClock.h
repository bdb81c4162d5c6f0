#ifndef OXPASSWORDCLOCK_H
#define OXPASSWORDCLOCK_H

#include <QString>
#include <QtGlobal>

// The clock of the password checks, in milliseconds: the monotonic clock,
// or, where a test names a file (DaemonThrottleClockFile), the number that
// file holds, so that pauses, turns and the hours of the failed checks'
// rows pass only as the test moves them. It never goes back: a file that
// cannot be read, or holds less, gives the last time read.
class OxPasswordClock
{
public:
    OxPasswordClock();

    qint64 Now() const;

private:
    QString File;
    mutable qint64 iLast = 0;
};

#endif
