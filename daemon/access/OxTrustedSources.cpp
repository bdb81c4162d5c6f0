/*
 * Keeps, in memory (LastGood) and in the configuration database, the time each password-check
 * source last gave the right password. Load merges the stored rows into memory once, dropping
 * untrustable keys and trimming to MaxSources. Remember and KeepOnly change memory and write
 * through, and IsTrusted reads memory alone. Every write's outcome goes to SayIfNotStored, which
 * logs a failure once per distinct cause.
 */
#include "OxTrustedSources.h"

#include "ConfigDatabase.h"
#include "OxPasswordSource.h"

#include "Logging.h"
#include "OxDatabase.h"
#include "SystemLog.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <syslog.h>

void OxTrustedSources::SayIfNotStored(bool bStored, OxDatabase* pDB, OxDatabase* pEventsDB, const QString& rSource)
{
    // A success clears the remembered cause, so a later failure is logged again even when its
    // cause repeats.
    if (bStored) {
        UnstoredCause.clear();
        return;
    }
    QString cause;
    if (!pDB)
        cause = QStringLiteral("it is not open");
    else if (pDB->FailedAsReadOnly())
        cause = QStringLiteral("the file is read-only");
    else
        cause = pDB->GetLastError().isEmpty() ? QStringLiteral("the write failed") : pDB->GetLastError();
    // Once per cause: each right password from a new source meets it again.
    if (cause == UnstoredCause)
        return;
    UnstoredCause = cause;
    const QString text = QStringLiteral("The trusted source %1 could not be stored in the settings database (%2): it "
                                        "is trusted until the daemon stops, and so are the sources after it while "
                                        "this lasts.")
                             .arg(rSource, cause);
    LogToSystem(LOG_ERR, text);
    LogText(pEventsDB, text + QStringLiteral("\n"));
}

void OxTrustedSources::Load(OxDatabase* pDB, qint64 iNow)
{
    if (bLoaded)
        return;
    QHash<QString, qint64> stored;
    // The read leaves out rows older than iNow - KeepFor; a failed read leaves bLoaded false, so
    // the next call reads again.
    if (!ReadTrustedSources(pDB, iNow - KeepFor, stored))
        return;
    bLoaded = true;
    bool bDropped = false;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (!OxPasswordSource::IsTrustableKey(it.key())) {
            bDropped = true;
            continue;
        }
        // Keeps the newer time where Remember already put the source in LastGood before the list
        // was read.
        if (it.value() > LastGood.value(it.key(), -1))
            LastGood.insert(it.key(), it.value());
    }
    if (LastGood.size() > MaxSources) {
        // The MaxSources newest stay: one selection, not a search per row
        // dropped.
        std::vector<std::pair<qint64, QString>> rows;
        rows.reserve(size_t(LastGood.size()));
        for (auto it = LastGood.cbegin(); it != LastGood.cend(); ++it)
            rows.emplace_back(it.value(), it.key());
        const auto newer = [](const auto& a, const auto& b) { return a.first > b.first; };
        // Afterwards the first MaxSources rows are the newest, in no order; with 1030 rows, the 6
        // oldest are dropped.
        std::nth_element(rows.begin(), rows.begin() + (MaxSources - 1), rows.end(), newer);
        LastGood.clear();
        for (int i = 0; i < MaxSources; ++i)
            LastGood.insert(rows[size_t(i)].second, rows[size_t(i)].first);
        bDropped = true;
    }
    // The database is rewritten only when something was dropped, so that it matches memory.
    if (bDropped)
        ReplaceTrustedSources(pDB, LastGood);
}

void OxTrustedSources::KeepOnly(OxDatabase* pDB, const QString& rKeep, qint64 iNow)
{
    LastGood.clear();
    if (!rKeep.isEmpty() && OxPasswordSource::IsTrustableKey(rKeep))
        LastGood.insert(rKeep, iNow);
    // What is read later adds nothing to this.
    bLoaded = true;
    ReplaceTrustedSources(pDB, LastGood);
}

bool OxTrustedSources::IsTrusted(const QString& rSource, qint64 iNow) const
{
    const auto it = LastGood.constFind(rSource);
    // Inclusive: a source exactly KeepFor seconds old is still trusted.
    return it != LastGood.cend() && iNow - it.value() <= KeepFor;
}

void OxTrustedSources::Remember(OxDatabase* pDB, OxDatabase* pEventsDB, const QString& rSource, qint64 iNow)
{
    if (!OxPasswordSource::IsTrustableKey(rSource))
        return;
    const auto it = LastGood.find(rSource);
    if (it != LastGood.end()) {
        // Example: stored at 1000, now 4600 gives 3600 >= StoreEvery, so it is written; at 4599
        // only memory changes.
        const bool bStore = iNow - it.value() >= StoreEvery;
        it.value() = iNow;
        if (bStore)
            SayIfNotStored(WriteTrustedSource(pDB, rSource, iNow), pDB, pEventsDB, rSource);
        return;
    }
    QString dropped;
    if (LastGood.size() >= MaxSources) {
        // QHash iterators compare by value, so this finds the oldest time; its key goes to the
        // write as the row to remove.
        auto itOldest = std::min_element(LastGood.begin(), LastGood.end());
        dropped = itOldest.key();
        LastGood.erase(itOldest);
    }
    LastGood.insert(rSource, iNow);
    SayIfNotStored(WriteTrustedSource(pDB, rSource, iNow, dropped), pDB, pEventsDB, rSource);
}
