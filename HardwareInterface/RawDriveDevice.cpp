/*
 * Opens a numbered physical drive by path, claims it, records the identity of the disk it finds,
 * and then shares one backend handle among overlapping command sequences through a use count kept
 * under HandleMutex. Open resets the path, identity and error, claims the disk, calls Reopen once
 * to learn the identity, and then calls CloseFile so that no handle stays open. Each later
 * sequence pairs Reopen with CloseFile. Seek, Read and Write use the handle only while the drive
 * number is set and the state is DeviceOpen, and every failure leaves its text in LastError.
 */
#include "RawDriveDevice.h"

#include <QDir>
#include <QMutexLocker>

#include <cerrno>

#include "RawDeviceBackend.h"
#include "RawDeviceClaim.h"

RawDriveDevice::RawDriveDevice() = default;

// Drops the handle even while sequences still count on it; no claim is released here.
RawDriveDevice::~RawDriveDevice()
{
    QMutexLocker lock(&HandleMutex);
    pFile.reset();
    iHandleUsers = 0;
}

// Without QUENVAR_DEVICE_DIR the number is written in base 26 with the letters a..z as digits and
// no zero. Worked examples: 0 gives sda, 25 gives sdz, 26 gives v 27, then 'a' with v 1, then 'a'
// again, so sdaa. The highest number, 676, gives sdza.
QString RawDriveDevice::GetDeviceName(quint32 n)
{
    // An empty name is returned above the highest number, and Open goes on with that empty path.
    if (n > kHighestDeviceNumber)
        return QString();
    const QString dir = qEnvironmentVariable("QUENVAR_DEVICE_DIR");
    if (!dir.isEmpty())
        return QDir(dir).filePath(QStringLiteral("PhysicalDrive%1").arg(n));
    // Whole-disk names: a..z, then aa..az, ba.. (letters as digits without a zero).
    QString letters;
    quint32 v = n + 1;
    while (v > 0) {
        --v;
        letters.prepend(QLatin1Char(char('a' + v % 26)));
        v /= 26;
    }
    return QStringLiteral("/dev/sd") + letters;
}

bool RawDriveDevice::Open(int n)
{
    // Close runs first so that no handle or use count from an earlier open survives into this one.
    Close();
    SetDriveNumber(n);
    // A negative number gives an empty path, which skips the claim below.
    const QString path = n < 0 ? QString() : GetDeviceName(quint32(n));
    {
        QMutexLocker lock(&HandleMutex);
        FileName = path;
        // What this open finds is the disk the device stands for from now on.
        bIdentityKnown = false;
        Identity = RawDeviceIdentity();
        LastError.clear();
        bHeldElsewhere = false;
    }
    // Reopen turns only DeviceOpen into DeviceFailed, so a failed first open leaves the state at
    // DeviceNotOpened.
    SetState(DeviceNotOpened);
    // Before anything reaches the disk: another daemon may drive its chip.
    if (n >= 0 && !path.isEmpty()) {
        QString why;
        // Any result other than the two refusals lets the open go on.
        const RawDeviceClaim::Result claim = RawDeviceClaim::Claim(n, path, why);
        if (claim == RawDeviceClaim::HeldElsewhere || claim == RawDeviceClaim::Unclaimable) {
            QMutexLocker lock(&HandleMutex);
            LastError = why;
            bHeldElsewhere = claim == RawDeviceClaim::HeldElsewhere;
            return false;
        }
    }
    if (!Reopen())
        return false;
    // The state is set only after the identity is known. CloseFile then brings the count from 1
    // back to 0 and drops the handle until a sequence asks for it again.
    SetState(DeviceOpen);
    CloseFile();
    return true;
}

// The handle is released regardless of how many sequences hold it, and their count is forgotten.
void RawDriveDevice::Close()
{
    {
        QMutexLocker lock(&HandleMutex);
        pFile.reset();
        iHandleUsers = 0;
    }
    SetState(DeviceClosed);
}

