#ifndef OXSERVICENOTIFY_H
#define OXSERVICENOTIFY_H

#include <QByteArray>
#include <QtGlobal>

// The service manager's notification socket. A unit of type "notify" hands
// the daemon a datagram socket in NOTIFY_SOCKET (a path, or an abstract
// name after "@") and, with a watchdog, its period in WATCHDOG_USEC (for
// the process WATCHDOG_PID names, when set). The daemon says there when it
// is ready ("READY=1"), that it is alive ("WATCHDOG=1") and that it stops
// ("STOPPING=1"). Outside such a unit nothing is sent.
class OxServiceNotify
{
public:
    // Reads the variables once, in the program's first thread before any
    // other starts, and removes them from the environment, so that no
    // program the daemon starts (the notification program) speaks for it.
    static void TakeFromEnvironment();
    // Sends one message; false when there is no socket or it failed.
    static bool Send(const QByteArray& rMessage);
    // The watchdog's period for this process in milliseconds; 0 without one.
    static qint64 WatchdogPeriodMs();
};

#endif
