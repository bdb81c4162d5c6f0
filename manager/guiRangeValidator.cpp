/*
 * Validates unsigned decimal input against an inclusive range.
 */
#include "guiRangeValidator.h"

guiRangeValidator::guiRangeValidator(uint uiBottom, uint uiTop, QObject* pParent)
    : QValidator(pParent), uiBottom(uiBottom), uiTop(uiTop)
{
}

guiRangeValidator::~guiRangeValidator() = default;

QValidator::State guiRangeValidator::validate(QString& rInput, int&) const
{
    if (rInput.isEmpty())
        return Intermediate;
    for (const QChar c : rInput) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return Invalid;
    }
    bool bOk = false;
    const qulonglong value = rInput.toULongLong(&bOk, 10);
    if (!bOk || value > uiTop)
        return Invalid;
    // Below the bottom is only Intermediate, because more digits may still bring the value into
    // range: with bottom 10, "5" may become "50". Above the top, "150" with top 99 is already
    // Invalid at the check before.
    return value >= uiBottom ? Acceptable : Intermediate;
}
