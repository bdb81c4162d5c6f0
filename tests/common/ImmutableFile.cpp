/*
 * Sets or clears the Linux immutable attribute through the FS_IOC_GETFLAGS and FS_IOC_SETFLAGS
 * ioctls, and remembers whether it is set so that the destructor clears it.
 */
#include "ImmutableFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

ImmutableFile::~ImmutableFile()
{
    if (bSet)
        Set(false);
}

bool ImmutableFile::Make(const QString& rFile)
{
    File = rFile;
    return Set(true);
}

bool ImmutableFile::Set(bool bOn)
{
    const int fd = ::open(QFile::encodeName(File).constData(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    // Read, then modify, then write, so the file's other attribute flags are kept.
    bool bDone = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (bDone) {
        flags = bOn ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        bDone = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (!bDone)
        ErrorText = QString::fromLocal8Bit(std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
    // True only after a successful set; a failed set leaves nothing for the destructor to undo.
    bSet = bDone && bOn;
    return bDone;
}