bool RawDriveDevice::Reopen()
{
    QMutexLocker lock(&HandleMutex);
    // An already open handle is shared, and each extra Reopen must be matched by one CloseFile.
    if (pFile) {
        ++iHandleUsers;
        return true;
    }
    QString error;
    std::unique_ptr<RawDeviceBackend> file = RawDeviceBackend::OpenPath(FileName, error);
    if (!file) {
        LastError = error;
        // A disk that was open and can no longer be opened is lost; the
        // sequence that wanted it must not go on, and neither may others.
        int open = DeviceOpen;
        // The exchange fails only a device that is DeviceOpen, so a state that is already failed
        // or closed keeps its value.
        eState.compare_exchange_strong(open, DeviceFailed);
        return false;
    }
    const RawDeviceIdentity found = file->Identity();
    // Only the first successful Reopen after Open sets the identity; every later one is compared
    // against it.
    if (!bIdentityKnown) {
        Identity = found;
        bIdentityKnown = true;
    } else if (found != Identity) {
        // Closed again at once: nothing has been read or written there.
        file.reset();
        LastError = QStringLiteral("%1 now leads to another disk (%2, was %3); nothing was read or written there")
                        .arg(FileName, found.Describe(), Identity.Describe());
        SetState(DeviceFailed);
        return false;
    }
    pFile = std::move(file);
    iHandleUsers = 1;
    return true;
}

// Extra calls at a count of zero leave it at zero, and the handle closes only when the last user
// leaves.
void RawDriveDevice::CloseFile()
{
    QMutexLocker lock(&HandleMutex);
    if (iHandleUsers > 0)
        --iHandleUsers;
    if (iHandleUsers == 0)
        pFile.reset();
}

bool RawDriveDevice::IsUsable() const
{
    // This is called with HandleMutex held and reads only the two atomics.
    return GetDriveNumber() >= 0 && GetState() == DeviceOpen;
}

qint64 RawDriveDevice::Seek(qint64 offset)
{
    QMutexLocker lock(&HandleMutex);
    if (!IsUsable())
        return -1;
    if (!pFile) {
        LastError = QStringLiteral("seek %1: the device is not open").arg(FileName);
        return -1;
    }
    // errno is cleared so that the message quotes the error of this call and not an older one.
    errno = 0;
    const qint64 result = pFile->Seek(offset);
    if (result < 0)
        LastError = QStringLiteral("seek %1 to byte %2: %3").arg(FileName).arg(offset).arg(qt_error_string(errno));
    return result;
}

// Both the backend call and the recording of its error run under HandleMutex, so no other thread's
// transfer can change errno or the handle in between. A short count above zero leaves no error
// text.
int RawDriveDevice::Transfer(const char* pWhat, int length, const std::function<int(RawDeviceBackend&)>& rMove)
{
    QMutexLocker lock(&HandleMutex);
    if (!IsUsable())
        return -1;
    if (!pFile) {
        LastError = QStringLiteral("%1 %2: the device is not open").arg(QLatin1String(pWhat), FileName);
        return -1;
    }
    errno = 0;
    const int n = rMove(*pFile);
    if (n < 0)
        LastError = QStringLiteral("%1 %2: %3").arg(QLatin1String(pWhat), FileName, qt_error_string(errno));
    else if (n == 0 && length > 0)
        LastError = QStringLiteral("%1 %2: nothing transferred (end of the device)").arg(QLatin1String(pWhat), FileName);
    return n;
}

int RawDriveDevice::Read(void* pBuffer, int length)
{
    // The lambda captures by reference, which holds because Transfer calls it before returning.
    return Transfer("read", length, [&](RawDeviceBackend& rFile) { return rFile.Read(pBuffer, length); });
}

int RawDriveDevice::Write(const void* pBuffer, int length)
{
    return Transfer("write", length, [&](RawDeviceBackend& rFile) { return rFile.Write(pBuffer, length); });
}

QString RawDriveDevice::GetLastError() const
{
    QMutexLocker lock(&HandleMutex);
    return LastError;
}

void RawDriveDevice::SetLastError(const QString& rText)
{
    QMutexLocker lock(&HandleMutex);
    LastError = rText;
}

bool RawDriveDevice::IsHandleOpen() const
{
    QMutexLocker lock(&HandleMutex);
    return pFile != nullptr;
}

// This is skipped while the drive number is still unset (negative).
void RawDriveDevice::ReleaseClaim()
{
    if (GetDriveNumber() >= 0)
        RawDeviceClaim::Release(GetDriveNumber());
}

bool RawDriveDevice::IsHeldElsewhere() const
{
    QMutexLocker lock(&HandleMutex);
    return bHeldElsewhere;
}

QString RawDriveDevice::GetPath() const
{
    QMutexLocker lock(&HandleMutex);
    return FileName;
}
