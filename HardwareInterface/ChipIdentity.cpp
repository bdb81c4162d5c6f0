// What the chip says about itself: the firmware version of each bank, the
// box's serial number (made and stored when the box has none) and the
// chip's revision.
#include "HardwareInterface.h"

#include <QMutexLocker>
#include <QTime>

#include "ChipMemoryMap.h"
#include "OxByteOrder.h"

// Only banks 0 and 1 exist, and any other bank gives an empty string. A version is cached per bank
// once it has been read. A failed read gives "unknown", which is not cached, so the next call
// reads the chip again.
QString HardwareInterface::GetMicrocodeVersion(quint32 bank)
{
    if (bank > 1)
        return QString();
    {
        // The cache lock is held only inside this block, so it is released before the chip is read
        // and the transfer never runs under it.
        QMutexLocker cache(&CacheMutex);
        const QString& cached = bank == 0 ? MicrocodeVersion0 : MicrocodeVersion1;
        if (!cached.isEmpty())
            return cached;
    }
    unsigned char trailer[4] = {0, 0, 0, 0};
    int n = -1;
    {
        HandleGuard handle(*this);
        if (handle.IsOpen())
            n = ReadMemory(reinterpret_cast<char*>(trailer), 4, ChipMemoryMap::kFirmwareTrailer,
                           bank == 0 ? MemoryEeprom0 : MemoryEeprom1);
    }
    if (n < 1)
        return QStringLiteral("unknown");
    // Each half of the trailer is read as a little-endian 16-bit value. For example, bytes 03 00
    // 0A 00 give major 3 and minor 10, which print as "3.a" because the format is hexadecimal with
    // no padding.
    const quint16 major = quint16(trailer[0] + 256 * trailer[1]);
    const quint16 minor = quint16(trailer[2] + 256 * trailer[3]);
    const QString text = QStringLiteral("%1.%2").arg(major, 0, 16).arg(minor, 0, 16);
    QMutexLocker cache(&CacheMutex);
    (bank == 0 ? MicrocodeVersion0 : MicrocodeVersion1) = text;
    return text;
}

QString HardwareInterface::GetSerialNumber()
{
    QString text;
    {
        QMutexLocker cache(&CacheMutex);
        text = SerialNumber;
    }
    // The chip is read only while the device is open and the cached number is empty or "41". In
    // every other case the cached value is returned, even an empty one.
    if (GetState() != DeviceOpen || !(text.isEmpty() || text == QLatin1String("41")))
        return text;

    char bytes[ChipMemoryMap::kSerialNumberSize] = {};
    int n = -1;
    {
        HandleGuard handle(*this);
        if (handle.IsOpen())
            n = ReadMemory(bytes, sizeof(bytes), ChipMemoryMap::kSerialNumber, MemoryEeprom0);
    }
    // A failed read says nothing about the stored number, so nothing is
    // made or written: the next call asks again.
    if (n <= 0)
        return text;
    // In chip memory the two bytes of each 16-bit unit are exchanged. The number ends at its first
    // zero byte, or after all 8 bytes.
    SwapBuffer16(bytes, sizeof(bytes));
    text = QString::fromLatin1(bytes, int(qstrnlen(bytes, sizeof(bytes))));
    if (text.isEmpty() || text == QLatin1String("41")) {
        const QTime now = QTime::currentTime();
        // The milliseconds, seconds and minutes are joined with no padding and cut to 8
        // characters. For example, 12:34:56.789 gives "7895634", which has 7 characters.
        text = (QString::number(now.msec()) + QString::number(now.second()) + QString::number(now.minute())).left(8);
        QByteArray stored = text.toLatin1();
        // The number is padded with zeros to the 8-byte field and then swapped into chip order.
        stored.append(QByteArray(ChipMemoryMap::kSerialNumberSize - stored.size(), '\0'));
        SwapBuffer16(stored.data(), int(stored.size()));
        // The write's result is not checked, and the new number is cached and returned either way.
        HandleGuard handle(*this);
        if (handle.IsOpen())
            WriteMemory(stored.constData(), quint32(stored.size()), ChipMemoryMap::kSerialNumber, MemoryEeprom0);
    }
    QMutexLocker cache(&CacheMutex);
    SerialNumber = text;
    return text;
}

// Only the cache is changed and nothing is written to the chip.
void HardwareInterface::SetSerialNumber(const QString& rSerial)
{
    QMutexLocker cache(&CacheMutex);
    SerialNumber = rSerial;
}

// Only byte 1 of the revision word chooses the text. The result is not cached, and a failed read
// gives an empty string.
QString HardwareInterface::GetICRevision()
{
    unsigned char code[4] = {0, 0, 0, 0};
    int n = -1;
    {
        HandleGuard handle(*this);
        if (handle.IsOpen())
            n = ReadMemory(reinterpret_cast<char*>(code), 4, ChipMemoryMap::kRevision, MemoryScp);
    }
    if (n <= 0)
        return QString();
    switch (code[1]) {
    case 0: return QStringLiteral("Orvane rev 0.0");
    case 15: return QStringLiteral("Orvane rev 0.1/0.2");
    case 23: return QStringLiteral("Orvane rev 1.0 (Cantra)");
    case 31: return QStringLiteral("Orvane rev 1.0 (Quenvar)");
    default: return QStringLiteral("???");
    }
}
