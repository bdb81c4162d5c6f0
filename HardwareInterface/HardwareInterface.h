#ifndef HARDWAREINTERFACE_H
#define HARDWAREINTERFACE_H

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "CmdSector.h"
#include "PartitionRef.h"
#include "RawDriveDevice.h"

class ChipWriteReport;
class MapTable;
class OxBox;
class OxPhysDrive;
class OxPhysPartition;

// Outcome of the last copy-status reading.
enum RebuildStatus {
    RebuildNone = 0,
    RebuildCopying = 1,
    RebuildStopped = 2,
    RebuildCancelled = 3,
    RebuildComplete = 4,
    RebuildEepromError = 5,
    RebuildErrorPluggedIn = 6,   // copy error; the drive is still plugged in
    RebuildErrorPluggedOut = 7   // copy error; the drive was unplugged
};

// One storage-processor chip, that is one box, reached through one raw
// drive. The chip takes a 512-byte sector written at a fixed place of the
// drive as a command and answers in the sector read back from there.
//
// Every exchange with the chip holds the object's command mutex, so the one
// sector buffer and the device position are never shared by two threads:
// a memory transfer holds it for all its pieces, every other command for
// its own exchanges. Both of the daemon's threads use one object, so every
// field is either atomic or guarded by a mutex named beside it.
//
// A reading of the box (GetBoxInfo) writes nothing back into the chip's
// tables; its one possible write is the new serial number of a box that has
// none (GetSerialNumber). What a reading finds that the chip should be told
// (a rebuild copy that ended) is stored by StoreRebuildOutcome, called by
// whoever took the reading.
class HardwareInterface
{
public:
    // Byte offsets of the command sector that Open probes.
    static constexpr qint64 kProbeLocation = 0x241FF;
    static constexpr qint64 kHighProbeLocation = 0x1FFFFFFFFFFFFFF;
    static constexpr qint64 kSecondHighProbeLocation = 0x1FFFFFFDFF;
    // Longest wait for the chip to leave the copying state after a cancel.
    static constexpr int kDefaultCancelWaitMs = 10000;
    // The chip is asked for its environment (temperature and fans) at the
    // first reading of a box and then at every sixth; the readings between
    // give what it said last.
    static constexpr quint32 kDefaultEnvironmentInterval = 6;

    // Opens the drive handle for one command sequence and closes it when the
    // sequence ends, but only when this guard opened it: a failed open never
    // closes the handle another sequence is using.
    class HandleGuard
    {
    public:
        explicit HandleGuard(HardwareInterface& rOwner) : Owner(rOwner), bOpened(rOwner.ReopenDevice()) {}
        ~HandleGuard()
        {
            if (bOpened)
                Owner.CloseDeviceHandle();
        }
        HandleGuard(const HandleGuard&) = delete;
        HandleGuard& operator=(const HandleGuard&) = delete;
        bool IsOpen() const { return bOpened; }

    private:
        HardwareInterface& Owner;
        const bool bOpened;
    };

    // One slot's entry of the drive table as a write leaves it: kept as the
    // chip holds it, or the serial number and model recorded (an empty
    // serial number clears it).
    struct DriveRecord
    {
        bool bKeep = true;
        QString Serial;
        QString Model;
    };
    using DriveRecords = std::array<DriveRecord, 5>;

    // The copy id of a copy onto the partition (its drive id x 32 plus the
    // id of the partial volume of the box that holds a partition there, to
    // 8 bits); -1 when no volume of the box does.
    static int CopyIdOf(const OxBox& rBox, const OxPhysPartition& rDestination);

    HardwareInterface();
    virtual ~HardwareInterface();
    HardwareInterface(const HardwareInterface&) = delete;
    HardwareInterface& operator=(const HardwareInterface&) = delete;

