#include "RawDriveDevice.h"

#include <QDir>
#include <QMutexLocker>

#include "RawDeviceBackend.h"

RawDriveDevice::RawDriveDevice() = default;

RawDriveDevice::~RawDriveDevice()
{
    QMutexLocker lock(&HandleMutex);
    pFile.reset();
    iHandleUsers = 0;
}

QString RawDriveDevice::GetDeviceName(quint32 n)
{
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
    Close();
    SetDriveNumber(n);
    FileName = n < 0 ? QString() : GetDeviceName(quint32(n));
    SetState(DeviceNotOpened);
    if (!Reopen())
        return false;
    SetState(DeviceOpen);
    CloseFile();
    return true;
}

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
    if (pFile) {
        ++iHandleUsers;
        return true;
    }
    pFile = RawDeviceBackend::OpenPath(FileName);
    if (!pFile)
        return false;
    iHandleUsers = 1;
    return true;
}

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
    return GetDriveNumber() >= 0 && GetState() == DeviceOpen;
}

qint64 RawDriveDevice::Seek(qint64 offset)
{
    QMutexLocker lock(&HandleMutex);
    if (!IsUsable() || !pFile)
        return -1;
    return pFile->Seek(offset);
}

int RawDriveDevice::Read(void* pBuffer, int length)
{
    QMutexLocker lock(&HandleMutex);
    if (!IsUsable() || !pFile)
        return -1;
    return pFile->Read(pBuffer, length);
}

int RawDriveDevice::Write(const void* pBuffer, int length)
{
    QMutexLocker lock(&HandleMutex);
    if (!IsUsable() || !pFile)
        return -1;
    return pFile->Write(pBuffer, length);
}
