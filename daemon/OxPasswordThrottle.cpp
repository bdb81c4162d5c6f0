#include "OxPasswordThrottle.h"

#include "OxPeerNetwork.h"

#include <algorithm>
#include <vector>

namespace {

qint64 Delay(int iBeyondFree)
{
    return qMin(OxPasswordThrottle::MaxDelay, OxPasswordThrottle::FirstDelay << qBound(0, iBeyondFree, 30));
}

} // namespace

qint64 OxPasswordThrottle::Begin(const QHostAddress& rAddress, qint64 iNow)
{
    if (IsQuiet(Overall, iNow))
        Overall = Record();
    Record* pAddress = Take(Addresses, rAddress, FreeFailures, iNow);
    Record* pNetwork = Take(Networks, OxPeerNetwork::NetworkOf(rAddress), NetworkFreeFailures, iNow);
    if (!pAddress || !pNetwork)
        return FirstDelay;
    qint64 iPause = qMax(PauseOf(*pAddress, FreeFailures, iNow), PauseOf(*pNetwork, NetworkFreeFailures, iNow));
    if (pNetwork->iFailures > 0)
        iPause = qMax(iPause, PauseOf(Overall, OverallFreeFailures, iNow));
    if (iPause > 0)
        return iPause;
    ++pAddress->iUnderWay;
    ++pNetwork->iUnderWay;
    ++Overall.iUnderWay;
    return 0;
}

void OxPasswordThrottle::Cancel(const QHostAddress& rAddress)
{
    Release(Addresses, rAddress);
    Release(Networks, OxPeerNetwork::NetworkOf(rAddress));
    if (Overall.iUnderWay > 0)
        --Overall.iUnderWay;
}

bool OxPasswordThrottle::End(const QHostAddress& rAddress, bool bValid, qint64 iNow)
{
    Cancel(rAddress);
    const auto itAddress = Addresses.find(rAddress);
    if (bValid) {
        // Only the address is cleared: its network may hold a guesser too.
        if (itAddress != Addresses.end()) {
            itAddress->iFailures = 0;
            itAddress->iPausedUntil = 0;
        }
        return false;
    }
    const auto itNetwork = Networks.find(OxPeerNetwork::NetworkOf(rAddress));
    if (itNetwork != Networks.end())
        Fail(*itNetwork, NetworkFreeFailures, iNow);
    Fail(Overall, OverallFreeFailures, iNow);
    if (itAddress == Addresses.end())
        return false;
    Fail(*itAddress, FreeFailures, iNow);
    const int iFailures = itAddress->iFailures;
    // FreeFailures, then twice, four times ... as many.
    return iFailures % FreeFailures == 0 && ((iFailures / FreeFailures) & (iFailures / FreeFailures - 1)) == 0;
}

int OxPasswordThrottle::GetFailures(const QHostAddress& rAddress) const
{
    return Addresses.value(rAddress).iFailures;
}

qint64 OxPasswordThrottle::GetPause(const QHostAddress& rAddress, qint64 iNow) const
{
    return qMax<qint64>(0, Addresses.value(rAddress).iPausedUntil - iNow);
}

qint64 OxPasswordThrottle::PauseOf(const Record& rRecord, int iFree, qint64 iNow)
{
    if (rRecord.iPausedUntil > iNow)
        return rRecord.iPausedUntil - iNow;
    if (rRecord.iUnderWay > 0 && rRecord.iFailures + rRecord.iUnderWay >= iFree)
        return FirstDelay;
    return 0;
}

void OxPasswordThrottle::Fail(Record& rRecord, int iFree, qint64 iNow)
{
    ++rRecord.iFailures;
    rRecord.iLastFailure = iNow;
    if (rRecord.iFailures >= iFree)
        rRecord.iPausedUntil = qMax(rRecord.iPausedUntil, iNow + Delay(rRecord.iFailures - iFree));
}

bool OxPasswordThrottle::IsQuiet(const Record& rRecord, qint64 iNow)
{
    return rRecord.iUnderWay == 0 && rRecord.iPausedUntil <= iNow
           && (rRecord.iFailures == 0 || iNow - rRecord.iLastFailure > ForgetAfter);
}

OxPasswordThrottle::Record* OxPasswordThrottle::Take(Records& rRecords, const QHostAddress& rKey, int iFree,
                                                     qint64 iNow)
{
    auto it = rRecords.find(rKey);
    if (it != rRecords.end()) {
        if (IsQuiet(*it, iNow))
            *it = Record();
        return &it.value();
    }
    if (rRecords.size() >= MaxRecords)
        Prune(rRecords, iFree, iNow);
    if (rRecords.size() >= HardMaxRecords)
        return nullptr;
    return &rRecords.insert(rKey, Record()).value();
}

void OxPasswordThrottle::Prune(Records& rRecords, int iFree, qint64 iNow)
{
    // Whatever is quiet goes; of the records that still have free failures
    // left, the older half. A record whose free failures are used up stays
    // for its whole time, or pruning would give a guesser its free failures
    // back.
    std::vector<std::pair<qint64, QHostAddress>> unspent;
    for (auto it = rRecords.begin(); it != rRecords.end();) {
        if (IsQuiet(*it, iNow)) {
            it = rRecords.erase(it);
            continue;
        }
        if (it->iUnderWay == 0 && it->iFailures < iFree && it->iPausedUntil <= iNow)
            unspent.emplace_back(it->iLastFailure, it.key());
        ++it;
    }
    std::sort(unspent.begin(), unspent.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < unspent.size() / 2; ++i)
        rRecords.remove(unspent[i].second);
}

void OxPasswordThrottle::Release(Records& rRecords, const QHostAddress& rKey)
{
    const auto it = rRecords.find(rKey);
    if (it != rRecords.end() && it->iUnderWay > 0)
        --it->iUnderWay;
}
