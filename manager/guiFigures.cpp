/*
 * Converts a sector count to gigabytes and formats it with OxXmlValue::GBText.
 */
#include "guiFigures.h"

#include "OxUnits.h"
#include "OxXmlValue.h"

QString GigabyteFigure(quint64 sectors)
{
    return OxXmlValue::GBText(SectorsToGB(sectors));
}
