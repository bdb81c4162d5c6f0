/*
 * Remembers when each source last gave the right password, both in memory and in the configuration
 * database. Load merges the stored times once, Remember refreshes a source and evicts the oldest
 * when MaxSources are held, and IsTrusted accepts a time no older than KeepFor.
 */
#include "OxTrustedSources.h"

#include "ConfigDatabase.h"

#include <algorithm>

void OxTrustedSources::Load(OxDatabase* pDB, qint64 iNow)
{
    if (bLoaded)
        return;
    QHash<QString, qint64> stored;
    // A failed read leaves bLoaded false, so the next call tries again.
    if (!ReadTrustedSources(pDB, iNow - KeepFor, stored))
        return;
    bLoaded = true;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        // Keeps the later time, so a Remember made before Load is not overwritten.
        if (it.value() > LastGood.value(it.key(), -1))
            LastGood.insert(it.key(), it.value());
    }
    // A file edited by hand may hold more than the list keeps.
    while (LastGood.size() > MaxSources) {
        // min_element compares the hash's values, so this is the source with the oldest time.
        auto itOldest = std::min_element(LastGood.begin(), LastGood.end());
        LastGood.erase(itOldest);
    }
}

bool OxTrustedSources::IsTrusted(const QString& rSource, qint64 iNow) const
{
    const auto it = LastGood.constFind(rSource);
    return it != LastGood.cend() && iNow - it.value() <= KeepFor;
}

void OxTrustedSources::Remember(OxDatabase* pDB, const QString& rSource, qint64 iNow)
{
    const auto it = LastGood.find(rSource);
    if (it != LastGood.end()) {
        // Memory always takes the new time; the database is rewritten only after StoreEvery has
        // passed.
        const bool bStore = iNow - it.value() >= StoreEvery;
        it.value() = iNow;
        if (bStore)
            WriteTrustedSource(pDB, rSource, iNow);
        return;
    }
    QString dropped;
    if (LastGood.size() >= MaxSources) {
        auto itOldest = std::min_element(LastGood.begin(), LastGood.end());
        dropped = itOldest.key();
        LastGood.erase(itOldest);
    }
    LastGood.insert(rSource, iNow);
    // The evicted key, empty when none was evicted, is handed to the write together with the new
    // one.
    WriteTrustedSource(pDB, rSource, iNow, dropped);
}
