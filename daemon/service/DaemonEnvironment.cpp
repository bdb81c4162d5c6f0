/*
 * Reads the daemon's settings from QUENVAR_ environment variables, and each falls back to a
 * built-in default. Numeric values are trimmed, parsed and range-checked. A bad value gets the
 * default, most with a line on standard error; the port answers empty instead. Several settings
 * are cached in function-local statics, so only their first read counts, and the default password
 * also removes its variable. The hold-file getters only name files, and DaemonWaitForHoldFile does
 * the waiting.
 */
#include "DaemonEnvironment.h"

#include <QFileInfo>
#include <QtGlobal>

#include <unistd.h>

#include <cstdio>

#include "OxServiceUnit.h"

namespace {

constexpr quint16 kDefaultPort = 51115;
constexpr char kBuiltInDefaultPassword[] = "admin";
constexpr int kDefaultChipRestartWaitMs = 12000;
// An hour is longer than any chip takes; a larger value is a typing error.
constexpr int kMaxChipRestartWaitMs = 3600000;
constexpr quint32 kDefaultEnvironmentInterval = 6;
// Past this the temperature would hardly ever be read.
constexpr quint32 kMaxEnvironmentInterval = 1000;

// A number of milliseconds from 0 to iMost in the environment variable,
// else iDefault; a value that is not one is said on the standard error
// stream, and the default taken.
qint64 MillisecondsFromEnvironment(const char* pName, qint64 iDefault, qint64 iMost)
{
    // An unset variable takes the default without a message.
    if (!qEnvironmentVariableIsSet(pName))
        return iDefault;
    bool ok = false;
    // Surrounding spaces are dropped, and toInt fails on text and on values past int. For example,
    // " 250 " gives 250, while "-5" gives the default and a message.
    const int value = qEnvironmentVariable(pName).trimmed().toInt(&ok);
    if (!ok || value < 0 || value > iMost) {
        std::fprintf(stderr, "%s is not a number of milliseconds from 0 to %lld; using %lld\n", pName,
                     static_cast<long long>(iMost), static_cast<long long>(iDefault));
        return iDefault;
    }
    return qint64(value);
}

} // namespace

std::optional<quint16> DaemonListeningPort()
{
    if (!qEnvironmentVariableIsSet("QUENVAR_DAEMON_PORT"))
        return kDefaultPort;
    bool ok = false;
    // For example, "0" gives 0 and "70000" gives empty; an unset variable gives 51115.
    const uint port = qEnvironmentVariable("QUENVAR_DAEMON_PORT").trimmed().toUInt(&ok);
    if (!ok || port > 65535)
        return std::nullopt;
    return quint16(port);
}

QString DaemonUnitDirectory()
{
    const QString dir = qEnvironmentVariable("QUENVAR_UNIT_DIR");
    // An empty variable counts as unset.
    return dir.isEmpty() ? QStringLiteral("/etc/systemd/system") : dir;
}

QString DaemonStateDirectory()
{
    const QString dir = qEnvironmentVariable("QUENVAR_STATE_DIR");
    return dir.isEmpty() ? OxServiceUnit::StateDirectory() : dir;
}

QString DaemonRunDirectory()
{
    const QString dir = qEnvironmentVariable("QUENVAR_RUN_DIR");
    if (!dir.isEmpty())
        return dir;
    // Non-root users get XDG_RUNTIME_DIR, which is empty when that is unset.
    if (geteuid() == 0)
        return QStringLiteral("/run");
    return qEnvironmentVariable("XDG_RUNTIME_DIR");
}

QString DaemonDefaultPassword()
{
    // The first call comes from the start-up, before any other thread runs,
    // so changing the environment here races with nobody.
    static const QString password = [] {
        QString value = QString::fromLatin1(kBuiltInDefaultPassword);
        if (qEnvironmentVariableIsSet("QUENVAR_DEFAULT_PASSWORD")) {
            // An empty value would let every client in; it keeps the built-in.
            const QString setting = qEnvironmentVariable("QUENVAR_DEFAULT_PASSWORD");
            if (!setting.isEmpty())
                value = setting;
            // The variable is removed even when its empty value kept the built-in password.
            qunsetenv("QUENVAR_DEFAULT_PASSWORD");
        }
        return value;
    }();
    return password;
}

