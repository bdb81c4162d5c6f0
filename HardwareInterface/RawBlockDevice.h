#ifndef RAWBLOCKDEVICE_H
#define RAWBLOCKDEVICE_H

#include "RawDeviceBackend.h"

// A real disk, opened with O_DIRECT and moved in whole 512-byte logical
// sectors through an aligned buffer.
//
// The chip's command-sector offsets are byte offsets that are not sector
// aligned (0x241FF is the last byte of sector 288). On a block device the
// command travels in the whole sector that contains the byte offset given
// to Seek: byte k after that offset is byte k of sector offset / 512.
// Transfers that do not cover a whole sector read it first and write it
// back whole.
class RawBlockDevice : public RawDeviceBackend
{
public:
    static constexpr int kSectorSize = 512;

    // bDirect false serves files where O_DIRECT is not available. A disk
    // whose logical sectors are not 512 bytes is refused. Null when the path
    // cannot be used, with the reason in *pError.
    static std::unique_ptr<RawDeviceBackend> Open(const QString& rPath, bool bDirect = true,
                                                  QString* pError = nullptr);
    ~RawBlockDevice() override;

    qint64 Seek(qint64 offset) override;
    int Read(void* pBuffer, int length) override;
    int Write(const void* pBuffer, int length) override;
    RawDeviceIdentity Identity() const override { return DiskIdentity; }

private:
    RawBlockDevice(int fd, const RawDeviceIdentity& rIdentity);
    int LoadSector(qint64 sector);

    int iFd;
    RawDeviceIdentity DiskIdentity;
    unsigned char* pAligned = nullptr;
    qint64 iAnchor = 0;    // byte offset of the last Seek
    qint64 iPosition = 0;  // current position, in the same terms
};

#endif
