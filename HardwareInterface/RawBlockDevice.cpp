/*
 * Opens a disk or a file, checks it and records its identity, then moves data one 512-byte sector
 * at a time through an aligned buffer. Seek fixes an anchor. Read and Write reach only the 512
 * bytes after the anchor, mapped onto the sector that contains it. Each call reloads that sector
 * with pread, and Write replaces the sector whole.
 */
#include "RawBlockDevice.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t kAlignment = 4096;
}

std::unique_ptr<RawDeviceBackend> RawBlockDevice::Open(const QString& rPath, bool bDirect, QString* pError)
{
    // Fills *pError when one was given, and makes Open return null.
    auto fail = [&](const QString& rWhy) {
        if (pError)
            *pError = QStringLiteral("open %1: %2").arg(rPath, rWhy);
        return nullptr;
    };
    const int flags = O_RDWR | O_CLOEXEC | (bDirect ? O_DIRECT : 0);
    const int fd = ::open(QFile::encodeName(rPath).constData(), flags);
    if (fd < 0)
        return fail(qt_error_string(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(qt_error_string(error));
    }
    RawDeviceIdentity identity;
    if (S_ISBLK(st.st_mode)) {
        // The chip's protocol is written for 512-byte logical sectors.
        int logical = 0;
        if (::ioctl(fd, BLKSSZGET, &logical) != 0) {
            const int error = errno;
            ::close(fd);
            return fail(QStringLiteral("logical sector size unknown: %1").arg(qt_error_string(error)));
        }
        if (logical != kSectorSize) {
            ::close(fd);
            return fail(QStringLiteral("logical sector size is %1 bytes, not %2").arg(logical).arg(kSectorSize));
        }
        quint64 bytes = 0;
        if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0)
            bytes = 0;
        // The disk sequence number tells a disk that took over a name (and
        // so its device number) from one that went away; older kernels do
        // not report it.
        quint64 sequence = 0;
#ifdef BLKGETDISKSEQ
        if (::ioctl(fd, BLKGETDISKSEQ, &sequence) != 0)
            sequence = 0;
#endif
        identity = RawDeviceIdentity::ForBlockDevice(quint64(st.st_rdev), bytes, sequence);
    } else {
        identity = RawDeviceIdentity::ForPlainFile(quint64(st.st_dev), quint64(st.st_ino), quint64(st.st_size));
    }
    std::unique_ptr<RawBlockDevice> device(new RawBlockDevice(fd, identity));
    // Without the aligned buffer the device is destroyed here, which also closes fd.
    if (!device->pAligned)
        return fail(qt_error_string(ENOMEM));
    return device;
}

RawBlockDevice::RawBlockDevice(int fd, const RawDeviceIdentity& rIdentity) : iFd(fd), DiskIdentity(rIdentity)
{
    void* p = nullptr;
    // The buffer is aligned to 4096 bytes for O_DIRECT; on failure pAligned stays null and Open
    // reports ENOMEM.
    if (::posix_memalign(&p, kAlignment, kSectorSize) == 0)
        pAligned = static_cast<unsigned char*>(p);
}

RawBlockDevice::~RawBlockDevice()
{
    std::free(pAligned);
    ::close(iFd);
}

qint64 RawBlockDevice::Seek(qint64 offset)
{
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    // Let the system refuse positions it cannot reach.
    if (::lseek(iFd, off_t((offset / kSectorSize) * kSectorSize), SEEK_SET) < 0)
        return -1;
    // Example: Seek(0x241FF) checks position 147456, the start of sector 288; the next Read or
    // Write starts at byte 0 of that sector.
    iAnchor = offset;
    iPosition = offset;
    return offset;
}

int RawBlockDevice::LoadSector(qint64 sector)
{
    ssize_t n;
    do {
        // Retries when a signal interrupts the read; a short read means the sector lies past the
        // end.
        n = ::pread(iFd, pAligned, kSectorSize, off_t(sector * kSectorSize));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return -1;
    if (n < kSectorSize)
        return 0;   // end of the device
    return kSectorSize;
}

int RawBlockDevice::Read(void* pBuffer, int length)
{
    const qint64 within = iPosition - iAnchor;
    // Once 512 bytes have moved since the Seek, further calls return 0 until the next Seek.
    if (length <= 0 || within < 0 || within >= kSectorSize)
        return 0;
    // Example: after a Seek, a Read of 600 bytes returns 512; a Read of 100 followed by another
    // returns bytes 0-99 and then 100-199, with the sector loaded afresh each time.
    const int n = int(qMin<qint64>(length, kSectorSize - within));
    const int loaded = LoadSector(iAnchor / kSectorSize);
    if (loaded <= 0)
        return loaded;
    std::memcpy(pBuffer, pAligned + within, size_t(n));
    iPosition += n;
    return n;
}

int RawBlockDevice::Write(const void* pBuffer, int length)
{
    const qint64 within = iPosition - iAnchor;
    if (length <= 0 || within < 0 || within >= kSectorSize)
        return 0;
    const int n = int(qMin<qint64>(length, kSectorSize - within));
    const qint64 sector = iAnchor / kSectorSize;
    // A partial write must keep the sector's other bytes, so it reads them first.
    if (n != kSectorSize) {
        const int loaded = LoadSector(sector);
        if (loaded <= 0)
            return loaded;
    }
    std::memcpy(pAligned + within, pBuffer, size_t(n));
    ssize_t w;
    do {
        w = ::pwrite(iFd, pAligned, kSectorSize, off_t(sector * kSectorSize));
    } while (w < 0 && errno == EINTR);
    if (w < 0)
        return -1;
    // A short write reports 0 and leaves the position unchanged.
    if (w < kSectorSize)
        return 0;
    iPosition += n;
    return n;
}
