#include "OxPidFile.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct flock WholeFileLock(short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

} // namespace

OxPidFile::~OxPidFile()
{
    Release();
}

OxPidFile::AcquireResult OxPidFile::Acquire(const QString& rPath, QString& rError, pid_t* pHolder)
{
    Release();
    // A stopping instance removes the file while it still holds the lock,
    // then lets the lock go: a file opened before the removal and locked
    // after it is no longer the one at the path, and is opened again.
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        bool bReplaced = false;
        const AcquireResult result = AcquireOnce(rPath, rError, pHolder, bReplaced);
        if (!bReplaced)
            return result;
    }
    rError = rPath + QStringLiteral(" keeps being replaced by another process.");
    return Failed;
}

OxPidFile::AcquireResult OxPidFile::AcquireOnce(const QString& rPath, QString& rError, pid_t* pHolder,
                                                bool& rReplaced)
{
    const QByteArray path = QFile::encodeName(rPath);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == ELOOP) {
            rError = rPath + QStringLiteral(" is a symbolic link; the PID file is never written through a link.");
            return SymbolicLink;
        }
        rError = rPath + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return Failed;
    }
    struct flock lock = WholeFileLock(F_WRLCK);
    if (::fcntl(fd, F_SETLK, &lock) != 0) {
        ::close(fd);
        const pid_t holder = FindHolder(rPath);
        if (pHolder)
            *pHolder = holder;
        rError = rPath + QStringLiteral(" is held by process %1").arg(holder);
        return HeldByOther;
    }
    struct stat locked = {};
    struct stat atPath = {};
    if (::fstat(fd, &locked) != 0 || ::lstat(path.constData(), &atPath) != 0 || locked.st_dev != atPath.st_dev
        || locked.st_ino != atPath.st_ino) {
        ::close(fd);
        rReplaced = true;
        return Failed;
    }
    const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size()) {
        rError = rPath + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return Failed;
    }
    Path = rPath;
    iFd = fd;
    return Acquired;
}

void OxPidFile::Release()
{
    if (iFd < 0)
        return;
    // Removed while the lock is still held: an instance that locks the
    // file after this sees that it is no longer at the path (Acquire).
    ::unlink(QFile::encodeName(Path).constData());
    ::close(iFd);
    iFd = -1;
    Path.clear();
}

pid_t OxPidFile::FindHolder(const QString& rPath)
{
    const int fd = ::open(QFile::encodeName(rPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct flock lock = WholeFileLock(F_WRLCK);
    pid_t holder = 0;
    if (::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK)
        holder = lock.l_pid;
    ::close(fd);
    return holder;
}
