/*
 * Keeps one byte charge per connection in a hash, plus a running total of all charges. Add
 * registers a connection at zero and Remove takes its charge off the total. Charge replaces a
 * connection's charge and, when the total then exceeds seven eighths of the limit, returns the
 * largest holders until the rest fit.
 */
#include "OxConnexBudget.h"

#include <algorithm>
#include <utility>
#include <vector>

OxConnexBudget::OxConnexBudget(qint64 iLimitBytes)
    : iLimit(iLimitBytes)
{
}

void OxConnexBudget::SetLimit(qint64 iLimitBytes)
{
    iLimit = iLimitBytes;
}

void OxConnexBudget::Add(OxServerConnex* pConnex)
{
    // A null pointer or a second Add leaves an existing charge as it is.
    if (pConnex && !Charges.contains(pConnex))
        Charges.insert(pConnex, 0);
}

void OxConnexBudget::Remove(OxServerConnex* pConnex)
{
    const auto it = Charges.constFind(pConnex);
    if (it == Charges.constEnd())
        return;
    iTotal -= it.value();
    Charges.erase(it);
}

int OxConnexBudget::GetCount() const
{
    return int(Charges.size());
}

QList<OxServerConnex*> OxConnexBudget::GetConnections() const
{
    return Charges.keys();
}

QList<OxServerConnex*> OxConnexBudget::Charge(OxServerConnex* pConnex, qint64 iBytes)
{
    const auto it = Charges.find(pConnex);
    if (it == Charges.end())
        return {};
    // Only the change from the previous charge is added, so the total stays the sum of all charges
    // without a rescan.
    iTotal += iBytes - it.value();
    it.value() = iBytes;
    const qint64 iUsable = GetUsable();
    if (iTotal <= iUsable)
        return {};

    std::vector<std::pair<qint64, OxServerConnex*>> holders;
    holders.reserve(size_t(Charges.size()));
    for (auto h = Charges.cbegin(); h != Charges.cend(); ++h)
        holders.emplace_back(h.value(), h.key());
    // Largest first; among equals the order is fixed by the address only so
    // that it does not change from call to call.
    std::sort(holders.begin(), holders.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : std::less<>()(a.second, b.second);
    });
    QList<OxServerConnex*> victims;
    qint64 iLeft = iTotal;
    // With a usable 224, holders 120, 100 and 80 (total 300) give one victim: dropping 120 leaves
    // 180.
    for (const auto& [iHeld, pHolder] : holders) {
        if (iLeft <= iUsable)
            break;
        victims.append(pHolder);
        iLeft -= iHeld;
    }
    return victims;
}

qint64 OxConnexBudget::GetTotal() const
{
    return iTotal;
}

qint64 OxConnexBudget::GetUsable() const
{
    // A limit of 256 MiB gives 256 − 32 = 224 MiB; the division rounds the kept eighth down.
    return iLimit - iLimit / 8;
}
