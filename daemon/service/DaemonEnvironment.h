#ifndef DAEMONENVIRONMENT_H
#define DAEMONENVIRONMENT_H

#include <QString>

#include <functional>
#include <optional>

// Settings of the daemon that come from its environment rather than from its
// command line, so that they stay out of the process list and the unit file.
// Each has the value an installed daemon needs when the variable is not set.

// The TCP port the server listens on: QUENVAR_DAEMON_PORT (0 asks the system
// for a free port, which tests use), else 51115. Empty when the variable is
// set to something that is not a port number: a daemon meant to stay off
// the default port must not land on it.
std::optional<quint16> DaemonListeningPort();

// Where -install and -uninstall put the systemd unit: QUENVAR_UNIT_DIR, else
// /etc/systemd/system.
QString DaemonUnitDirectory();

// The service's working folder that -install names in the unit and gives a
// default user configuration file: QUENVAR_STATE_DIR, else /var/lib/quenvar.
QString DaemonStateDirectory();

// Where the running instance keeps its PID file: QUENVAR_RUN_DIR, else /run
// for root and $XDG_RUNTIME_DIR for anybody else; empty when there is none.
QString DaemonRunDirectory();

// The password that is accepted while none is stored: QUENVAR_DEFAULT_PASSWORD,
// else (or when it is empty) the built-in "admin". The variable is read once and then removed from
// the environment, so that no program the daemon starts inherits it.
QString DaemonDefaultPassword();

// How long a configuration or firmware install waits, with the devices
// closed, for the chips to restart before anything may reach them again:
// QUENVAR_CHIP_RESTART_MS (milliseconds, 0 or more; tests shorten it), else
// 12000. Read once.
int DaemonChipRestartWaitMs();

// Every how many readings of a box its chip is asked for the temperature and
// the fans: QUENVAR_ENVIRONMENT_EVERY (1 to 1000; tests set 1, so that a
// change shows at the next reading), else 6.
quint32 DaemonEnvironmentInterval();

// A seam for tests: QUENVAR_REBUILD_HOLD names a file, and a rebuild start,
// once decided, waits until that file exists, so that a test can change the
// chips between a decision and its writes. Empty (no wait) when not set, as
// in an installed daemon.
QString DaemonRebuildHoldFile();
// The same for the monitor's start: QUENVAR_MONITOR_HOLD names a file, and
// the monitor thread waits until it exists before it opens its database
// connections, so that a test can lock a database between the daemon's
// start and the monitor's.
QString DaemonMonitorHoldFile();
// A seam for tests of the watchdog: QUENVAR_MONITOR_HANG names a file, and
// the monitor stops at the start of its next cycle, as a hung one would,
// while that file exists (a stop still ends it). Empty when not set.
QString DaemonMonitorHangFile();

// A seam for tests: QUENVAR_COPY_HOLD names a file, and a rebuild start that
// has marked its half as rebuilding in the chip's map waits until that file
// exists before it sends the copy command, so that a test can end the
// daemon in between. Empty (no wait) when not set.
QString DaemonCopyHoldFile();

// The wait at one of the holds above: none when rHoldFile is empty; else
// "<pWhat> waits for <file>" on standard error, then until the file exists
// or rWaitAWhile (a short sleep) answers false, a stop having come.
void DaemonWaitForHoldFile(const QString& rHoldFile, const char* pWhat, const std::function<bool()>& rWaitAWhile);

// Seams for tests: QUENVAR_MOUNT_HOLD names a file, and a mount, once decided
// on its reading, waits until that file exists before its writes;
// QUENVAR_MOUNT_COMMAND_HOLD names a file that a mount whose drive table is
// written waits for before its mount command. So a test can change a slot's
// drive at either moment. Empty (no wait) when not set.
QString DaemonMountHoldFile();
QString DaemonMountCommandHoldFile();

// How far apart the readings for the rescans that clients ask for start:
// QUENVAR_RESCAN_INTERVAL_MS (milliseconds from 0 to iLongest; tests that
// read a box back after every install shorten it), else iLongest, the
// server's own interval. It can only be shortened: a flood of rescans must
// not cost more readings than that. Read once.
qint64 DaemonRescanIntervalMs(qint64 iLongest);

// A seam for tests: QUENVAR_THROTTLE_CLOCK names a file that holds the
// milliseconds of the password checks' clock (OxPasswordClock), which then
// stands still between the test's writes, so that a test plays minutes of
// guessing without waiting for them. Empty (the monotonic clock) when not
// set, as in an installed daemon.
QString DaemonThrottleClockFile();

// A seam for tests: QUENVAR_THROTTLE_HASH_HANG names a file; while it exists
// the threads that hash passwords hold the check each has taken before they
// hash it (OxPasswordChecker), so that a test fills the queue of checks
// without racing the hashes. Empty (never held) when not set.
QString DaemonHashHangFile();

// Where the kernel's tables of TCP sockets are read (tcp and tcp6), in which
// the daemon finds who holds a local client's end where the kernel's socket
// diagnostics are not available: QUENVAR_TCP_TABLES, else /proc/net. A test
// names a folder without them to play a computer that has neither.
QString DaemonTcpTablesDirectory();

// How many sources the password throttle keeps records of before it drops
// quiet ones: QUENVAR_THROTTLE_RECORDS (iMost at most, 64 at least; tests
// shrink it, so that a flood fills the table in a few thousand checks),
// else iMost. It can only be lowered. Read once.
int DaemonThrottleRecords(int iMost);

#endif