int DaemonChipRestartWaitMs()
{
    // The static is set on the first call, so later changes to the variable are not seen.
    static const int waitMs =
        int(MillisecondsFromEnvironment("QUENVAR_CHIP_RESTART_MS", kDefaultChipRestartWaitMs, kMaxChipRestartWaitMs));
    return waitMs;
}

quint32 DaemonEnvironmentInterval()
{
    if (!qEnvironmentVariableIsSet("QUENVAR_ENVIRONMENT_EVERY"))
        return kDefaultEnvironmentInterval;
    bool ok = false;
    const uint value = qEnvironmentVariable("QUENVAR_ENVIRONMENT_EVERY").trimmed().toUInt(&ok);
    // 0 is refused because the chip must be asked every so many readings, at least once. For
    // example, "0" gives 6.
    if (!ok || value < 1 || value > kMaxEnvironmentInterval) {
        std::fprintf(stderr, "QUENVAR_ENVIRONMENT_EVERY is not a number of readings from 1 to %u; using %u\n",
                     unsigned(kMaxEnvironmentInterval), unsigned(kDefaultEnvironmentInterval));
        return kDefaultEnvironmentInterval;
    }
    return quint32(value);
}

QString DaemonRebuildHoldFile()
{
    return qEnvironmentVariable("QUENVAR_REBUILD_HOLD");
}

QString DaemonCopyHoldFile()
{
    return qEnvironmentVariable("QUENVAR_COPY_HOLD");
}

void DaemonWaitForHoldFile(const QString& rHoldFile, const char* pWhat, const std::function<bool()>& rWaitAWhile)
{
    if (rHoldFile.isEmpty())
        return;
    std::fprintf(stderr, "%s waits for %s\n", pWhat, qPrintable(rHoldFile));
    std::fflush(stderr);
    // The loop has no body: rWaitAWhile does the sleeping, and a false answer from it ends the
    // wait before the file appears.
    while (!QFileInfo::exists(rHoldFile) && rWaitAWhile()) {
    }
}

QString DaemonMountHoldFile()
{
    return qEnvironmentVariable("QUENVAR_MOUNT_HOLD");
}

QString DaemonMountCommandHoldFile()
{
    return qEnvironmentVariable("QUENVAR_MOUNT_COMMAND_HOLD");
}

QString DaemonMonitorHoldFile()
{
    return qEnvironmentVariable("QUENVAR_MONITOR_HOLD");
}

QString DaemonThrottleClockFile()
{
    return qEnvironmentVariable("QUENVAR_THROTTLE_CLOCK");
}

QString DaemonHashHangFile()
{
    return qEnvironmentVariable("QUENVAR_THROTTLE_HASH_HANG");
}

QString DaemonTcpTablesDirectory()
{
    const QString dir = qEnvironmentVariable("QUENVAR_TCP_TABLES");
    return dir.isEmpty() ? QStringLiteral("/proc/net") : dir;
}

int DaemonThrottleRecords(int iMost)
{
    // The lambda captures the first call's iMost. Later calls get that first result whatever iMost
    // they pass. For example, "32" is below 64, so it gives iMost.
    static const int iRecords = [iMost]() {
        if (!qEnvironmentVariableIsSet("QUENVAR_THROTTLE_RECORDS"))
            return iMost;
        bool ok = false;
        const int value = qEnvironmentVariable("QUENVAR_THROTTLE_RECORDS").trimmed().toInt(&ok);
        if (!ok || value < 64 || value > iMost) {
            std::fprintf(stderr, "QUENVAR_THROTTLE_RECORDS is not a number from 64 to %d; using %d\n", iMost, iMost);
            return iMost;
        }
        return value;
    }();
    return iRecords;
}

QString DaemonMonitorHangFile()
{
    return qEnvironmentVariable("QUENVAR_MONITOR_HANG");
}

qint64 DaemonRescanIntervalMs(qint64 iLongest)
{
    // The default equals the maximum, so the variable can only shorten the interval. The first
    // call's iLongest fixes both.
    static const qint64 intervalMs = MillisecondsFromEnvironment("QUENVAR_RESCAN_INTERVAL_MS", iLongest, iLongest);
    return intervalMs;
}
