#ifndef SIMCHIP_H
#define SIMCHIP_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "SimBoxFile.h"
#include "SimBoxLock.h"
#include "SimBoxState.h"
#include "SimTraceEntry.h"

// A simulated storage-processor chip, serving the raw disk of one box file.
//
// The host reaches it through the disk: bytes written to the 512 bytes at
// the box's command offset are collected, and once byte 511 arrives they are
// taken as one command. Everywhere else the disk reads as zeros and ignores
// writes.
//
// Choices where the chip's behaviour is not fixed by the host's protocol:
// - Signature 0x4F52564E. A command without it in bytes 124-127 is ignored.
// - Replies: a command with an answer (read memory, environment, copy
//   status) leaves its reply in the reply slot; the first read that reaches
//   the end of the command sector takes it, and after that the sector reads
//   as the idle reply: zeros with the signature big-endian in bytes 256-259.
//   The slot lives in the chip object, one per box file and process: several
//   device files leading to one box share it, but two processes using one
//   box file each have their own and never see each other's replies.
// - Memory commands move 1 to 256 bytes: a write of length 0 or above 256
//   is ignored, and a read of such a length answers with zeros.
// - Environment: a set-up (length 512) stores the two fan limits and
//   answers with the sector it received, the readings filled in; a reading
//   (length 0) answers with temperature in byte 294, power-supply fan in
//   296, system fan in 297 and 0 in byte 382 (1 when the reply is invalid).
// - Data area: presence byte, status records and IDENTIFY data are a live
//   view of the slots; writes there are kept but hidden by the view.
// - Drives: unplugging or failing a drive changes only the slot (presence,
//   status record, IDENTIFY data). The chip never marks the drive's
//   partitions broken in its map table; that is left to the host.
// - Mount (8 to 12) and apply map table (16) are counted per slot and per
//   box and change nothing else: the drive table and the live map table are
//   what the host wrote.
// - Reset (04 00 00 00 written to the SCP control word): the live map table
//   is reloaded from the first stored copy, a running copy stops (code 5,
//   resumable) and the control word reads 0 again.
// - A fault may kill the host process at its k-th transfer, before the
//   transfer reaches the chip, as a power failure would.
// - What the drives hold (SimTruth) follows every map, copy and mount the
//   chip takes; it lives in the box file beside the chip's memory, where no
//   command reaches it.
// - Copy: one job at a time; it advances with wall-clock time at the box's
//   copy rate and ends with 13 (done), 0x81 (source drive failed), 0x82
//   (destination drive failed) or 0x84 (a drive was unplugged); a cancel
//   gives 12. The box tool can end it in any of these ways, or with 5 or 14.
//
// The host's handles on the disk are its sessions with the chip. From the
// opening of the first to the closing of the last, the chip holds the box
// lock: another process's change (the box tool's) waits until the host has
// closed the disk, as it would wait for a busy disk, and the chip does not
// look at the file again in between. The box file is re-read at the open
// when another process changed it, and saved (atomically, under the box
// lock) whenever the chip's state changed; a save finds out whether the
// file was removed meanwhile, and then fails instead of making it anew. A
// transfer outside any session takes the lock and looks at the file for
// itself.
//
// So a thread of this process that has the disk open must not wait for
// the box lock itself (through SimBoxLock, the box tool run in process or
// the fixture's Edit): it would wait for its own session.
class SimChip
{
public:
    explicit SimChip(const QString& rCanonicalPath);
    ~SimChip();
    SimChip(const SimChip&) = delete;
    SimChip& operator=(const SimChip&) = delete;

    QString GetPath() const { return Path; }

    // Disk-level interface used by the host's raw-disk layer. HostOpen
    // begins a session, which HostClose ends; it fails for an unreadable or
    // damaged box and while an open fault is armed, and then begins none.
    bool HostOpen(QString* pError = nullptr);
    void HostClose();
    int HostRead(qint64 offset, char* pBuffer, int length);
    int HostWrite(qint64 offset, const char* pBuffer, int length);

    // Trace of every command-sector transfer, off by default. When the
    // environment variable QUENVAR_SIM_TRACE names a file, one line per
    // transfer is appended to it as well.
    void SetTraceEnabled(bool bEnabled);
    // Called after every command-sector transfer, while the chip is busy
    // with it, so that a test can change the world in the middle of the
    // host's sequence; it must not call the chip. Empty: none.
    void SetTransferHook(std::function<void(const SimTraceEntry&)> hook);
    QList<SimTraceEntry> GetTrace() const;
    void ClearTrace();
    int CountCommands(quint8 command) const;
    quint32 GetMixedCount() const;
    quint32 GetBadSignatureCount() const;

    // A copy of the state as the chip sees it now.
    bool Snapshot(SimBoxState& rState, QString* pError = nullptr);

private:
    // Makes sure the chip works on the box as the file holds it, with the
    // box locked: under a session's lock that is so already; otherwise
    // rLock takes the lock for the caller and the file is looked at.
    bool LockAndSyncLocked(std::optional<SimBoxLock>& rLock, QString* pError);
    bool HoldsSessionLock() const;
    bool SyncLocked(QString* pError);
    bool SaveLocked();
    void Execute(const QByteArray& rSector, SimTraceEntry& rEntry);
    QByteArray ReadArea(quint8 area, quint16 address, int length) const;
    void WriteArea(quint8 area, quint16 address, const char* pData, int length);
    void Reset();
    void SetReply(const QByteArray& rReply);
    QByteArray IdleReply() const;
    void Record(const SimTraceEntry& rEntry);
    bool TakeExchangeFault(bool& bChanged);
    // The armed transfer kills the process that makes it.
    void TakeKillFault();
    // The box file's name, which names its data sets.
    QString BoxName() const;

    QString Path;
    mutable std::mutex Mutex;
    SimBoxState State;
    SimBoxFile::Stamp FileStamp;
    bool bLoaded = false;
    bool bDirty = false;
    int iSessions = 0;                          // host handles open
    std::unique_ptr<SimBoxLock> pSessionLock;   // held while any is

    QByteArray Incoming;       // the command sector being written
    QByteArray Reply;          // pending reply, empty when none
    QByteArray LastReply;      // last reply delivered (for stale replies)

    bool bTrace = false;
    QList<SimTraceEntry> Trace;
    std::function<void(const SimTraceEntry&)> TransferHook;
    QString TraceFile;
    quint32 uiMixed = 0;
    quint32 uiBadSignature = 0;
};

#endif
