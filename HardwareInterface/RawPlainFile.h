#ifndef RAWPLAINFILE_H
#define RAWPLAINFILE_H

#include "RawDeviceBackend.h"

// Any file that is neither a block device nor a simulated box: a disk
// without a chip, read and written as it stands.
class RawPlainFile : public RawDeviceBackend
{
public:
    static std::unique_ptr<RawDeviceBackend> Open(const QString& rPath);
    ~RawPlainFile() override;

    qint64 Seek(qint64 offset) override;
    int Read(void* pBuffer, int length) override;
    int Write(const void* pBuffer, int length) override;

private:
    explicit RawPlainFile(int fd) : m_fd(fd) {}
    int m_fd;
};

#endif