    virtual bool Open(int driveNumber, bool useHighLBA);
    virtual void Close();
    // The handle of one command sequence; taken through HandleGuard, which
    // pairs them.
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
    virtual QString GetMicrocodeVersion(quint32 bank);
    virtual QString GetSerialNumber();
    virtual void SetSerialNumber(const QString& rSerial);
    virtual QString GetICRevision();
    virtual bool ReadEnvironment(bool& rSystemFanOK, bool& rPowerSupplyFanOK, int& rTemperature);
    virtual bool StubOperation();
    virtual OxBox* GetBoxInfo();
    virtual int ReadMemory(char* pBuffer, quint32 length, int address, MemoryArea area);
    virtual int WriteMemory(const char* pBuffer, quint32 length, int address, MemoryArea area);
    // Writes the map, hot-spare and drive tables and restarts the chip (or,
    // live, applies the map at once). pReport, when given, receives what
    // the chip took of it, step by step. The drive table records every
    // drive that holds a partition as it is, unless pRecords gives its
    // entries.
    virtual bool WriteConfiguration(OxBox& rBox, bool live, ChipWriteReport* pReport = nullptr,
                                    const DriveRecords* pRecords = nullptr);
    virtual bool WriteConfiguration(OxBox* pBox, bool live, ChipWriteReport* pReport = nullptr,
                                    const DriveRecords* pRecords = nullptr);
    virtual bool WriteDriveInfoTable(OxBox& rBox, OxPhysDrive* pMountedDrive, bool mount, const MapTable* pTable);
    virtual bool WriteDriveInfoTable(OxBox* pBox, OxPhysDrive* pMountedDrive, bool mount, const MapTable* pTable);
    // The drive table written entry by entry as the caller decided it:
    // entries kept are written back as the chip holds them (read first),
    // the others record the serial number and model given (none clears the
    // entry; with a map table, a bypass entry of the same index zeroes the
    // serial's first bytes as above). No mount follows. pWas, when given,
    // receives the table as the chip held it before, byte for byte.
    virtual bool WriteDriveInfoTable(const DriveRecords& rRecords, const MapTable* pTable,
                                     QByteArray* pWas = nullptr);
    // Writes back, byte for byte, a table received through pWas above.
    virtual bool WriteDriveInfoTable(const QByteArray& rTable);
    virtual bool ClearDriveInfoTable();
    virtual bool DownloadMicrocode(char* pImage, quint32 bank);
    virtual bool WriteMapTable(OxBox* pBox);
    virtual quint32 GetRebuildQueueCount();
    virtual bool AddToRebuildQueue(OxPhysPartition* pPartition);
    virtual bool RemoveFromRebuildQueue(OxPhysPartition* pPartition);
    virtual void ClearRebuildQueue();
    virtual bool CopyPartition(OxPhysPartition* pSource, OxPhysPartition* pDestination0, bool startNew,
                               OxPhysPartition* pDestination1 = nullptr, OxPhysPartition* pDestination2 = nullptr,
                               OxPhysPartition* pDestination3 = nullptr);
    virtual bool CancelCopy();
    virtual qint64 GetSeekLocation();
    virtual void SetSeekLocation(qint64 location);
    virtual bool ApplyMapTable();
    virtual bool MountDrive(quint32 driveId);

    // The serial number of the drive in the slot as the chip reads it now
    // (empty when the slot holds none, or the drive gives none); false when
    // the exchange failed. Two small reads, for a check made just before a
    // command that names slots.
    bool ReadSlotSerial(int iSlot, QString& rSerial);

    // Rebuild progress of the box just read: the partition being rebuilt
    // takes the copy's progress or outcome. The chip is not written.
    void GetRebuildProgress(OxBox* pBox);
    // Whether the chip's report of an ended copy (its copy id and the
    // sectors it was started with) may change the partition the box just
    // read marks as rebuilding. The chip keeps the report of the last copy
    // it ran, whichever drive that copy wrote; whoever opens the device
    // gives it a gate, before its first reading, that takes only the copies
    // it started. Without a gate every report is taken. The gate is told
    // the copy id, the sectors requested and whether the report is a
    // "done" (bDone), which may raise the partition.
    using CopyOutcomeGate = std::function<bool(const OxPhysPartition&, quint8, quint64, bool bDone)>;
    void SetCopyOutcomeGate(CopyOutcomeGate gate);
    // What the last reading of a box with a partition marked rebuilding
    // found of the chip's copy; bRead false when it could not be read (or
    // the box marked nothing as rebuilding).
    struct CopySeen
    {
        bool bRead = false;
        RebuildStatus eStatus = RebuildNone;
        quint8 uiCopyID = 0;
        quint64 uiRequested = 0;
    };
    CopySeen GetCopySeen();
    // True when the last reading found a copy that has ended whose outcome
    // (the partition normal again, or broken) the chip's map table does not
    // hold yet.
    bool IsRebuildOutcomePending() const { return bRebuildOutcomePending.load(); }
    // Writes the map table of a box just read from this device when its
    // reading found such an outcome, so that the chip no longer marks the
    // partition as rebuilding; true when nothing was pending or the table
    // was written.
    bool StoreRebuildOutcome(OxBox* pBox);
    RebuildStatus GetRebuildStatus() const { return static_cast<RebuildStatus>(eRebuildStatus.load()); }
    OxPhysPartition* GetRebuildQueueEntry(OxBox* pBox, quint32 index);
    bool IsInRebuildQueue(OxPhysPartition* pPartition);
    // The queue's entries as they stand (each names a copy's source), for a
    // list that is emptied and read again without any change to the chip.
    std::vector<PartitionRef> CopyRebuildQueue();

    // Every how many readings of a box the chip is asked for its
    // environment, for every box of the process (1: at every reading; 0
    // reads as 1). The daemon sets it once, before its first reading.
    static void SetEnvironmentInterval(quint32 uiReadings) { uiEnvironmentInterval.store(qMax(uiReadings, 1u)); }
    static quint32 GetEnvironmentInterval() { return uiEnvironmentInterval.load(); }

