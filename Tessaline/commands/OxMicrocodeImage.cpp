/*
 * Implements the image rule by reading and writing fixed big-endian words at the header's offsets.
 * Verification compares ReadCheckWord with CheckWordFor(ByteSum24), and Stamp writes that same
 * value, so a stamped image passes while its summed range is unchanged.
 */
#include "OxMicrocodeImage.h"

bool OxMicrocodeImage::IsValidSize(const QByteArray& rImage)
{
    return rImage.size() >= MinSize && rImage.size() <= MaxSize;
}

quint32 OxMicrocodeImage::ByteSum24(const QByteArray& rImage)
{
    const int end = rImage.size() < SummedLength ? static_cast<int>(rImage.size()) : SummedLength;
    const auto* pBytes = reinterpret_cast<const unsigned char*>(rImage.constData());
    quint32 sum = 0;
    for (int i = 0; i < end; ++i)
        sum += pBytes[i];
    // Even the full range sums to at most 0xE000 × 255 = 14,622,720, which fits in 24 bits, so the
    // mask keeps the whole sum.
    return sum & 0x00FFFFFFu;
}

quint32 OxMicrocodeImage::CheckWordFor(quint32 sum24)
{
    // Example: a sum of 0x234567 gives 0x5C3196A5 XOR 0x00234567 = 0x5C12D3C2.
    return IntegrityConstant ^ (sum24 & 0x00FFFFFFu);
}

quint32 OxMicrocodeImage::ReadCheckWord(const QByteArray& rImage)
{
    if (rImage.size() < CheckWordOffset + 4)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(rImage.constData()) + CheckWordOffset;
    // Assembled byte by byte, so the host's byte order plays no part.
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

int OxMicrocodeImage::ReadModelWord(const QByteArray& rImage)
{
    if (rImage.size() < ModelWordOffset + 2)
        return -1;
    const auto* p = reinterpret_cast<const unsigned char*>(rImage.constData()) + ModelWordOffset;
    // Big-endian, so bytes 0x5C and 0x31 read as 0x5C31.
    return p[0] * 256 + p[1];
}

bool OxMicrocodeImage::Stamp(QByteArray& rImage)
{
    if (!IsValidSize(rImage))
        return false;
    // The check word at 0xFFFC lies outside the summed range of 0 to 0xDFFF, so writing it does
    // not change the sum it encodes.
    const quint32 check = CheckWordFor(ByteSum24(rImage));
    rImage[CheckWordOffset] = static_cast<char>((check >> 24) & 0xFF);
    rImage[CheckWordOffset + 1] = static_cast<char>((check >> 16) & 0xFF);
    rImage[CheckWordOffset + 2] = static_cast<char>((check >> 8) & 0xFF);
    rImage[CheckWordOffset + 3] = static_cast<char>(check & 0xFF);
    return true;
}

bool OxMicrocodeImage::SetModelWord(QByteArray& rImage, quint16 model)
{
    if (rImage.size() < ModelWordOffset + 2)
        return false;
    rImage[ModelWordOffset] = static_cast<char>(model >> 8);
    rImage[ModelWordOffset + 1] = static_cast<char>(model & 0xFF);
    return true;
}
