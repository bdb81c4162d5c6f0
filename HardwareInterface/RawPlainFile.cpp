#include "RawPlainFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

std::unique_ptr<RawDeviceBackend> RawPlainFile::Open(const QString& rPath)
{
    const int fd = ::open(QFile::encodeName(rPath).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<RawDeviceBackend>(new RawPlainFile(fd));
}

RawPlainFile::~RawPlainFile()
{
    ::close(m_fd);
}

qint64 RawPlainFile::Seek(qint64 offset)
{
    return qint64(::lseek(m_fd, off_t(offset), SEEK_SET));
}

int RawPlainFile::Read(void* pBuffer, int length)
{
    ssize_t n;
    do {
        n = ::read(m_fd, pBuffer, size_t(length));
    } while (n < 0 && errno == EINTR);
    return int(n);
}

int RawPlainFile::Write(const void* pBuffer, int length)
{
    ssize_t n;
    do {
        n = ::write(m_fd, pBuffer, size_t(length));
    } while (n < 0 && errno == EINTR);
    return int(n);
}
