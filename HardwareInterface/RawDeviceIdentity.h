#ifndef RAWDEVICEIDENTITY_H
#define RAWDEVICEIDENTITY_H

#include <QString>

// What a device path led to when it was opened: the disk itself, not its
// name. Disk names move: when a box goes away the kernel may give its name
// to the next disk that appears, so every command sequence checks that its
// path still leads to the disk the chip was found on.
class RawDeviceIdentity
{
public:
    enum Kind { Unknown = 0, BlockDevice, PlainFile, SimulatedBox };

    RawDeviceIdentity() = default;

    static RawDeviceIdentity ForBlockDevice(quint64 device, quint64 capacity, quint64 diskSequence);
    static RawDeviceIdentity ForPlainFile(quint64 device, quint64 inode, quint64 size);
    static RawDeviceIdentity ForSimulatedBox(const QString& rCanonicalPath);

    bool operator==(const RawDeviceIdentity& rOther) const;
    bool operator!=(const RawDeviceIdentity& rOther) const { return !(*this == rOther); }
    // For the reason of a refused reopen, e.g. "block device 8:32, 1000204886016
    // bytes, disk sequence 17".
    QString Describe() const;

private:
    RawDeviceIdentity(Kind kind, quint64 device, quint64 inode, quint64 capacity, quint64 diskSequence,
                      const QString& rBoxPath);

    Kind eKind = Unknown;
    quint64 uiDevice = 0;        // device number of a block device; the file system's for a file
    quint64 uiInode = 0;         // files only
    quint64 uiCapacity = 0;      // bytes
    quint64 uiDiskSequence = 0;  // the kernel's number for this attachment of the disk; 0 when not told
    QString BoxPath;             // simulated boxes: the box file behind every link
};

#endif
