/*
 * Holds the map entries in host order and converts them to and from the chip's byte layout. Read
 * loads the chip's live table through FromChipBytes. Write turns the entries into bytes with
 * ToChipBytes and stores them. Each chip access opens the owner's handle through a HandleGuard for
 * that access alone.
 */
#include "MapTable.h"

#include "ChipMemoryMap.h"
#include "HardwareInterface.h"
#include "OxByteOrder.h"

MapTable::MapTable(HardwareInterface* pOwnerInterface) : pOwner(pOwnerInterface)
{
}

MapTable::~MapTable() = default;

void MapTable::Clear()
{
    for (MapEntry& e : aEntries)
        e.Clear();
}

MapEntry* MapTable::GetEntry(quint32 index)
{
    return index < kEntries ? &aEntries[index] : nullptr;
}

const MapEntry* MapTable::GetEntry(quint32 index) const
{
    return index < kEntries ? &aEntries[index] : nullptr;
}

QByteArray MapTable::ToChipBytes() const
{
    QByteArray block(kBytes, '\0');
    uchar* p = reinterpret_cast<uchar*>(block.data());
    for (quint32 i = 0; i < kEntries; ++i) {
        for (int j = 0; j < 8; ++j) {
            const quint32 w = aEntries[i].GetWord(j);
            uchar* q = p + 32 * i + 4 * j;
            q[0] = uchar(w >> 24);
            q[1] = uchar(w >> 16);
            q[2] = uchar(w >> 8);
            q[3] = uchar(w);
        }
    }
    // Example: the word 0x11223344 is first laid out as 11 22 33 44 and leaves as 22 11 44 33.
    SwapBuffer16(block.data(), kBytes);
    return block;
}

bool MapTable::FromChipBytes(const QByteArray& rBytes)
{
    // A wrong size leaves every entry unchanged.
    if (rBytes.size() != kBytes)
        return false;
    // Copied because the swap works in place and the caller's bytes are const.
    QByteArray block = rBytes;
    SwapBuffer16(block.data(), kBytes);
    const uchar* p = reinterpret_cast<const uchar*>(block.constData());
    for (quint32 i = 0; i < kEntries; ++i) {
        for (int j = 0; j < 8; ++j) {
            const uchar* q = p + 32 * i + 4 * j;
            aEntries[i].SetWord(j, (quint32(q[0]) << 24) | (quint32(q[1]) << 16) | (quint32(q[2]) << 8) | quint32(q[3]));
        }
    }
    return true;
}

bool MapTable::Read()
{
    if (!pOwner)
        return false;
    QByteArray block(kBytes, '\0');
    HardwareInterface::HandleGuard handle(*pOwner);
    if (!handle.IsOpen() || pOwner->ReadMemory(block.data(), kBytes, ChipMemoryMap::kLiveMapTable, MemoryData) < 0)
        return false;
    return FromChipBytes(block);
}

bool MapTable::Write(bool live)
{
    if (!pOwner)
        return false;
    const QByteArray block = ToChipBytes();
    auto store = [&](int address, MemoryArea area) {
        HardwareInterface::HandleGuard handle(*pOwner);
        // A store counts only when WriteMemory reports every byte written.
        return handle.IsOpen() && pOwner->WriteMemory(block.constData(), kBytes, address, area) == kBytes;
    };
    // The steps stop at the first failed store, so a failure can leave the live table new and one
    // or both EEPROM copies old.
    if (live && !store(ChipMemoryMap::kLiveMapTable, MemoryData))
        return false;
    if (!store(ChipMemoryMap::kMapTableCopy1, MemoryEeprom0))
        return false;
    return store(ChipMemoryMap::kMapTableCopy2, MemoryEeprom0);
}
