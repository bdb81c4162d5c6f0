#include "OxPasswordThrottle.h"

#include <algorithm>
#include <vector>

qint64 OxPasswordThrottle::Delay(int iFailures)
{
    const int iDoublings = qBound(0, iFailures - FreeFailures, 30);
    return qMin(MaxDelay, FirstDelay << iDoublings);
}

qint64 OxPasswordThrottle::Begin(const QHostAddress& rGroup, qint64 iNow)
{
    auto it = Records.find(rGroup);
    if (it != Records.end() && it->iUnderWay == 0 && iNow - it->iLastFailure > ForgetAfter) {
        Records.erase(it);
        it = Records.end();
    }
    if (it == Records.end()) {
        if (Records.size() >= MaxRecords)
            Prune(iNow);
        it = Records.insert(rGroup, Record());
    }
    Record& rRecord = it.value();
    // Checks under way count as failures until they are known, so that a
    // burst of checks at once gets no more free ones than a row of them.
    const int iCount = rRecord.iFailures + rRecord.iUnderWay;
    ++rRecord.iUnderWay;
    if (iCount < FreeFailures)
        return 0;
    const qint64 iSlot = qMax(iNow, rRecord.iNextSlot);
    rRecord.iNextSlot = iSlot + Delay(qMax(iCount, rRecord.iFailures));
    return iSlot - iNow;
}

void OxPasswordThrottle::Cancel(const QHostAddress& rGroup)
{
    const auto it = Records.find(rGroup);
    if (it != Records.end() && it->iUnderWay > 0)
        --it->iUnderWay;
}

bool OxPasswordThrottle::End(const QHostAddress& rGroup, bool bValid, qint64 iNow)
{
    auto it = Records.find(rGroup);
    if (it == Records.end())
        return false;
    if (it->iUnderWay > 0)
        --it->iUnderWay;
    if (bValid) {
        // Checks from there that are still under way run at their slots.
        if (it->iUnderWay == 0)
            Records.erase(it);
        else
            it->iFailures = 0;
        return false;
    }
    const int iFailures = ++it->iFailures;
    it->iLastFailure = iNow;
    if (iFailures < FreeFailures)
        return false;
    it->iNextSlot = qMax(it->iNextSlot, iNow + Delay(iFailures));
    // FreeFailures, then twice, four times ... as many.
    return iFailures % FreeFailures == 0 && ((iFailures / FreeFailures) & (iFailures / FreeFailures - 1)) == 0;
}

int OxPasswordThrottle::GetFailures(const QHostAddress& rGroup) const
{
    return Records.value(rGroup).iFailures;
}

void OxPasswordThrottle::Prune(qint64 iNow)
{
    std::vector<std::pair<qint64, QHostAddress>> quiet;
    for (auto it = Records.cbegin(); it != Records.cend(); ++it) {
        if (it->iUnderWay == 0)
            quiet.emplace_back(it->iLastFailure, it.key());
    }
    // The oldest half of what can go, and whatever is past its time.
    std::sort(quiet.begin(), quiet.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    const size_t uiHalf = quiet.size() / 2;
    for (size_t i = 0; i < quiet.size(); ++i) {
        if (i < uiHalf || iNow - quiet[i].first > ForgetAfter)
            Records.remove(quiet[i].second);
    }
}
