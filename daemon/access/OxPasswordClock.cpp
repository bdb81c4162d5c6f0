/*
 * Returns the steady clock in milliseconds, or, where a test names a file, the largest number ever
 * read from it, so the time never goes back.
 */
#include "OxPasswordClock.h"

#include <QFile>

#include <chrono>

#include "DaemonEnvironment.h"

OxPasswordClock::OxPasswordClock() : File(DaemonThrottleClockFile())
{
}

qint64 OxPasswordClock::Now() const
{
    if (File.isEmpty()) {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    QFile file(File);
    if (file.open(QIODevice::ReadOnly)) {
        bool bNumber = false;
        const qint64 iRead = file.read(32).trimmed().toLongLong(&bNumber);
        if (bNumber)
            iLast = qMax(iLast, iRead);
    }
    return iLast;
}
