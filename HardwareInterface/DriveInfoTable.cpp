/*
 * Keeps the table in host byte order and swaps 16-bit units only when converting to or from chip
 * bytes. Entries are edited in place, and each SetEntry recomputes that entry's checksum.
 */
#include "DriveInfoTable.h"

#include "HardwareInterface.h"
#include "OxByteOrder.h"

DriveInfoTable::DriveInfoTable() : Bytes(kSize, '\0')
{
}

void DriveInfoTable::SetEntry(int slot, const QString& rSerial, const QString& rModel, bool bBypass)
{
    if (slot < 0 || slot >= kEntries)
        return;
    char* e = Bytes.data() + kEntrySize * slot;
    // The entry is zeroed first, so shorter text leaves zero padding and no old bytes.
    std::fill(e, e + kEntrySize, '\0');
    const QByteArray serial = rSerial.left(20).toLatin1();
    std::copy(serial.constBegin(), serial.constEnd(), e);
    if (bBypass)
        std::fill(e, e + 4, '\0');
    const QByteArray model = rModel.left(40).toLatin1();
    std::copy(model.constBegin(), model.constEnd(), e + 20);
    // The checksum covers all 60 bytes of serial and model, including the bypass zeros, and is
    // stored big-endian.
    const quint32 sum = HardwareInterface::ComputeChecksum(e, 60);
    e[60] = char(sum >> 24);
    e[61] = char(sum >> 16);
    e[62] = char(sum >> 8);
    e[63] = char(sum);
}

void DriveInfoTable::ClearEntry(int slot)
{
    if (slot < 0 || slot >= kEntries)
        return;
    char* e = Bytes.data() + kEntrySize * slot;
    std::fill(e, e + kEntrySize, '\0');
}

QString DriveInfoTable::Text(int slot, int offset, int maxLength) const
{
    if (slot < 0 || slot >= kEntries)
        return QString();
    // This read stops at maxLength or the first zero byte, whichever comes first.
    const char* p = Bytes.constData() + kEntrySize * slot + offset;
    int n = 0;
    while (n < maxLength && p[n] != '\0')
        ++n;
    return QString::fromLatin1(p, n);
}

QString DriveInfoTable::GetSerial(int slot) const
{
    return Text(slot, 0, 20);
}

quint32 DriveInfoTable::GetChecksum(int slot) const
{
    if (slot < 0 || slot >= kEntries)
        return 0;
    const uchar* p = reinterpret_cast<const uchar*>(Bytes.constData()) + kEntrySize * slot + 60;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

QByteArray DriveInfoTable::ToChipBytes() const
{
    QByteArray chip = Bytes;
    // The copy is swapped, so the table held in host order stays unchanged.
    SwapBuffer16(chip.data(), kSize);
    return chip;
}

bool DriveInfoTable::FromChipBytes(const QByteArray& rChip)
{
    // Anything other than exactly kSize bytes is refused, and the table is left as it was.
    if (rChip.size() != kSize)
        return false;
    Bytes = rChip;
    SwapBuffer16(Bytes.data(), kSize);
    return true;
}
