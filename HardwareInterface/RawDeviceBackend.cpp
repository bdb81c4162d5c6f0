/*
 * Chooses the backend for a path by what stat reports: a block device opens with O_DIRECT, a
 * regular file that SimBoxFile recognises goes to the simulator, and anything else opens as a
 * plain file. An empty path or a failed stat returns null with the reason in rError.
 */
#include "RawDeviceBackend.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RawBlockDevice.h"
#include "RawPlainFile.h"
#include "RawSimulatedBox.h"
#include "SimBoxFile.h"

RawDeviceBackend::~RawDeviceBackend() = default;

QString RawDeviceBackend::OpenError(const QString& rPath, int error)
{
    return QStringLiteral("open %1: %2").arg(rPath, qt_error_string(error));
}

std::unique_ptr<RawDeviceBackend> RawDeviceBackend::OpenPath(const QString& rPath, QString& rError)
{
    if (rPath.isEmpty()) {
        rError = QStringLiteral("open: no device path for this device number");
        return nullptr;
    }
    const QByteArray name = QFile::encodeName(rPath);
    struct stat st;
    if (::stat(name.constData(), &st) != 0) {
        rError = OpenError(rPath, errno);
        return nullptr;
    }
    if (S_ISBLK(st.st_mode))
        return RawBlockDevice::Open(rPath, true, &rError);
    // The box check comes before the plain-file fallback, which would otherwise take every regular
    // file.
    if (S_ISREG(st.st_mode) && SimBoxFile::IsBoxFile(rPath))
        return RawSimulatedBox::Open(rPath, rError);
    return RawPlainFile::Open(rPath, rError);
}
