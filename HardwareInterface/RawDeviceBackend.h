#ifndef RAWDEVICEBACKEND_H
#define RAWDEVICEBACKEND_H

#include <QString>

#include <memory>

// One opened raw disk: what a path leads to. Seek positions absolutely from
// the start of the disk; Read and Write return the bytes moved, 0 at the end
// of the disk, or -1 on an I/O error.
class RawDeviceBackend
{
public:
    virtual ~RawDeviceBackend();
    virtual qint64 Seek(qint64 offset) = 0;
    virtual int Read(void* pBuffer, int length) = 0;
    virtual int Write(const void* pBuffer, int length) = 0;

    // Opens the path for reading and writing: a block device for real, a
    // simulated-box file through the in-process chip simulator, and any
    // other file as a plain disk without a chip. Null when it cannot be
    // opened.
    static std::unique_ptr<RawDeviceBackend> OpenPath(const QString& rPath);
};

#endif
