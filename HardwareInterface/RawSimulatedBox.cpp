/*
 * Serves a simulated box as a disk. Open acquires the box's chip from the registry by path and
 * begins a host session, which the destructor ends. Reads and writes go to the chip at a position
 * this object keeps itself, and each positive count moves it forward. The identity is the chip's
 * path.
 */
#include "RawSimulatedBox.h"

#include <cerrno>

#include "SimChip.h"
#include "SimChipRegistry.h"

std::unique_ptr<RawDeviceBackend> RawSimulatedBox::Open(const QString& rPath, QString& rError)
{
    std::shared_ptr<SimChip> chip = SimChipRegistry::Acquire(rPath);
    if (!chip) {
        rError = QStringLiteral("open %1: no simulated box there any more").arg(rPath);
        return nullptr;
    }
    QString why;
    // The chip's own reason is passed on after the path.
    if (!chip->HostOpen(&why)) {
        rError = QStringLiteral("open %1: %2").arg(rPath, why);
        return nullptr;
    }
    return std::unique_ptr<RawDeviceBackend>(new RawSimulatedBox(std::move(chip)));
}

RawSimulatedBox::~RawSimulatedBox()
{
    pChip->HostClose();
}

RawDeviceIdentity RawSimulatedBox::Identity() const
{
    return RawDeviceIdentity::ForSimulatedBox(pChip->GetPath());
}

qint64 RawSimulatedBox::Seek(qint64 offset)
{
    // A negative offset is refused with EINVAL, so the caller's message names an invalid argument.
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    // Only the position moves; nothing reaches the chip until the next read or write.
    iPosition = offset;
    return offset;
}

int RawSimulatedBox::Read(void* pBuffer, int length)
{
    const int n = pChip->HostRead(iPosition, static_cast<char*>(pBuffer), length);
    if (n > 0)
        iPosition += n;
    else if (n < 0)
        errno = EIO;
    return n;
}

int RawSimulatedBox::Write(const void* pBuffer, int length)
{
    const int n = pChip->HostWrite(iPosition, static_cast<const char*>(pBuffer), length);
    if (n > 0)
        iPosition += n;
    else if (n < 0)
        errno = EIO;
    return n;
}
