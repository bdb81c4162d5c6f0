// Memory transfers and the commands without data.
#include "HardwareInterface.h"

#include <climits>
#include <cstring>

#include "ChipMemoryMap.h"
#include "SleepMilliseconds.h"

// The transfer is split into pieces of at most kMaxPiece bytes. Each piece is a command sector
// that is sent, then read back with the data at kDataOffset. For example, 600 bytes go as 256, 256
// and 88 bytes at address, address+256 and address+512. A failure returns -1, but earlier pieces
// may already be in the buffer.
int HardwareInterface::ReadMemory(char* pBuffer, quint32 length, int address, MemoryArea area)
{
    // The length is limited to INT_MAX so that the int result can hold it.
    if (GetState() != DeviceOpen || !pBuffer || length > quint32(INT_MAX))
        return -1;
    if (length == 0)
        return 0;
    CommandLock lock(*this);
    for (quint32 done = 0; done < length;) {
        const quint32 piece = qMin<quint32>(CmdSector::kMaxPiece, length - done);
        // Only the low 16 bits of address+done reach the sector.
        pCmdSector->Begin(area, CmdReadMemory, quint32(address) + done, piece);
        if (!WriteCmdSector(*pCmdSector))
            return -1;
        SleepMilliseconds(1);
        if (!ReadCmdSector(*pCmdSector))
            return -1;
        std::memcpy(pBuffer + done, pCmdSector->Data(), piece);
        done += piece;
    }
    return int(length);
}

// Pieces are split as in ReadMemory, but no reply is read. uiPiecesWritten counts each piece whose
// sector was sent, including the pieces of a write that fails later.
int HardwareInterface::WriteMemory(const char* pBuffer, quint32 length, int address, MemoryArea area)
{
    if (GetState() != DeviceOpen || !pBuffer || length > quint32(INT_MAX))
        return -1;
    if (length == 0)
        return 0;
    CommandLock lock(*this);
    for (quint32 done = 0; done < length;) {
        const quint32 piece = qMin<quint32>(CmdSector::kMaxPiece, length - done);
        pCmdSector->Begin(area, CmdWriteMemory, quint32(address) + done, piece);
        std::memcpy(pCmdSector->Data(), pBuffer + done, piece);
        if (!WriteCmdSector(*pCmdSector))
            return -1;
        ++uiPiecesWritten;
        done += piece;
    }
    return int(length);
}

// The caller must already hold the CommandLock. The sector asks for address 0 and a length of one
// whole sector.
bool HardwareInterface::SendSimpleCommandLocked(unsigned int command)
{
    pCmdSector->Begin(MemoryEeprom0, command, 0, CmdSector::kSize);
    HandleGuard handle(*this);
    return handle.IsOpen() && WriteCmdSector(*pCmdSector);
}

bool HardwareInterface::MountDrive(quint32 driveId)
{
    // Slots are 0 to 4; a larger id would turn into another command code.
    if (GetState() != DeviceOpen || driveId > 4)
        return false;
    CommandLock lock(*this);
    // The slot is ORed into the command code. For example, slot 3 gives 8|3 = 11.
    return SendSimpleCommandLocked(CmdMountDrive | driveId);
}

bool HardwareInterface::ApplyMapTable()
{
    if (GetState() != DeviceOpen)
        return false;
    CommandLock lock(*this);
    return SendSimpleCommandLocked(CmdApplyMapTable);
}

bool HardwareInterface::ResetChip()
{
    const char reset[4] = {4, 0, 0, 0};
    HandleGuard handle(*this);
    // WriteMemory takes the CommandLock itself, so this method takes none.
    return handle.IsOpen() && WriteMemory(reset, sizeof(reset), ChipMemoryMap::kControlWord, MemoryScp) > 0;
}

// The data is summed as big-endian 32-bit words, and the negated sum is returned, so the words
// plus the checksum add to 0 mod 2^32. For example, words 1 and 2 give 0xFFFFFFFD. A null pointer
// or a length that is not a multiple of 4 gives 0, the same as a real checksum of 0.
quint32 HardwareInterface::ComputeChecksum(const void* pData, quint32 length)
{
    if (length % 4 != 0 || !pData)
        return 0;
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    quint32 sum = 0;
    for (quint32 i = 0; i < length; i += 4)
        sum += (quint32(p[i]) << 24) | (quint32(p[i + 1]) << 16) | (quint32(p[i + 2]) << 8) | quint32(p[i + 3]);
    return quint32(0) - sum;
}