    int GetTemperature() const { return iTemperature.load(); }
    void SetTemperature(int temperature) { iTemperature.store(temperature); }
    bool IsSystemFanSpeedOK() const { return bSystemFanOK.load(); }
    void SetSystemFanSpeedOK(bool bOK) { bSystemFanOK.store(bOK); }
    bool IsPowerSupplyFanSpeedOK() const { return bPowerSupplyFanOK.load(); }
    void SetPowerSupplyFanSpeedOK(bool bOK) { bPowerSupplyFanOK.store(bOK); }

    // Why the device last failed ("open /dev/sdc: Permission denied",
    // "read /dev/sdc: Input/output error", "no chip answered ..."); empty
    // when nothing failed since Open.
    QString GetLastError() const { return RawDevice.GetLastError(); }
    // Records why an operation failed, as what was being done followed by
    // the device's own reason when bDeviceReason is set and a transfer left
    // one ("copy status of box 2: read /dev/sdc: Input/output error"), and
    // returns false, so that every caller can pass the reason on.
    bool Fail(const QString& rWhat, bool bDeviceReason = false);
    // Memory pieces the chip has taken through this object: the difference
    // over a write tells whether any of it reached the chip.
    quint64 GetPiecesWritten() const { return uiPiecesWritten.load(); }
    // Whether Open found the disk claimed by another process (a daemon).
    bool IsHeldElsewhere() const { return RawDevice.IsHeldElsewhere(); }
    // True while a command sequence holds the drive handle.
    bool IsHandleOpen() const { return RawDevice.IsHandleOpen(); }

    // How long CancelCopy waits for the chip to stop copying.
    void SetCancelWaitLimit(int ms) { iCancelWaitMs.store(ms); }

    // Map and hot-spare building for a configuration write.
    bool BuildMapTable(OxBox* pBox, MapTable& rTable);
    bool WriteHotSpareTable(OxBox* pBox);

    bool ProbeSeekLocation(qint64 location);
    bool SeekDefault();
    bool WriteCmdSector(const CmdSector& rSector);
    bool ReadCmdSector(CmdSector& rSector);
    void MarkFailed();

    // The negated sum of the big-endian 32-bit words; 0 when the length is
    // not a multiple of 4.
    static quint32 ComputeChecksum(const void* pData, quint32 length);

protected:
    friend class CopyStatus;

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
    // One copy-status exchange; the 18 reply bytes go to pRecord.
    bool ReadCopyStatusRecord(unsigned char* pRecord);
    bool SendCopyControl(const CmdSector& rSector);

    // Reading a box (GetBoxInfo).
    bool ReadDrives(OxBox& rBox);
    bool ReadDriveInfoTable(OxBox& rBox);
    bool ReadVolumes(OxBox& rBox);
    bool ProcessBypassEntry(OxBox& rBox, const class MapEntry& rEntry);
    bool ProcessValidPartialVolume(OxBox& rBox, const class MapEntry& rEntry);
    bool ReadHotSpares(OxBox& rBox);

    RawDriveDevice RawDevice;
    // Held over one exchange or one memory transfer; guards pCmdSector and
    // the fan failure counts.
    QMutex CommandMutex;
    std::atomic<bool> bCommandLocked{false};
    std::atomic<bool> bDuplicate{false};
    std::atomic<qint64> iSeekLocation{-1};
    std::unique_ptr<CmdSector> pCmdSector;

    // Texts read once from the chip; guarded by CacheMutex because both of
    // the daemon's threads read boxes.
    QMutex CacheMutex;
    QString MicrocodeVersion0;
    QString MicrocodeVersion1;
    QString SerialNumber;
    QByteArray HotSpareEntries;

    std::atomic<quint64> uiPiecesWritten{0};
    std::atomic<int> eRebuildStatus{RebuildNone};
    std::atomic<bool> bRebuildOutcomePending{false};
    std::atomic<int> iTemperature{-999999};
    std::atomic<bool> bSystemFanOK{true};
    std::atomic<bool> bPowerSupplyFanOK{true};
    // Consecutive bad fan readings; changed only under the command mutex.
    quint32 uiSystemFanFailures = 0;
    quint32 uiPowerSupplyFanFailures = 0;
    // Box readings left before the environment is asked again.
    std::atomic<quint32> uiEnvironmentCountdown{0};
    static inline std::atomic<quint32> uiEnvironmentInterval{kDefaultEnvironmentInterval};
    std::atomic<int> iCancelWaitMs{kDefaultCancelWaitMs};

    // Guards LastCopySeen and OutcomeGate; taken alone.
    QMutex CopySeenMutex;
    CopySeen LastCopySeen;
    CopyOutcomeGate OutcomeGate;
    bool TakesCopyOutcome(const OxPhysPartition& rPartition, quint8 uiCopyID, quint64 uiRequested, bool bDone);

    QMutex QueueMutex;
    std::vector<std::unique_ptr<PartitionRef>> RebuildQueue;
};

#endif
