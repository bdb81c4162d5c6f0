/*
 * Formats the two big-endian 16-bit version words of a firmware image as hexadecimal text.
 */
#include "MicrocodeVersionText.h"

namespace {

constexpr int kMajorOffset = 0xFFF8;
constexpr int kMinorOffset = 0xFFFA;

quint16 BigEndian16(const QByteArray& rImage, int offset)
{
    return quint16((quint8(rImage.at(offset)) << 8) | quint8(rImage.at(offset + 1)));
}

} // namespace

QString MicrocodeVersionText(const QByteArray& rImage)
{
    // The image needs 0xFFFC bytes; bytes 0x01 0x03 give 0x0103, shown as "103".
    if (rImage.size() < kMinorOffset + 2)
        return QString();
    return QStringLiteral("%1.%2")
        .arg(BigEndian16(rImage, kMajorOffset), 0, 16)
        .arg(BigEndian16(rImage, kMinorOffset), 0, 16);
}
