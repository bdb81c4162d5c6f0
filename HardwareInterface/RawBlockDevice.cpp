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

std::unique_ptr<RawDeviceBackend> RawBlockDevice::Open(const QString& rPath, bool bDirect)
{
    const int flags = O_RDWR | O_CLOEXEC | (bDirect ? O_DIRECT : 0);
    const int fd = ::open(QFile::encodeName(rPath).constData(), flags);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode)) {
        // The chip's protocol is written for 512-byte logical sectors.
        int logical = 0;
        if (::ioctl(fd, BLKSSZGET, &logical) != 0 || logical != kSectorSize) {
            ::close(fd);
            return nullptr;
        }
    }
    std::unique_ptr<RawBlockDevice> device(new RawBlockDevice(fd));
    if (!device->m_pAligned)
        return nullptr;
    return device;
}

RawBlockDevice::RawBlockDevice(int fd) : m_fd(fd)
{
    void* p = nullptr;
    if (::posix_memalign(&p, kAlignment, kSectorSize) == 0)
        m_pAligned = static_cast<unsigned char*>(p);
}

RawBlockDevice::~RawBlockDevice()
{
    std::free(m_pAligned);
    ::close(m_fd);
}

qint64 RawBlockDevice::Seek(qint64 offset)
{
    if (offset < 0)
        return -1;
    // Let the system refuse positions it cannot reach.
    if (::lseek(m_fd, off_t((offset / kSectorSize) * kSectorSize), SEEK_SET) < 0)
        return -1;
    m_Anchor = offset;
    m_Position = offset;
    return offset;
}

int RawBlockDevice::LoadSector(qint64 sector)
{
    ssize_t n;
    do {
        n = ::pread(m_fd, m_pAligned, kSectorSize, off_t(sector * kSectorSize));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return -1;
    if (n < kSectorSize)
        return 0;   // end of the device
    return kSectorSize;
}

int RawBlockDevice::Read(void* pBuffer, int length)
{
    const qint64 within = m_Position - m_Anchor;
    if (length <= 0 || within < 0 || within >= kSectorSize)
        return 0;
    const int n = int(qMin<qint64>(length, kSectorSize - within));
    const int loaded = LoadSector(m_Anchor / kSectorSize);
    if (loaded <= 0)
        return loaded;
    std::memcpy(pBuffer, m_pAligned + within, size_t(n));
    m_Position += n;
    return n;
}

int RawBlockDevice::Write(const void* pBuffer, int length)
{
    const qint64 within = m_Position - m_Anchor;
    if (length <= 0 || within < 0 || within >= kSectorSize)
        return 0;
    const int n = int(qMin<qint64>(length, kSectorSize - within));
    const qint64 sector = m_Anchor / kSectorSize;
    if (n != kSectorSize) {
        const int loaded = LoadSector(sector);
        if (loaded <= 0)
            return loaded;
    }
    std::memcpy(m_pAligned + within, pBuffer, size_t(n));
    ssize_t w;
    do {
        w = ::pwrite(m_fd, m_pAligned, kSectorSize, off_t(sector * kSectorSize));
    } while (w < 0 && errno == EINTR);
    if (w < 0)
        return -1;
    if (w < kSectorSize)
        return 0;
    m_Position += n;
    return n;
}
