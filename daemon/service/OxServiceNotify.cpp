/*
 * Holds the notification socket's name and the watchdog period in file-scope globals, which
 * TakeFromEnvironment fills once and Send and WatchdogPeriodMs then read without a lock; before
 * that call they are empty and 0. Send opens a fresh datagram socket for each message and closes
 * it again.
 */
#include "OxServiceNotify.h"

#include <QString>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QByteArray g_socketName;
qint64 g_watchdogMs = 0;
std::once_flag g_taken;

} // namespace

void OxServiceNotify::TakeFromEnvironment()
{
    // call_once makes every later call do nothing, so the removed variables are never read a
    // second time.
    std::call_once(g_taken, [] {
        g_socketName = qgetenv("NOTIFY_SOCKET");
        // A name longer than an address holds is none.
        if (g_socketName.size() >= qsizetype(sizeof(sockaddr_un::sun_path))
            || (!g_socketName.startsWith('/') && !g_socketName.startsWith('@')))
            g_socketName.clear();
        bool bPeriodOk = false;
        const qulonglong uiMicroseconds = qgetenv("WATCHDOG_USEC").toULongLong(&bPeriodOk);
        bool bPidOk = false;
        const qlonglong iPid = qgetenv("WATCHDOG_PID").toLongLong(&bPidOk);
        // The period is meant for the process it names, when it names one.
        const bool bForUs = !qEnvironmentVariableIsSet("WATCHDOG_PID") || (bPidOk && iPid == qlonglong(::getpid()));
        // Example: WATCHDOG_USEC of 60000000 gives 60000 ms; a period under 1000 µs would round
        // down to 0, which qMax lifts to 1.
        if (bPeriodOk && uiMicroseconds > 0 && bForUs)
            g_watchdogMs = qMax<qint64>(1, qint64(uiMicroseconds / 1000));
        // Removed even when they were rejected above.
        qunsetenv("NOTIFY_SOCKET");
        qunsetenv("WATCHDOG_USEC");
        qunsetenv("WATCHDOG_PID");
    });
}

bool OxServiceNotify::Send(const QByteArray& rMessage)
{
    if (g_socketName.isEmpty())
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, g_socketName.constData(), size_t(g_socketName.size()));
    // The length is the address header plus the name. For a path the zeroed byte after the name is
    // counted as its terminator; for "@abc" the "@" becomes a leading zero byte and the length
    // stays header plus 4, since an abstract name has no terminator.
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(g_socketName.size()));
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0';
    else
        ++length;
    ssize_t sent;
    // Tried again only when a signal interrupts the call.
    do {
        sent = ::sendto(fd, rMessage.constData(), size_t(rMessage.size()), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&address), length);
    } while (sent < 0 && errno == EINTR);
    ::close(fd);
    // A partial send counts as a failure.
    return sent == ssize_t(rMessage.size());
}

qint64 OxServiceNotify::WatchdogPeriodMs()
{
    return g_watchdogMs;
}
