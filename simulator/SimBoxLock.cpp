/*
 * Takes an exclusive flock on "<box>.lock" in the constructor and drops it in the destructor, so
 * the lock lasts exactly as long as the object; if any step fails, the object holds no lock.
 */
#include "SimBoxLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SimBoxLock::SimBoxLock(const QString& rCanonicalBoxPath)
{
    const QByteArray lockPath = QFile::encodeName(rCanonicalBoxPath + QStringLiteral(".lock"));
    int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A lock file that cannot be created or written is still opened read-only, because flock needs
    // only a descriptor.
    if (fd < 0)
        fd = ::open(lockPath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    int rc;
    do {
        // The wait is retried whenever a signal interrupts it.
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return;
    }
    iFd = fd;
}

SimBoxLock::~SimBoxLock()
{
    if (iFd >= 0) {
        ::flock(iFd, LOCK_UN);
        ::close(iFd);
    }
}
