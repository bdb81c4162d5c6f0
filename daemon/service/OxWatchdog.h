#ifndef OXWATCHDOG_H
#define OXWATCHDOG_H

#include <QtGlobal>

// Feeds the service manager's watchdog (OxServiceNotify) while the daemon
// is healthy, so that a daemon that hangs is ended and started again.
// Healthy means that both of its threads show life: the serving thread
// (its event loop runs Tick on a timer) and the monitor (it beats at each
// step of its cycle and while it sleeps). A long operation (an install, a
// firmware download, the wait for the chips to restart) keeps feeding from
// the thread doing it (KeepAlive), as the other thread may wait for it
// meanwhile. A monitor that has not beaten for a whole period stops the
// feeding. A read that hangs in the kernel cannot be ended by the restart
// the watchdog brings: the process stays until the read returns.
class OxWatchdog
{
public:
    enum Party { Serving = 0, Monitor = 1, Parties };

    // Whether the service manager watches; the period comes from it.
    static bool IsWatched();
    // How often Tick must run: half the period.
    static qint64 TickMs();
    // The party is alive now.
    static void Beat(Party eParty);
    // The serving thread's timer: it beats, and the watchdog is fed when
    // the monitor beat within the period (or the monitor has not started).
    static void Tick();
    // A long operation in the calling thread goes on: the watchdog is fed
    // whatever the other thread does.
    static void KeepAlive();
    // From now on the monitor counts (it started).
    static void Expect(Party eParty, bool bExpected);
};

#endif
