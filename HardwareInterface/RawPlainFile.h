#ifndef RAWPLAINFILE_H
#define RAWPLAINFILE_H

#include "RawDeviceBackend.h"

// Any file that is neither a block device nor a simulated box: a disk
// without a chip, read and written as it stands.
class RawPlainFile : public RawDeviceBackend
{
public:
    static std::unique_ptr<RawDeviceBackend> Open(const QString& rPath, QString& rError);
    ~RawPlainFile() override;

    qint64 Seek(qint64 offset) override;
    int Read(void* pBuffer, int length) override;
    int Write(const void* pBuffer, int length) override;
    RawDeviceIdentity Identity() const override { return DiskIdentity; }

private:
    RawPlainFile(int fd, const RawDeviceIdentity& rIdentity) : iFd(fd), DiskIdentity(rIdentity) {}
    int iFd;
    RawDeviceIdentity DiskIdentity;
};

#endif
