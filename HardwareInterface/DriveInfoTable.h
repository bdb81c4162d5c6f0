#ifndef DRIVEINFOTABLE_H
#define DRIVEINFOTABLE_H

#include <QByteArray>
#include <QString>

// The drive info table in EEPROM bank 0: which drive belongs in each slot.
// Held in the host's order; in chip memory the two bytes of every 16-bit
// unit are exchanged. Entry n (64 bytes at 64 n): bytes 0-19 serial number,
// 20-59 model name (Latin-1, zero-padded), 60-63 checksum over bytes 0-59,
// big-endian. An entry of zeros records no drive.
class DriveInfoTable
{
public:
    static constexpr int kEntries = 5;
    static constexpr int kEntrySize = 64;
    static constexpr int kSize = kEntries * kEntrySize;

    DriveInfoTable();

    // bBypass zeroes the first four serial bytes, as for a drive that holds
    // a bypass volume.
    void SetEntry(int slot, const QString& rSerial, const QString& rModel, bool bBypass);
    // An entry of zeros: the slot records no drive.
    void ClearEntry(int slot);
    QString GetSerial(int slot) const;
    quint32 GetChecksum(int slot) const;

    QByteArray ToChipBytes() const;
    bool FromChipBytes(const QByteArray& rChip);

private:
    QString Text(int slot, int offset, int maxLength) const;
    QByteArray Bytes;
};

#endif
