#ifndef OXCHIPLIMITS_H
#define OXCHIPLIMITS_H

#include <QtGlobal>

// What the chip's tables can hold, which every box layout must fit. The
// hardware layer sizes its tables by these and the layout check refuses a
// configuration beyond them before anything reaches a chip.
//
// The largest start or end of a map entry in layout units (a 28-bit field).
constexpr quint32 OX_CHIP_MAX_MAP_UNITS = 0x0FFFFFFF;
// Entries of the volume map, one per partial volume.
constexpr quint32 OX_CHIP_MAP_ENTRIES = 32;
// Entries of the hot-spare table.
constexpr int OX_CHIP_HOT_SPARE_ENTRIES = 10;

#endif
