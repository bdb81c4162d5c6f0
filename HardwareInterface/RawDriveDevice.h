#ifndef RAWDRIVEDEVICE_H
#define RAWDRIVEDEVICE_H

#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

#include "RawDeviceIdentity.h"

class RawDeviceBackend;

// State of a raw device and so of its hardware interface.
enum DeviceState {
    DeviceNotOpened = 0,  // the device could not be opened
    DeviceClosed = 1,     // opened, but no chip answered, or closed since
    DeviceOpen = 2,       // a chip answered the probe
    DeviceFailed = 3      // a seek, read or write failed during a command, or the path now leads elsewhere
};

// Raw access to one physical drive, named by its device number.
//
// Device number n is the Linux whole disk /dev/sda, /dev/sdb ... /dev/sdz,
// /dev/sdaa ...; when QUENVAR_DEVICE_DIR is set it is
// "<QUENVAR_DEVICE_DIR>/PhysicalDrive<n>" instead. No handle is kept between
// command sequences: Reopen opens it for a sequence, CloseFile closes it.
// Sequences of several threads may overlap, so the handle is shared: it is
// opened by the first Reopen and closed by the matching last CloseFile.
//
// Open keeps the identity of the disk it found (device number and size of a
// block device, device and inode of a file). A later Reopen whose path leads
// to another disk is refused before anything is read or written there, and
// the device fails: a name the kernel handed on to another disk must never
// receive the chip's command sectors.
//
// Every failure leaves its reason behind (GetLastError), in the words of the
// system call that failed: "open /dev/sdc: Permission denied".
//
// In a process that claims its disks (RawDeviceClaim), Open claims the disk
// before anything reaches it, and one that another process holds is not
// opened at all.
class RawDriveDevice
{
public:
    static constexpr quint32 kHighestDeviceNumber = 676;

    RawDriveDevice();
    virtual ~RawDriveDevice();
    RawDriveDevice(const RawDriveDevice&) = delete;
    RawDriveDevice& operator=(const RawDriveDevice&) = delete;

    virtual bool Open(int n);
    virtual void Close();
    virtual bool Reopen();
    virtual void CloseFile();
    virtual qint64 Seek(qint64 offset);
    virtual int Read(void* pBuffer, int length);
    virtual int Write(const void* pBuffer, int length);
    virtual QString GetDeviceName(quint32 n);

    int GetDriveNumber() const { return iDriveNumber.load(); }
    void SetDriveNumber(int n) { iDriveNumber.store(n); }
    DeviceState GetState() const { return static_cast<DeviceState>(eState.load()); }
    void SetState(DeviceState state) { eState.store(state); }

    // Why the device last failed; empty when nothing failed since Open.
    QString GetLastError() const;
    void SetLastError(const QString& rText);
    // True while a command sequence holds the handle.
    bool IsHandleOpen() const;
    // The path Open named the device by.
    QString GetPath() const;
    // Whether the last Open found the disk claimed by another process.
    bool IsHeldElsewhere() const;
    // Lets the claim of this device number go: no chip answered there.
    void ReleaseClaim();

private:
    bool IsUsable() const;
    // One read or write on the handle; a failure leaves its reason.
    int Transfer(const char* pWhat, int length, const std::function<int(RawDeviceBackend&)>& rMove);

    mutable QMutex HandleMutex;                // guards every field below it
    QString FileName;
    std::unique_ptr<RawDeviceBackend> pFile;
    int iHandleUsers = 0;
    bool bIdentityKnown = false;
    RawDeviceIdentity Identity;
    QString LastError;
    bool bHeldElsewhere = false;

    std::atomic<int> iDriveNumber{-1};
    std::atomic<int> eState{DeviceNotOpened};
};

#endif
