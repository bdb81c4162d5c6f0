#ifndef CHIPMEMORYMAP_H
#define CHIPMEMORYMAP_H

// Addresses of the blocks the system uses in the chip's memory areas.
namespace ChipMemoryMap {

// EEPROM bank 0 (bank 1 holds only a firmware image and its trailer).
constexpr int kFirmwareImage = 0x0000;
constexpr int kFirmwareImageSize = 0xE000;
constexpr int kMapTableCopy1 = 0xF000;
constexpr int kMapTableCopy2 = 0xF400;
constexpr int kHotSpareTable = 0xF900;
constexpr int kDriveInfoTable = 0xFC00;
constexpr int kSerialNumber = 0xFFEC;
constexpr int kSerialNumberSize = 8;
constexpr int kFirmwareTrailer = 0xFFF8;
constexpr int kFirmwareTrailerSize = 8;

// Data area.
constexpr int kDrivePresence = 280;
constexpr int kDriveStatusRecords = 688;
constexpr int kDriveStatusRecordSize = 16;
constexpr int kLiveMapTable = 4096;
constexpr int kDriveIdentity = 0x1814;   // + 512 per slot, 76 bytes
constexpr int kDriveIdentitySize = 76;
constexpr int kDriveCapacity = 0x1878;   // + 512 per slot, 88 bytes
constexpr int kDriveCapacitySize = 88;
constexpr int kDriveStride = 512;

// SCP area.
constexpr int kRevision = 0;
constexpr int kControlWord = 0x3F8;

} // namespace ChipMemoryMap

#endif
