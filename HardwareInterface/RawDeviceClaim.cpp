#include "RawDeviceClaim.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SimBoxFile.h"

namespace {

struct Hold
{
    int iFd = -1;
    int iNumbers = 0;
};

// Every claim of the process, and what each device number holds.
struct Claims
{
    QMutex Mutex;
    QHash<QString, Hold> ByKey;
    QHash<int, QString> KeyOfNumber;
};

std::atomic<bool> bClaiming{false};

Claims& TheClaims()
{
    static Claims claims;
    return claims;
}

// Lets go of one number's share of the claim; the caller holds the mutex.
void Unshare(Claims& rClaims, const QString& rKey)
{
    const auto it = rClaims.ByKey.find(rKey);
    if (it == rClaims.ByKey.end())
        return;
    if (--it->iNumbers > 0)
        return;
    ::close(it->iFd);
    rClaims.ByKey.erase(it);
}

int OpenForLock(const QByteArray& rName, int iFlags)
{
    int fd;
    do {
        fd = ::open(rName.constData(), iFlags | O_CLOEXEC | O_NOCTTY, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Takes the write lock on the whole file without waiting; errno tells why
// when it fails.
bool LockWhole(int fd)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    int rc;
    do {
        rc = ::fcntl(fd, F_OFD_SETLK, &lock);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

void RawDeviceClaim::SetEnabled(bool bEnabled)
{
    bClaiming.store(bEnabled);
}

bool RawDeviceClaim::IsEnabled()
{
    return bClaiming.load();
}

RawDeviceClaim::Result RawDeviceClaim::Claim(int n, const QString& rPath, QString& rWhy)
{
    if (!IsEnabled())
        return Claimed;
    // Opened for writing: the write lock needs it, and a disk the daemon
    // cannot write to is one it cannot drive either (its own open says why).
    int fd = OpenForLock(QFile::encodeName(rPath), O_RDWR);
    if (fd < 0)
        return NothingThere;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return NothingThere;
    }
    QString key;
    QString shown = rPath;
    QString owner;
    if (S_ISREG(st.st_mode) && SimBoxFile::IsBoxFile(rPath)) {
        ::close(fd);
        fd = -1;
        shown = QFileInfo(rPath).canonicalFilePath();
        if (shown.isEmpty())
            return NothingThere;
        key = QStringLiteral("box ") + shown;
        owner = shown + QStringLiteral(".owner");
    } else {
        key = QStringLiteral("node %1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
    }

    Claims& rClaims = TheClaims();
    QMutexLocker guard(&rClaims.Mutex);
    const QString previous = rClaims.KeyOfNumber.value(n);
    Result result = Claimed;
    if (previous == key) {
        if (fd >= 0)
            ::close(fd);
        return Claimed;
    }
    const auto it = rClaims.ByKey.find(key);
    if (it != rClaims.ByKey.end()) {
        ++it->iNumbers;
        if (fd >= 0)
            ::close(fd);
    } else {
        if (!owner.isEmpty())
            fd = OpenForLock(QFile::encodeName(owner), O_RDWR | O_CREAT);
        if (fd < 0) {
            rWhy = QStringLiteral("lock %1: %2").arg(owner, qt_error_string(errno));
            result = Unclaimable;
        } else if (!LockWhole(fd)) {
            const int error = errno;
            ::close(fd);
            if (error == EAGAIN || error == EACCES) {
                rWhy = QStringLiteral("lock %1: held by another process").arg(shown);
                result = HeldElsewhere;
            } else {
                rWhy = QStringLiteral("lock %1: %2").arg(shown, qt_error_string(error));
                result = Unclaimable;
            }
        } else {
            rClaims.ByKey.insert(key, Hold{fd, 1});
        }
    }
    // The number no longer leads to what it held.
    if (!previous.isEmpty())
        Unshare(rClaims, previous);
    if (result == Claimed)
        rClaims.KeyOfNumber.insert(n, key);
    else
        rClaims.KeyOfNumber.remove(n);
    return result;
}

void RawDeviceClaim::Release(int n)
{
    Claims& rClaims = TheClaims();
    QMutexLocker guard(&rClaims.Mutex);
    const auto it = rClaims.KeyOfNumber.find(n);
    if (it == rClaims.KeyOfNumber.end())
        return;
    const QString key = *it;
    rClaims.KeyOfNumber.erase(it);
    Unshare(rClaims, key);
}
