#ifndef MAPTABLE_H
#define MAPTABLE_H

#include <QByteArray>

#include "MapEntry.h"
#include "OxChipLimits.h"

class HardwareInterface;

// The chip's volume layout: 32 entries of eight words. In chip memory word
// j of entry i stands at byte 32 i + 4 j, big-endian after the two bytes of
// each 16-bit unit are exchanged.
class MapTable
{
public:
    static constexpr quint32 kEntries = OX_CHIP_MAP_ENTRIES;
    static constexpr int kBytes = 1024;

    explicit MapTable(HardwareInterface* pOwner);
    virtual ~MapTable();

    void Clear();
    MapEntry* GetEntry(quint32 index);
    const MapEntry* GetEntry(quint32 index) const;

    // Loads the live table from the data area.
    bool Read();
    // Stores the table: with live into the data area first, then into both
    // stored copies in EEPROM bank 0.
    bool Write(bool live);

    QByteArray ToChipBytes() const;
    bool FromChipBytes(const QByteArray& rBytes);

private:
    HardwareInterface* pOwner;
    MapEntry aEntries[kEntries];
};

#endif
