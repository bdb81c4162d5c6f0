/*
 * Records what kind of disk a handle reaches and the numbers that identify it. Each factory fills
 * only the fields its kind uses and leaves the rest 0 or empty, so operator== can compare every
 * field. Describe turns the identity into text for messages.
 */
#include "RawDeviceIdentity.h"

#include <sys/sysmacros.h>

RawDeviceIdentity::RawDeviceIdentity(Kind kind, quint64 device, quint64 inode, quint64 capacity,
                                     quint64 diskSequence, const QString& rBoxPath)
    : eKind(kind), uiDevice(device), uiInode(inode), uiCapacity(capacity), uiDiskSequence(diskSequence),
      BoxPath(rBoxPath)
{
}

RawDeviceIdentity RawDeviceIdentity::ForBlockDevice(quint64 device, quint64 capacity, quint64 diskSequence)
{
    return RawDeviceIdentity(BlockDevice, device, 0, capacity, diskSequence, QString());
}

RawDeviceIdentity RawDeviceIdentity::ForPlainFile(quint64 device, quint64 inode, quint64 size)
{
    return RawDeviceIdentity(PlainFile, device, inode, size, 0, QString());
}

RawDeviceIdentity RawDeviceIdentity::ForSimulatedBox(const QString& rCanonicalPath)
{
    // A box file is replaced by a new file at every save, so only its path
    // names it.
    return RawDeviceIdentity(SimulatedBox, 0, 0, 0, 0, rCanonicalPath);
}

bool RawDeviceIdentity::operator==(const RawDeviceIdentity& rOther) const
{
    // Every field counts: a block device whose capacity or disk sequence changed under the same
    // device number compares unequal. Two disks with no sequence and the same number and capacity
    // compare equal.
    return eKind == rOther.eKind && uiDevice == rOther.uiDevice && uiInode == rOther.uiInode
        && uiCapacity == rOther.uiCapacity && uiDiskSequence == rOther.uiDiskSequence && BoxPath == rOther.BoxPath;
}

QString RawDeviceIdentity::Describe() const
{
    const QString number = QStringLiteral("%1:%2").arg(major(dev_t(uiDevice))).arg(minor(dev_t(uiDevice)));
    switch (eKind) {
    case BlockDevice: {
        QString text = QStringLiteral("block device %1, %2 bytes").arg(number).arg(uiCapacity);
        // Sequence 0, meaning none was reported, is left out of the text.
        if (uiDiskSequence != 0)
            text += QStringLiteral(", disk sequence %1").arg(uiDiskSequence);
        return text;
    }
    case PlainFile:
        return QStringLiteral("file %1 on device %2, %3 bytes").arg(uiInode).arg(number).arg(uiCapacity);
    case SimulatedBox:
        return QStringLiteral("simulated box %1").arg(BoxPath);
    // Unknown falls through to the generic text below.
    case Unknown:
        break;
    }
    return QStringLiteral("unknown device");
}
