#include "RawDeviceBackend.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RawBlockDevice.h"
#include "RawPlainFile.h"
#include "RawSimulatedBox.h"
#include "SimBoxFile.h"

RawDeviceBackend::~RawDeviceBackend() = default;

std::unique_ptr<RawDeviceBackend> RawDeviceBackend::OpenPath(const QString& rPath)
{
    if (rPath.isEmpty())
        return nullptr;
    const QByteArray name = QFile::encodeName(rPath);
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return nullptr;
    if (S_ISBLK(st.st_mode))
        return RawBlockDevice::Open(rPath);
    if (S_ISREG(st.st_mode) && SimBoxFile::IsBoxFile(rPath))
        return RawSimulatedBox::Open(rPath);
    return RawPlainFile::Open(rPath);
}
