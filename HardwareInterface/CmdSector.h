#ifndef CMDSECTOR_H
#define CMDSECTOR_H

#include <QtGlobal>

// Memory areas of the chip (byte 0 of a command sector).
enum MemoryArea {
    MemoryEeprom0 = 0,
    MemoryEeprom1 = 1,
    MemoryData = 8,
    MemoryScp = 16
};

// Commands (byte 1 of a command sector).
enum CmdSectorCommand {
    CmdWriteMemory = 0,
    CmdMountDrive = 8,     // ORed with the drive id 0 to 4
    CmdApplyMapTable = 16,
    CmdReadMemory = 64,
    CmdEnvironment = 96,
    CmdCopyControl = 128,
    CmdCopyStatus = 192
};

// The 512-byte sector that carries every command to the chip and every
// reply back.
class CmdSector
{
public:
    static constexpr int kSize = 512;
    static constexpr int kDataOffset = 256;
    static constexpr int kMaxPiece = 256;
    // The protocol signature, big-endian in bytes 124-127 of every command
    // and in bytes 256-259 of the reply a probe reads.
    static constexpr quint32 kSignature = 0x4F52564E;

    CmdSector() { Clear(); }

    void Clear();
    // Clears the sector and fills the header of one command: area, command,
    // address and length, and the signature.
    void Begin(MemoryArea area, unsigned int command, quint32 address, quint32 length);
    unsigned char* Bytes() { return aBytes; }
    const unsigned char* Bytes() const { return aBytes; }
    unsigned char* Data() { return aBytes + kDataOffset; }
    const unsigned char* Data() const { return aBytes + kDataOffset; }

    void SetArea(MemoryArea area) { aBytes[0] = static_cast<unsigned char>(area); }
    void SetCommand(unsigned int command) { aBytes[1] = static_cast<unsigned char>(command); }
    // The low 16 bits of the address, little-endian.
    void SetAddress(quint32 address);
    void SetLength(quint32 length);
    void StoreSignature();
    // The word a probe compares with the signature.
    quint32 GetReplySignature() const;

    // LBA fields 0 to 6 (bytes 8 + 8 field), 48-bit sector numbers.
    void SetLBA(int field, quint64 sectors);
    static void EncodeLBA48(quint64 sectors, unsigned char* pEight);
    static quint64 DecodeLBA48(const unsigned char* pEight);

    // Copy drives: the source in byte 67, destinations 0 to 3 in the
    // nibbles of bytes 65 and 64; each as drive id + 1, 0 for none.
    void SetSourceDrive(int driveId);
    void SetDestinationDrive(int index, int driveId);
    void SetCopyControl(quint8 code, quint8 commandId);

private:
    unsigned char aBytes[kSize];
};

#endif
