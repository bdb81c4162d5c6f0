/*
 * Converts between the chip's memory bytes and plain values, and builds IDENTIFY data for a
 * simulated drive. Every member is static and keeps no state. The small field helpers
 * (little-endian 16-bit, big-endian 32-bit, chip words, 48-bit sector numbers) are the building
 * blocks that the table decoders use. Pointer-taking decoders read a fixed number of bytes, so the
 * caller must supply that many.
 */
#include "SimCodec.h"

#include "SimBoxState.h"
#include "SimConstants.h"

quint16 SimCodec::Le16(const uchar* p)
{
    return static_cast<quint16>(p[0] | (p[1] << 8));
}

void SimCodec::PutLe16(uchar* p, quint16 value)
{
    p[0] = static_cast<uchar>(value & 0xFF);
    p[1] = static_cast<uchar>(value >> 8);
}

quint32 SimCodec::Be32(const uchar* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

void SimCodec::PutBe32(uchar* p, quint32 value)
{
    p[0] = uchar(value >> 24);
    p[1] = uchar(value >> 16);
    p[2] = uchar(value >> 8);
    p[3] = uchar(value);
}

quint64 SimCodec::DecodeLba48(const uchar* p)
{
    // Bytes 1 and 5 are skipped, and the low three bytes come in the order 2, 3, 0: for example
    // p[0]=0x12, p[2]=0x34 and p[3]=0x56 give 0x125634.
    return (quint64(p[2])) | (quint64(p[3]) << 8) | (quint64(p[0]) << 16)
        | (quint64(p[6]) << 24) | (quint64(p[7]) << 32) | (quint64(p[4]) << 40);
}

void SimCodec::EncodeLba48(quint64 value, uchar* p)
{
    p[0] = uchar(value >> 16);
    // EncodeLba48 writes zeros to the two bytes that DecodeLba48 skips, so a round trip returns
    // the value.
    p[1] = 0;
    p[2] = uchar(value);
    p[3] = uchar(value >> 8);
    p[4] = uchar(value >> 40);
    p[5] = 0;
    p[6] = uchar(value >> 24);
    p[7] = uchar(value >> 32);
}

quint32 SimCodec::ChipWord(const uchar* p)
{
    // Bytes 34 12 78 56 decode as 0x1234 in the upper half and 0x5678 in the lower half, giving
    // 0x12345678.
    return (quint32(Le16(p)) << 16) | quint32(Le16(p + 2));
}

void SimCodec::PutChipWord(uchar* p, quint32 value)
{
    PutLe16(p, quint16(value >> 16));
    PutLe16(p + 2, quint16(value & 0xFFFF));
}

SimMapEntry SimCodec::DecodeMapEntry(const uchar* p32)
{
    SimMapEntry e;
    for (int j = 0; j < 8; ++j)
        e.aWords[j] = ChipWord(p32 + 4 * j);
    // Word 0 holds the volume in bits 31-28 and the start in bits 27-0. Word 1 holds the valid
    // flag in bit 31, the bypass flag in bit 30 and the end in bits 27-0. Words 2-5 each hold one
    // partition's drive and start. Word 7 is kept only in aWords.
    e.iVolumeId = int(e.aWords[0] >> 28);
    e.uiStartUnits = e.aWords[0] & 0x0FFFFFFF;
    e.bValid = (e.aWords[1] & 0x80000000u) != 0;
    e.bBypassed = (e.aWords[1] & 0x40000000u) != 0;
    e.uiEndUnits = e.aWords[1] & 0x0FFFFFFF;
    for (int i = 0; i < 4; ++i) {
        e.aDriveId[i] = int(e.aWords[2 + i] >> 28);
        e.aPartitionStart[i] = e.aWords[2 + i] & 0x0FFFFFFF;
        // Each partition has two status bits in word 6: partition 0 uses bits 15-14 and partition
        // 3 uses bits 9-8.
        e.aPartitionStatus[i] = int((e.aWords[6] >> (14 - 2 * i)) & 3);
    }
    e.iUtilization = int(e.aWords[6] & 0xF);
    e.iRaidType = int((e.aWords[6] >> 4) & 0xF);
    return e;
}

QList<SimMapEntry> SimCodec::DecodeMapTable(const QByteArray& rChipBytes)
{
    QList<SimMapEntry> entries;
    // Bytes past the last whole 32-byte entry are ignored; a 1024-byte table gives 32 entries.
    const int count = int(rChipBytes.size() / 32);
    const uchar* p = reinterpret_cast<const uchar*>(rChipBytes.constData());
    for (int i = 0; i < count; ++i)
        entries.append(DecodeMapEntry(p + 32 * i));
    return entries;
}

bool SimCodec::DecodeHotSpares(const QByteArray& rChipBytes, QList<SimHotSpare>& rSpares)
{
    rSpares.clear();
    if (rChipBytes.size() < Sim::kHotSpareSize || !rChipBytes.startsWith("abcdefgh"))
        return false;
    // After the eight-byte marker, each byte is one spare until a zero byte, so the list holds at
    // most ten. The drive nibble is stored plus one: byte 0x23 gives drive 1 on volume 3.
    for (int i = 8; i < Sim::kHotSpareSize; ++i) {
        const uchar b = uchar(rChipBytes[i]);
        if (b == 0)
            break;
        SimHotSpare s;
        s.iDriveId = int(b >> 4) - 1;
        s.iVolumeId = int(b & 0xF);
        rSpares.append(s);
    }
    return true;
}

SimDriveInfo SimCodec::DecodeDriveInfo(const QByteArray& rChipTable, int slot)
{
    SimDriveInfo info;
    // A bad slot or a short table returns the default: empty, with the checksum not ok.
    if (slot < 0 || slot >= Sim::kSlots || rChipTable.size() < Sim::kDriveInfoSize)
        return info;
    // The host lays the entry out in its own order and exchanges each pair.
    uchar e[64];
    const uchar* src = reinterpret_cast<const uchar*>(rChipTable.constData()) + 64 * slot;
    for (int k = 0; k < 64; ++k)
        e[k] = src[k ^ 1];
    info.bEmpty = true;
    for (int k = 0; k < 64; ++k)
        if (e[k] != 0)
            info.bEmpty = false;
    auto text = [&](int from, int max) {
        QByteArray bytes;
        for (int k = from; k < from + max && e[k] != 0; ++k)
            bytes.append(char(e[k]));
        return QString::fromLatin1(bytes);
    };
    info.Serial = text(0, 20);
    info.Model = text(20, 40);
    // The entry holds serial in bytes 0-19, model in 20-59 and checksum in 60-63. The check sums
    // all sixteen big-endian words, the checksum included, modulo 2^32; an all-zero entry passes.
    info.uiChecksum = Be32(e + 60);
    quint32 sum = 0;
    for (int k = 0; k < 64; k += 4)
        sum += Be32(e + k);
    info.bChecksumOk = (sum == 0);
    return info;
}

QString SimCodec::DecodeSerial(const QByteArray& rChipBytes)
{
    QByteArray host;
    // An odd final byte is dropped, and the text ends at the first zero after the swap.
    for (int k = 0; k + 1 < rChipBytes.size(); k += 2) {
        host.append(rChipBytes[k + 1]);
        host.append(rChipBytes[k]);
    }
    const int zero = host.indexOf('\0');
    if (zero >= 0)
        host.truncate(zero);
    return QString::fromLatin1(host);
}

QByteArray SimCodec::EncodeSerial(const QString& rSerial)
{
    // The serial is cut or zero-padded to eight bytes before each pair is swapped: "AB" becomes
    // 'B', 'A' and six zeros.
    QByteArray host = rSerial.toLatin1().left(8);
    host.append(QByteArray(8 - host.size(), '\0'));
    QByteArray chip(8, '\0');
    for (int k = 0; k < 8; k += 2) {
        chip[k] = host[k + 1];
        chip[k + 1] = host[k];
    }
    return chip;
}

QString SimCodec::DecodeVersion(const QByteArray& rChipTrailer)
{
    if (rChipTrailer.size() < 4)
        return QString();
    const uchar* p = reinterpret_cast<const uchar*>(rChipTrailer.constData());
    // Both halves print in hex without padding: bytes 01 00 0A 00 give "1.a".
    return QString::number(Le16(p), 16) + QLatin1Char('.') + QString::number(Le16(p + 2), 16);
}

namespace {

void PutAtaString(uchar* words, int firstWord, int wordCount, const QString& rText)
{
    QByteArray t = rText.toLatin1().left(2 * wordCount);
    // Unlike PutAtaText, this pads with blanks, as fixed ATA fields are.
    t.append(QByteArray(2 * wordCount - t.size(), ' '));
    uchar* p = words + 2 * firstWord;
    for (int k = 0; k < 2 * wordCount; k += 2) {
        // First character in the high byte of the little-endian word.
        p[k] = uchar(t[k + 1]);
        p[k + 1] = uchar(t[k]);
    }
}

// Serial and model are padded with blanks in real IDENTIFY data, and the
// host keeps blanks; a zero after the text lets it find the end.
void PutAtaText(uchar* words, int firstWord, int wordCount, const QString& rText)
{
    QByteArray t = rText.toLatin1().left(2 * wordCount);
    t.append(QByteArray(2 * wordCount - t.size(), '\0'));
    uchar* p = words + 2 * firstWord;
    for (int k = 0; k < 2 * wordCount; k += 2) {
        p[k] = uchar(t[k + 1]);
        p[k + 1] = uchar(t[k]);
    }
}

} // namespace

QByteArray SimCodec::BuildIdentify(const SimDrive& rDrive)
{
    QByteArray block(512, '\0');
    uchar* w = reinterpret_cast<uchar*>(block.data());
    auto put = [&](int word, quint16 value) { PutLe16(w + 2 * word, value); };
    put(0, 0x0040);                      // fixed, non-removable
    put(1, 16383);
    put(3, 16);
    put(6, 63);
    PutAtaText(w, 10, 10, rDrive.ReportedSerial());
    PutAtaString(w, 23, 4, QStringLiteral("SIM 1.0"));
    PutAtaText(w, 27, 20, rDrive.Model);
    put(47, 0x8010);
    put(49, 0x0300);                     // LBA and DMA
    put(53, 0x0006);
    // The 28-bit capacity field is capped at 0x0FFFFFFF. Larger drives report their full size only
    // through words 100-103, and only when bLba48 is set.
    const quint64 lba28 = rDrive.uiCapacity < 0x0FFFFFFFu ? rDrive.uiCapacity : 0x0FFFFFFFu;
    put(60, quint16(lba28 & 0xFFFF));
    put(61, quint16(lba28 >> 16));
    put(80, 0x00FE);                     // ATA/ATAPI-1 to -7
    put(82, 0x4000);
    // Bit 10 of words 83 and 86 announces 48-bit addressing.
    put(83, quint16(0x4000 | (rDrive.bLba48 ? 0x0400 : 0)));
    put(84, 0x4000);
    put(85, 0x4000);
    put(86, quint16(rDrive.bLba48 ? 0x0400 : 0));
    put(87, 0x4000);
    if (rDrive.bLba48) {
        for (int k = 0; k < 4; ++k)
            put(100 + k, quint16((rDrive.uiCapacity >> (16 * k)) & 0xFFFF));
    }
    // Integrity word: signature A5 and a checksum byte making the sum 0.
    w[510] = 0xA5;
    uchar sum = 0;
    // Byte 511 is chosen so that bytes 0-511 sum to 0 modulo 256.
    for (int k = 0; k < 511; ++k)
        sum = uchar(sum + w[k]);
    w[511] = uchar(-sum);
    return block;
}
