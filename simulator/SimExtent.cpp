/*
 * Formats the content as its set and generation, or "nothing" when not whole.
 */
#include "SimExtent.h"

QString SimContent::Text() const
{
    return IsWhole() ? QStringLiteral("%1 g%2").arg(DataSet).arg(uiGeneration) : QStringLiteral("nothing");
}
