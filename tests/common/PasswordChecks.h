#ifndef PASSWORDCHECKS_H
#define PASSWORDCHECKS_H

// Password checks against the real daemon, each on a connection of its own
// from an address of this machine (loopback, or one of an
// AddressRangeNamespace's ranges), for the tests of guessing and of the
// clients that must not be locked out by it.

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class DaemonFixture;
class OxPasswordInfoCmd;

// The password that StartWithPassword sets.
extern const QString DaemonPassword;
// The daemon's answers to a check.
extern const QString ValidPasswordText;
extern const QString InvalidPasswordText;
// A part of every refusal of a paused check.
extern const QString PausedText;

// Starts the daemon on one simulated box and sets DaemonPassword (a hash to
// check, as on every daemon in use) from this computer.
bool StartWithPassword(DaemonFixture& rDaemon);

// One check of rPassword from rLocal: the answer, or null when none came.
std::unique_ptr<OxPasswordInfoCmd> CheckFrom(quint16 uiPort, const QHostAddress& rLocal, const QString& rPassword);

struct TimedCheck
{
    bool bAccepted = false;
    // Milliseconds until the daemon took the connection in, and from the
    // request to the answer.
    qint64 iConnect = 0;
    qint64 iAnswer = 0;
    QString Text;
};
// One check of rPassword from a dual-stack (IPv6) socket to rServer, an
// IPv4 address in IPv6 form (::ffff:127.0.0.1): what a client that does not
// choose the family sends. The answer, or null when none came.
std::unique_ptr<OxPasswordInfoCmd> CheckDualStack(quint16 uiPort, const QHostAddress& rServer,
                                                  const QString& rPassword);

// The sources that the daemon's configuration database in rDir holds as
// trusted.
QStringList StoredTrustedSources(const QString& rDir);

// DaemonPassword from rLocal, timed.
TimedCheck CheckTimed(quint16 uiPort, const QHostAddress& rLocal);

// How long a known-good client's right password may take beside guessers,
// from the longest of its checks alone measured in the same run
// (KnownGoodAlone): the guessers keep the serving thread and the processors
// busy, so a multiple of it, and nothing that grows with the guessers'
// numbers. A second is the aim on a quiet machine, where a check alone
// takes a tenth of that.
qint64 KnownGoodBound(qint64 iAlone);

// The longest answer of three right passwords from rLocal alone, after one
// that makes it a source that gave the right password before: the scale
// of this machine now for a known-good client. Zero when one was not
// accepted.
qint64 KnownGoodAlone(quint16 uiPort, const QHostAddress& rLocal);

// The middle answer of right passwords from each of rFrom in turn, each
// alone: what one check costs on this machine now, so that one timing
// stretched by a busy machine's scheduler does not set it. At least 1;
// zero when one was not accepted.
qint64 MedianCheckAlone(quint16 uiPort, const QList<QHostAddress>& rFrom);

#endif
