#include "OxBoxRetry.h"

#include <algorithm>

OxBoxRetry::OxBoxRetry(quint32 uiNumbers)
    : Numbers(uiNumbers)
{
}

OxBoxRetry::Number* OxBoxRetry::Find(int n)
{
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
    const bool bFirst = !pNumber->bEmpty;
    pNumber->bEmpty = true;
    pNumber->uiWait = pNumber->uiPause;
    pNumber->uiPause = std::min(pNumber->uiPause * 2, LongestPause);
    return bFirst;
}

bool OxBoxRetry::IsDue(int n)
{
    Number* pNumber = Find(n);
    if (!pNumber || pNumber->uiWait == 0)
        return true;
    --pNumber->uiWait;
    return false;
}
