#ifndef HARDWAREINTERFACE_H
#define HARDWAREINTERFACE_H

#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

#include "CmdSector.h"
#include "RawDriveDevice.h"

// One storage-processor chip, that is one box, reached through one raw
// drive. The chip takes a 512-byte sector written at a fixed place of the
// drive as a command and answers in the sector read back from there.
//
// Every exchange with the chip holds the object's command mutex, so the one
// sector buffer and the device position are never shared by two threads:
// a memory transfer holds it for all its pieces, every other command for
// its own exchanges.
class HardwareInterface
{
public:
    // Byte offsets of the command sector that Open probes.
    static constexpr qint64 kProbeLocation = 0x241FF;
    static constexpr qint64 kHighProbeLocation = 0x1FFFFFFFFFFFFFF;
    static constexpr qint64 kSecondHighProbeLocation = 0x1FFFFFFDFF;

    HardwareInterface();
    virtual ~HardwareInterface();
    HardwareInterface(const HardwareInterface&) = delete;
    HardwareInterface& operator=(const HardwareInterface&) = delete;

    virtual bool Open(int driveNumber, bool useHighLBA);
    virtual void Close();
    virtual bool ReopenDevice();
    virtual void CloseDeviceHandle();
    virtual int GetDriveNumber();
    virtual void SetDriveNumber(int driveNumber);
    virtual bool IsLocked();
    virtual DeviceState GetState();
    virtual void SetState(DeviceState state);
    virtual bool IsDuplicate();
    virtual void SetDuplicate(bool bDuplicate);
    virtual bool ResetChip();
    virtual bool SetUpEnvironmentMonitor();
    virtual bool StubOperation();
    virtual int ReadMemory(char* pBuffer, quint32 length, int address, MemoryArea area);
    virtual int WriteMemory(const char* pBuffer, quint32 length, int address, MemoryArea area);
    virtual qint64 GetSeekLocation();
    virtual void SetSeekLocation(qint64 location);
    virtual bool ApplyMapTable();
    virtual bool MountDrive(quint32 driveId);

    bool ProbeSeekLocation(qint64 location);
    bool SeekDefault();
    bool WriteCmdSector(const CmdSector& rSector);
    bool ReadCmdSector(CmdSector& rSector);
    void MarkFailed();

    // The negated sum of the big-endian 32-bit words; 0 when the length is
    // not a multiple of 4.
    static quint32 ComputeChecksum(const void* pData, quint32 length);

protected:
    // Holds the command mutex for its lifetime.
    class CommandLock
    {
    public:
        explicit CommandLock(HardwareInterface& rOwner);
        ~CommandLock();
        CommandLock(const CommandLock&) = delete;
        CommandLock& operator=(const CommandLock&) = delete;

    private:
        HardwareInterface& Owner;
    };

    // A command without data and without reply, under the held mutex.
    bool SendSimpleCommandLocked(unsigned int command);
    bool SetUpEnvironmentMonitorLocked();

    RawDriveDevice RawDevice;
    QMutex CommandMutex;
    std::atomic<bool> bCommandLocked{false};
    std::atomic<bool> bDuplicate{false};
    std::atomic<qint64> iSeekLocation{-1};
    std::unique_ptr<CmdSector> pCmdSector;
};

#endif
