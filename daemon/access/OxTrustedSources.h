#ifndef OXTRUSTEDSOURCES_H
#define OXTRUSTEDSOURCES_H

#include <QHash>
#include <QString>
#include <QtGlobal>

class OxDatabase;

// The sources of password checks (OxPasswordSource::Key) that have given
// the right password in the last KeepFor seconds: the known-good clients
// that a guesser elsewhere must not lock out. The list lives in the
// configuration database, so that it outlasts a restart of the daemon.
//
// Only somebody who knows the password can add to it, but a client that
// knows it can come from any number of addresses: the list holds at most
// MaxSources, and a new source takes the place of the one whose right
// password is oldest. A row that names nobody (a local user the kernel
// could not tell, "uid:?") is never trusted: it is dropped as it is read.
// A list read with more rows than it keeps (a restored or hand-edited file)
// is trimmed in one pass, and the file with it.
//
// Times are seconds since the epoch (the list outlives the process and its
// monotonic clock), passed in by the caller.
class OxTrustedSources
{
public:
    static constexpr qint64 KeepFor = 30 * 24 * 3600;
    static constexpr int MaxSources = 1024;
    // A source's time is stored again only when it is older than this, so
    // that a client that logs in again and again does not write each time.
    static constexpr qint64 StoreEvery = 3600;

    // Reads the list from the database (once; a read that fails is tried
    // again at the next use), dropping what is older than KeepFor.
    void Load(OxDatabase* pDB, qint64 iNow);
    bool IsTrusted(const QString& rSource, qint64 iNow) const;
    // The source gave the right password at iNow. A store that fails is
    // said to the system's log and the event log (pEventsDB), once per
    // cause until a store succeeds again.
    void Remember(OxDatabase* pDB, OxDatabase* pEventsDB, const QString& rSource, qint64 iNow);
    int Count() const { return int(LastGood.size()); }
    // The password changed: what knew the old one is trusted no more; only
    // rKeep, the source that changed it (empty for none), stays trusted.
    void KeepOnly(OxDatabase* pDB, const QString& rKeep, qint64 iNow);

private:
    // A source that could not be stored stays trusted until the daemon
    // stops; the logs say so, with why.
    void SayIfNotStored(bool bStored, OxDatabase* pDB, OxDatabase* pEventsDB, const QString& rSource);

    // The cause of the last store that failed and was reported; empty once
    // one succeeds.
    QString UnstoredCause;
    QHash<QString, qint64> LastGood;
    bool bLoaded = false;
};

#endif
