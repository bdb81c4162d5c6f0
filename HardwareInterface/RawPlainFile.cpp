/*
 * Opens a path for reading and writing, takes the file's device, inode and size from fstat as its
 * identity, and owns the descriptor until destruction. Seek, read and write pass straight to the
 * system calls, and reads and writes interrupted by a signal are retried.
 */
#include "RawPlainFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<RawDeviceBackend> RawPlainFile::Open(const QString& rPath, QString& rError)
{
    // O_CLOEXEC keeps the descriptor out of any program this process executes.
    const int fd = ::open(QFile::encodeName(rPath).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        rError = OpenError(rPath, errno);
        return nullptr;
    }
    struct stat st;
    // If fstat fails the descriptor is closed before returning, so a failed open holds nothing.
    if (::fstat(fd, &st) != 0) {
        rError = OpenError(rPath, errno);
        ::close(fd);
        return nullptr;
    }
    const RawDeviceIdentity identity =
        RawDeviceIdentity::ForPlainFile(quint64(st.st_dev), quint64(st.st_ino), quint64(st.st_size));
    return std::unique_ptr<RawDeviceBackend>(new RawPlainFile(fd, identity));
}

RawPlainFile::~RawPlainFile()
{
    ::close(iFd);
}

qint64 RawPlainFile::Seek(qint64 offset)
{
    return qint64(::lseek(iFd, off_t(offset), SEEK_SET));
}

int RawPlainFile::Read(void* pBuffer, int length)
{
    // The result is -1 with errno set, or a byte count that may be shorter than length.
    ssize_t n;
    do {
        n = ::read(iFd, pBuffer, size_t(length));
    } while (n < 0 && errno == EINTR);
    return int(n);
}

int RawPlainFile::Write(const void* pBuffer, int length)
{
    ssize_t n;
    do {
        n = ::write(iFd, pBuffer, size_t(length));
    } while (n < 0 && errno == EINTR);
    return int(n);
}
