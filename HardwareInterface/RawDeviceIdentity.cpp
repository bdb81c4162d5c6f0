#include "RawDeviceIdentity.h"

#include <sys/sysmacros.h>

RawDeviceIdentity RawDeviceIdentity::ForBlockDevice(quint64 device, quint64 capacity, quint64 diskSequence)
{
    RawDeviceIdentity id;
    id.eKind = BlockDevice;
    id.uiDevice = device;
    id.uiCapacity = capacity;
    id.uiDiskSequence = diskSequence;
    return id;
}

RawDeviceIdentity RawDeviceIdentity::ForPlainFile(quint64 device, quint64 inode, quint64 size)
{
    RawDeviceIdentity id;
    id.eKind = PlainFile;
    id.uiDevice = device;
    id.uiInode = inode;
    id.uiCapacity = size;
    return id;
}

RawDeviceIdentity RawDeviceIdentity::ForSimulatedBox(const QString& rCanonicalPath)
{
    // A box file is replaced by a new file at every save, so only its path
    // names it.
    RawDeviceIdentity id;
    id.eKind = SimulatedBox;
    id.BoxPath = rCanonicalPath;
    return id;
}

bool RawDeviceIdentity::operator==(const RawDeviceIdentity& rOther) const
{
    return eKind == rOther.eKind && uiDevice == rOther.uiDevice && uiInode == rOther.uiInode
        && uiCapacity == rOther.uiCapacity && uiDiskSequence == rOther.uiDiskSequence && BoxPath == rOther.BoxPath;
}

QString RawDeviceIdentity::Describe() const
{
    const QString number = QStringLiteral("%1:%2").arg(major(dev_t(uiDevice))).arg(minor(dev_t(uiDevice)));
    switch (eKind) {
    case BlockDevice: {
        QString text = QStringLiteral("block device %1, %2 bytes").arg(number).arg(uiCapacity);
        if (uiDiskSequence != 0)
            text += QStringLiteral(", disk sequence %1").arg(uiDiskSequence);
        return text;
    }
    case PlainFile:
        return QStringLiteral("file %1 on device %2, %3 bytes").arg(uiInode).arg(number).arg(uiCapacity);
    case SimulatedBox:
        return QStringLiteral("simulated box %1").arg(BoxPath);
    case Unknown:
        break;
    }
    return QStringLiteral("unknown device");
}
