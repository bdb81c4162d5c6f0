#ifndef THROTTLECLOCK_H
#define THROTTLECLOCK_H

#include <QString>
#include <QtGlobal>

class DaemonFixture;

// The clock of the real daemon's password checks, moved by the test: made
// before the daemon starts, it names a file in the daemon's folder
// (QUENVAR_THROTTLE_CLOCK), and the daemon's pauses, turns and hours pass
// only as the test moves it. A test so plays minutes of guessing at a
// person's pace in as long as the checks take:
//
//   DaemonFixture daemon;
//   ThrottleClock clock(daemon);
//   QVERIFY(StartWithPassword(daemon));
//   ... a check ...; clock.Advance(500); ... the next ...
class ThrottleClock
{
public:
    static constexpr qint64 Start = 1000000;

    explicit ThrottleClock(DaemonFixture& rDaemon);

    qint64 Now() const { return iNow; }
    // Moves the clock on; the daemon reads the new time at its next check.
    void Advance(qint64 iMilliseconds);

private:
    QString Path;
    qint64 iNow = Start;
};

#endif
