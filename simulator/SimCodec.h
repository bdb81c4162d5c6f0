#ifndef SIMCODEC_H
#define SIMCODEC_H

#include <QByteArray>
#include <QList>
#include <QString>

struct SimDrive;

// One map-table entry as the chip reads it from its memory.
struct SimMapEntry
{
    quint32 aWords[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    bool bValid = false;
    bool bBypassed = false;
    int iVolumeId = 0;         // bits 31-28 of the start word
    quint32 uiStartUnits = 0;  // units of 2^20 sectors
    quint32 uiEndUnits = 0;
    int aDriveId[4] = {15, 15, 15, 15};
    quint32 aPartitionStart[4] = {0, 0, 0, 0};
    int iUtilization = 0;      // low nibble of the physical flags
    int iRaidType = 0;
    int aPartitionStatus[4] = {0, 0, 0, 0};
};

struct SimHotSpare
{
    int iDriveId = -1;
    int iVolumeId = -1;
};

struct SimDriveInfo
{
    bool bEmpty = true;
    QString Serial;
    QString Model;
    quint32 uiChecksum = 0;
    bool bChecksumOk = false;
};

// The chip's own view of its tables and fields; shares no code with the
// host's encoders.
class SimCodec
{
public:
    static quint16 Le16(const uchar* p);
    static void PutLe16(uchar* p, quint16 value);
    static quint32 Be32(const uchar* p);
    static void PutBe32(uchar* p, quint32 value);

    // 48-bit sector numbers in the 8-byte form of the command sector.
    static quint64 DecodeLba48(const uchar* p);
    static void EncodeLba48(quint64 value, uchar* p);

    // A 32-bit table word in chip memory: upper half, then lower half, each
    // little-endian.
    static quint32 ChipWord(const uchar* p);
    static void PutChipWord(uchar* p, quint32 value);

    static SimMapEntry DecodeMapEntry(const uchar* p32);
    static QList<SimMapEntry> DecodeMapTable(const QByteArray& rChipBytes);
    // False when the table does not carry the marker (no hot spares).
    static bool DecodeHotSpares(const QByteArray& rChipBytes, QList<SimHotSpare>& rSpares);
    static SimDriveInfo DecodeDriveInfo(const QByteArray& rChipTable, int slot);

    static QString DecodeSerial(const QByteArray& rChipBytes);
    static QByteArray EncodeSerial(const QString& rSerial);
    static QString DecodeVersion(const QByteArray& rChipTrailer);

    // 512 bytes of ATA IDENTIFY DEVICE data: little-endian words, strings
    // with the two characters of each word exchanged.
    static QByteArray BuildIdentify(const SimDrive& rDrive);
};

#endif
