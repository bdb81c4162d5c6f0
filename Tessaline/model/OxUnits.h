#ifndef OXUNITS_H
#define OXUNITS_H

#include <QtGlobal>

// Sector counts are 512-byte sectors; a gigabyte is 2^21 sectors and the
// volume layout works in units of 2^20 sectors (half a gigabyte).
// One unit of the volume layout in sectors.
constexpr quint64 OX_LAYOUT_UNIT = Q_UINT64_C(0x100000);

double SectorsToGB(quint64 sectors);
qint64 GBToSectors(double gigabytes);
quint64 HalfGBToSectors(quint64 units);
quint64 SectorsToHalfGB(quint64 sectors);

#endif
