#ifndef RAWDRIVEDEVICE_H
#define RAWDRIVEDEVICE_H

#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

class RawDeviceBackend;

// State of a raw device and so of its hardware interface.
enum DeviceState {
    DeviceNotOpened = 0,  // the device could not be opened
    DeviceClosed = 1,     // opened, but no chip answered, or closed since
    DeviceOpen = 2,       // a chip answered the probe
    DeviceFailed = 3      // a seek, read or write failed during a command
};

// Raw access to one physical drive, named by its device number.
//
// Device number n is the Linux whole disk /dev/sda, /dev/sdb ... /dev/sdz,
// /dev/sdaa ...; when QUENVAR_DEVICE_DIR is set it is
// "<QUENVAR_DEVICE_DIR>/PhysicalDrive<n>" instead. No handle is kept between
// command sequences: Reopen opens it for a sequence, CloseFile closes it.
// Sequences of several threads may overlap, so the handle is shared: it is
// opened by the first Reopen and closed by the matching last CloseFile.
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

private:
    bool IsUsable() const;

    QString FileName;
    QMutex HandleMutex;
    std::unique_ptr<RawDeviceBackend> pFile;
    int iHandleUsers = 0;
    std::atomic<int> iDriveNumber{-1};
    std::atomic<int> eState{DeviceNotOpened};
};

#endif
