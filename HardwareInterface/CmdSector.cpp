/*
 * Builds the 512-byte command sector in place. The header holds the area, the command, a 16-bit
 * address and a 16-bit length, with the signature at bytes 124-127. The body holds 48-bit LBA
 * fields and copy-drive nibbles, and replies are read from the data half at offset 256. Begin must
 * come before the field setters, because it clears everything they wrote earlier.
 */
#include "CmdSector.h"

#include <cstring>

#include "OxAssert.h"

void CmdSector::Clear()
{
    std::memset(aBytes, 0, sizeof(aBytes));
}

void CmdSector::Begin(MemoryArea area, unsigned int command, quint32 address, quint32 length)
{
    // Clearing first means no field from the previous command survives into this one.
    Clear();
    SetArea(area);
    SetCommand(command);
    SetAddress(address);
    SetLength(length);
    StoreSignature();
}

void CmdSector::SetAddress(quint32 address)
{
    // Little-endian low 16 bits. For example, 0x12345 gives bytes 45 23, and the 1 is dropped.
    aBytes[2] = static_cast<unsigned char>(address & 0xFF);
    aBytes[3] = static_cast<unsigned char>((address >> 8) & 0xFF);
}

void CmdSector::SetLength(quint32 length)
{
    aBytes[4] = static_cast<unsigned char>(length & 0xFF);
    aBytes[5] = static_cast<unsigned char>((length >> 8) & 0xFF);
}

void CmdSector::StoreSignature()
{
    aBytes[124] = static_cast<unsigned char>(kSignature >> 24);
    aBytes[125] = static_cast<unsigned char>(kSignature >> 16);
    aBytes[126] = static_cast<unsigned char>(kSignature >> 8);
    aBytes[127] = static_cast<unsigned char>(kSignature);
}

quint32 CmdSector::GetReplySignature() const
{
    const unsigned char* p = aBytes + kDataOffset;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

void CmdSector::EncodeLBA48(quint64 sectors, unsigned char* p)
{
    // Low 24 bits, then high 24 bits, each as a big-endian word whose two
    // 16-bit halves have their bytes exchanged.
    p[0] = static_cast<unsigned char>((sectors >> 16) & 0xFF);
    // For example, 0x123456 gives bytes 12 00 56 34 followed by 00 00 00 00.
    p[1] = 0;
    p[2] = static_cast<unsigned char>(sectors & 0xFF);
    p[3] = static_cast<unsigned char>((sectors >> 8) & 0xFF);
    p[4] = static_cast<unsigned char>((sectors >> 40) & 0xFF);
    p[5] = 0;
    p[6] = static_cast<unsigned char>((sectors >> 24) & 0xFF);
    p[7] = static_cast<unsigned char>((sectors >> 32) & 0xFF);
}

quint64 CmdSector::DecodeLBA48(const unsigned char* p)
{
    // This reverses EncodeLBA48, and bytes 1 and 5 are ignored.
    return quint64(p[2]) | (quint64(p[3]) << 8) | (quint64(p[0]) << 16) | (quint64(p[6]) << 24)
        | (quint64(p[7]) << 32) | (quint64(p[4]) << 40);
}

void CmdSector::SetLBA(int field, quint64 sectors)
{
    OX_ASSERT(field >= 0 && field <= 6);
    // Field n starts at byte 8+8n, so fields 0 to 6 occupy bytes 8 to 63.
    EncodeLBA48(sectors, aBytes + 8 + 8 * field);
}

void CmdSector::SetSourceDrive(int driveId)
{
    aBytes[66] = 0;
    aBytes[67] = static_cast<unsigned char>((driveId + 1) & 0xFF);
}

void CmdSector::SetDestinationDrive(int index, int driveId)
{
    // Only 4 bits are kept, so drive ids 0 to 14 fit. For example, drive 2 at index 0 puts 3 in
    // the high nibble of byte 65 and keeps the low nibble.
    const unsigned char nibble = static_cast<unsigned char>((driveId + 1) & 0x0F);
    switch (index) {
    case 0: aBytes[65] = static_cast<unsigned char>((aBytes[65] & 0x0F) | (nibble << 4)); break;
    case 1: aBytes[65] = static_cast<unsigned char>((aBytes[65] & 0xF0) | nibble); break;
    case 2: aBytes[64] = static_cast<unsigned char>((aBytes[64] & 0xF0) | nibble); break;
    case 3: aBytes[64] = static_cast<unsigned char>((aBytes[64] & 0x0F) | (nibble << 4)); break;
    default: OX_ASSERT(index >= 0 && index <= 3);
    }
}

void CmdSector::SetCopyControl(quint8 code, quint8 commandId)
{
    aBytes[68] = code;
    aBytes[69] = commandId;
}
