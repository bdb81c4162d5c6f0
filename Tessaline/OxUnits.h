#ifndef OXUNITS_H
#define OXUNITS_H

#include <QtGlobal>

// Sector counts are 512-byte sectors; a gigabyte is 2^21 sectors and the
// volume layout works in units of 2^20 sectors (half a gigabyte).
double SectorsToGB(quint64 sectors);
qint64 GBToSectors(double gigabytes);
quint64 HalfGBToSectors(quint64 units);
quint64 SectorsToHalfGB(quint64 sectors);

#endif
