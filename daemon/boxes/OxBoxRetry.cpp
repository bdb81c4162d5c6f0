/*
 * Tracks, for each device number, whether a box was last seen behind it and how many monitor
 * cycles its next probe must wait. Empty readings lengthen that wait, and a sighting of a box
 * resets it.
 */
#include "OxBoxRetry.h"

#include <algorithm>

OxBoxRetry::OxBoxRetry(quint32 uiNumbers)
    : Numbers(uiNumbers)
{
}

OxBoxRetry::Number* OxBoxRetry::Find(int n)
{
    // Negative or out-of-range numbers give null, so every public method ignores them.
    return n >= 0 && size_t(n) < Numbers.size() ? &Numbers[size_t(n)] : nullptr;
}

void OxBoxRetry::SawBox(int n, const QString& rSerial)
{
    if (Number* pNumber = Find(n))
        *pNumber = Number{true, rSerial, false, FirstPause, 0};
}

bool OxBoxRetry::HeldBox(int n) const
{
    return n >= 0 && size_t(n) < Numbers.size() && Numbers[size_t(n)].bHeldBox;
}

QString OxBoxRetry::LastSerial(int n) const
{
    return HeldBox(n) ? Numbers[size_t(n)].Serial : QString();
}

bool OxBoxRetry::ReadEmpty(int n)
{
    Number* pNumber = Find(n);
    if (!pNumber)
        return false;
    // Only the first empty reading since the box was seen returns true.
    const bool bFirst = !pNumber->bEmpty;
    pNumber->bEmpty = true;
    Wait(*pNumber);
    return bFirst;
}

void OxBoxRetry::ReadPlainDisk(int n)
{
    if (Number* pNumber = Find(n))
        Wait(*pNumber);
}

void OxBoxRetry::Wait(Number& rNumber)
{
    rNumber.uiWait = rNumber.uiPause;
    // Pauses run 1, 2, 4, 8, 16, 32 and then stay at 32.
    rNumber.uiPause = std::min(rNumber.uiPause * 2, LongestPause);
}

bool OxBoxRetry::IsDue(int n)
{
    Number* pNumber = Find(n);
    // A number outside the table, or one not waiting, is due in every cycle.
    if (!pNumber || pNumber->uiWait == 0)
        return true;
    --pNumber->uiWait;
    return false;
}
