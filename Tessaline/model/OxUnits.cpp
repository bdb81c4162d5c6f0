/*
 * Converts sector counts to and from gigabytes and layout units, truncating:
 * SectorsToHalfGB(1572864) gives 1, not 1.5.
 */
#include "OxUnits.h"

double SectorsToGB(quint64 sectors)
{
    return static_cast<double>(sectors) / 2097152.0;
}

qint64 GBToSectors(double gigabytes)
{
    return static_cast<qint64>(gigabytes * 2097152.0);
}

quint64 HalfGBToSectors(quint64 units)
{
    return units << 20;
}

quint64 SectorsToHalfGB(quint64 sectors)
{
    return sectors >> 20;
}
