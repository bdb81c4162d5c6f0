#ifndef RAWDEVICEBACKEND_H
#define RAWDEVICEBACKEND_H

#include <QString>

#include <memory>

#include "RawDeviceIdentity.h"

// One opened raw disk: what a path leads to. Seek positions absolutely from
// the start of the disk; Read and Write return the bytes moved, 0 at the end
// of the disk, or -1 on an I/O error with errno telling why.
class RawDeviceBackend
{
public:
    virtual ~RawDeviceBackend();
    virtual qint64 Seek(qint64 offset) = 0;
    virtual int Read(void* pBuffer, int length) = 0;
    virtual int Write(const void* pBuffer, int length) = 0;
    // The disk this handle reaches, taken when it was opened.
    virtual RawDeviceIdentity Identity() const = 0;

    // Opens the path for reading and writing: a block device for real, a
    // simulated-box file through the in-process chip simulator, and any
    // other file as a plain disk without a chip. Null when it cannot be
    // opened, with the reason in rError ("open /dev/sdc: Permission denied").
    static std::unique_ptr<RawDeviceBackend> OpenPath(const QString& rPath, QString& rError);

protected:
    // "open PATH: " followed by the text of errno.
    static QString OpenError(const QString& rPath, int error);
};

#endif
