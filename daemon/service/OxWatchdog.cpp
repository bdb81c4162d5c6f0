/*
 * Feeds the service manager's watchdog only while each expected party has beaten within one
 * period: Tick beats for the serving thread, checks each party's last beat in the shared atomics,
 * and feeds when none is silent longer, while KeepAlive feeds regardless. Both threads may call
 * in, so all the shared state is atomic.
 */
#include "OxWatchdog.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>

#include "OxServiceNotify.h"
#include "SystemLog.h"

#include <syslog.h>

namespace {

qint64 NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::atomic<qint64> g_lastBeat[OxWatchdog::Parties] = {{0}, {0}};
// The monitor does not count until Expect turns it on, so Tick feeds the watchdog before the
// monitor starts.
std::atomic<bool> g_expected[OxWatchdog::Parties] = {{true}, {false}};
std::atomic<qint64> g_lastFed{0};

void Feed(qint64 iNow)
{
    // At most twice a period, whoever asks.
    qint64 iLast = g_lastFed.load();
    // With a 10000 ms period TickMs is 5000, so feeds closer than 2500 ms apart are skipped; the
    // exchange lets only one of two racing threads send.
    if (iNow - iLast < OxWatchdog::TickMs() / 2 || !g_lastFed.compare_exchange_strong(iLast, iNow))
        return;
    OxServiceNotify::Send(QByteArrayLiteral("WATCHDOG=1"));
}

} // namespace

bool OxWatchdog::IsWatched()
{
    return OxServiceNotify::WatchdogPeriodMs() > 0;
}

qint64 OxWatchdog::TickMs()
{
    return qMax<qint64>(1, OxServiceNotify::WatchdogPeriodMs() / 2);
}

void OxWatchdog::Beat(Party eParty)
{
    g_lastBeat[eParty].store(NowMs());
}

void OxWatchdog::Expect(Party eParty, bool bExpected)
{
    // Beating first keeps a party just switched on from being judged by an old beat.
    Beat(eParty);
    g_expected[eParty].store(bExpected);
}

void OxWatchdog::Tick()
{
    if (!IsWatched())
        return;
    const qint64 iNow = NowMs();
    Beat(Serving);
    for (int i = 0; i < Parties; ++i) {
        const qint64 iSilent = iNow - g_lastBeat[i].load();
        if (g_expected[i].load() && iSilent > OxServiceNotify::WatchdogPeriodMs()) {
            // Said at each tick it is withheld: the service manager ends the
            // daemon within a period, and the journal then says why.
            LogToSystem(LOG_ERR, QStringLiteral("The monitor has shown no life for %1 ms: the service manager's "
                                                "watchdog is not fed, and the daemon is to be ended and started "
                                                "again.")
                                     .arg(iSilent));
            return;
        }
    }
    Feed(iNow);
}

void OxWatchdog::KeepAlive()
{
    if (IsWatched())
        Feed(NowMs());
}
