#ifndef SIMCONSTANTS_H
#define SIMCONSTANTS_H

#include <QtGlobal>

// The chip's side of the command-sector protocol, written down on its own so
// that the simulator checks the host's encoders instead of sharing them.
namespace Sim {

// Protocol signature: big-endian in bytes 124-127 of every command the chip
// accepts, and in bytes 256-259 of the idle reply that a probe reads.
constexpr quint32 kSignature = 0x4F52564E;

constexpr int kSectorSize = 512;
constexpr int kAreaSize = 0x10000;   // every memory area is addressed with 16 bits
constexpr int kSlots = 5;
constexpr int kMaxPiece = 256;       // data bytes a memory command moves

// Byte offsets of the command sector on the simulated disk.
constexpr qint64 kNormalOffset = 0x241FF;
constexpr qint64 kHighOffset = 0x1FFFFFFDFF;
constexpr qint64 kHighestOffset = 0x1FFFFFFFFFFFFFF;

// Memory areas (byte 0 of a command).
constexpr quint8 kAreaEeprom0 = 0;
constexpr quint8 kAreaEeprom1 = 1;
constexpr quint8 kAreaData = 8;
constexpr quint8 kAreaScp = 16;

// Commands (byte 1).
constexpr quint8 kCmdWriteMemory = 0;
constexpr quint8 kCmdMountFirst = 8;    // 8 to 12: mount slot 0 to 4
constexpr quint8 kCmdMountLast = 12;
constexpr quint8 kCmdApplyMap = 16;
constexpr quint8 kCmdReadMemory = 64;
constexpr quint8 kCmdEnvironment = 96;
constexpr quint8 kCmdCopyControl = 128;
constexpr quint8 kCmdCopyStatus = 192;

// Chip memory map.
constexpr int kEepromMapCopy1 = 0xF000;
constexpr int kEepromMapCopy2 = 0xF400;
constexpr int kEepromHotSpare = 0xF900;
constexpr int kEepromDriveInfo = 0xFC00;
constexpr int kEepromSerial = 0xFFEC;
constexpr int kEepromTrailer = 0xFFF8;
constexpr int kMapTableSize = 1024;
constexpr int kHotSpareSize = 18;
constexpr int kDriveInfoSize = 320;
constexpr int kDataPresence = 280;
constexpr int kDataStatusRecords = 688;
constexpr int kDataLiveMap = 0x1000;
constexpr int kDataIdentify = 0x1800;   // + 512 per slot
constexpr int kScpRevision = 0;
constexpr int kScpControl = 0x3F8;

// Copy status codes (byte 16 of the copy status reply).
constexpr quint8 kCopyNone = 0;
constexpr quint8 kCopyRunning = 1;
constexpr quint8 kCopyStopped = 5;
constexpr quint8 kCopyCancelled = 12;
constexpr quint8 kCopyDone = 13;
constexpr quint8 kCopyEepromError = 14;
constexpr quint8 kCopySourceError = 0x81;
constexpr quint8 kCopyDestinationError = 0x82;
constexpr quint8 kCopyDriveGone = 0x84;

// Environment reply bytes.
constexpr int kEnvTemperature = 294;
constexpr int kEnvSupplyFan = 296;
constexpr int kEnvSystemFan = 297;
constexpr int kEnvValidity = 382;

} // namespace Sim

#endif
