/*
 * Simulates the chip of a box behind a one-sector command window at State.iCommandOffset.
 * HostWrite gathers a whole sector in Incoming, and Execute acts on it, changing State or leaving
 * a reply in Reply; HostRead then returns that reply, or an idle sector when none is pending.
 * Before each transfer, State is synced with the box file under a SimBoxLock: one per call, or the
 * session lock held from the first HostOpen to the last HostClose. Changes are saved through
 * SaveLocked when bDirty or a used-up fault asks for it. Injected faults in State.Faults are
 * consumed one per transfer, and every transfer goes through Record to the trace list, the hook
 * and the optional trace file, all under Mutex.
 */
#include "SimChip.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstring>

#include "SimCodec.h"
#include "SimTruth.h"

namespace {

qint64 NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Checks the half-open byte range from 'from' up to but not including 'to'.
bool AllZero(const uchar* p, int from, int to)
{
    for (int i = from; i < to; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

// A sector that carries bytes its command does not use was put together
// from more than one command (or never cleared).
bool IsMixed(const uchar* s)
{
    // Bytes 6 and 7 must always be zero. Beyond those, each command allows bytes only in its
    // header (0 to 7), the signature at 124 to 127 and its own payload.
    const quint8 command = s[1];
    const int length = SimCodec::Le16(s + 4);
    if (s[6] != 0 || s[7] != 0)
        return true;
    switch (command) {
    case Sim::kCmdWriteMemory:
        // A memory write of length n may carry data only in bytes 256 to 256+n, with n capped at
        // kMaxPiece. Example: with length 16, bytes 272 to 511 must be zero.
        return !AllZero(s, 8, 124) || !AllZero(s, 128, 256)
            || !AllZero(s, 256 + qMin(length, Sim::kMaxPiece), 512);
    case Sim::kCmdEnvironment:
        return !AllZero(s, 8, 124);
    case Sim::kCmdCopyControl:
        // A copy command uses bytes 8 to 69 apart from 66 (see Execute), so only byte 66 and the
        // bytes from 70 on are checked.
        return s[66] != 0 || !AllZero(s, 70, 124) || !AllZero(s, 128, 512);
    case Sim::kCmdReadMemory:
    case Sim::kCmdApplyMap:
    case Sim::kCmdCopyStatus:
        return !AllZero(s, 8, 124) || !AllZero(s, 128, 512);
    default:
        if (command >= Sim::kCmdMountFirst && command <= Sim::kCmdMountLast)
            return !AllZero(s, 8, 124) || !AllZero(s, 128, 512);
        // Commands this chip does not know never count as mixed.
        return false;
    }
}

} // namespace

SimChip::SimChip(const QString& rCanonicalPath)
    : Path(rCanonicalPath), Incoming(Sim::kSectorSize, '\0')
{
    // The environment variable is read once per chip; when it is empty, Record writes no trace
    // file.
    TraceFile = qEnvironmentVariable("QUENVAR_SIM_TRACE");
}

SimChip::~SimChip() = default;

bool SimChip::HoldsSessionLock() const
{
    return pSessionLock && pSessionLock->IsLocked();
}

bool SimChip::LockAndSyncLocked(std::optional<SimBoxLock>& rLock, QString* pError)
{
    // Without the session lock, a lock is taken into the caller's optional, so it covers the whole
    // transfer including its save, and the file's stamp is checked again each time.
    if (!HoldsSessionLock()) {
        rLock.emplace(Path);
        return SyncLocked(pError);
    }
    // While the session holds the lock nobody else saves the box: what the
    // chip has loaded is the file's content, unless a save of its own failed.
    return bLoaded || SyncLocked(pError);
}

bool SimChip::SyncLocked(QString* pError)
{
    const SimBoxFile::Stamp stamp = SimBoxFile::StampOf(Path);
    // An unchanged stamp means the file is what was last loaded or saved, so the reload is
    // skipped; a save by any other writer changes the stamp.
    if (bLoaded && stamp == FileStamp)
        return true;
    QString error;
    SimBoxState state;
    if (!SimBoxFile::Load(Path, state, error)) {
        if (pError)
            *pError = error;
        return false;
    }
    State = state;
    FileStamp = stamp;
    bLoaded = true;
    return true;
}

bool SimChip::SaveLocked()
{
    // bDirty is cleared even when the save fails, so a failure is not retried on every transfer;
    // bLoaded false makes the next sync read the file again.
    bDirty = false;
    // Within a session the file is not looked at before each transfer; a
    // box file removed in the meantime must not come back with this save.
    if (HoldsSessionLock() && SimBoxFile::StampOf(Path) != FileStamp) {
        bLoaded = false;
        return false;
    }
    QString error;
    if (!SimBoxFile::Save(Path, State, error)) {
        bLoaded = false;   // read the file again next time
        return false;
    }
    // The stamp is taken after the chip's own save, so that save does not trigger a reload on the
    // next transfer.
    FileStamp = SimBoxFile::StampOf(Path);
    return true;
}

bool SimChip::HostOpen(QString* pError)
{
    std::lock_guard<std::mutex> guard(Mutex);
    const bool bFirst = iSessions == 0;
    if (bFirst)
        pSessionLock = std::make_unique<SimBoxLock>(Path);
    // The first session looks at the file under its new lock; a later one
    // shares a lock held since, and checks nothing new.
    std::optional<SimBoxLock> unused;
    // The first session takes its lock just above, so it syncs directly; a later session finds the
    // session lock already held.
    bool bOpened = bFirst ? SyncLocked(pError) : LockAndSyncLocked(unused, pError);
    if (bOpened && State.Faults.uiOpenFailures > 0) {
        // The open-failure count is used up and saved even though this open is refused, so the
        // count falls by one with each refused open.
        --State.Faults.uiOpenFailures;
        SaveLocked();
        if (pError)
            *pError = QStringLiteral("open refused (injected fault)");
        bOpened = false;
    }
    if (!bOpened) {
        // A refused first open gives up the lock it took, so other processes can use the box.
        if (bFirst)
            pSessionLock.reset();
        return false;
    }
    ++iSessions;
    return true;
}

void SimChip::HostClose()
{
    std::lock_guard<std::mutex> guard(Mutex);
    // The lock is released only when the last session closes; an extra close does nothing.
    if (iSessions > 0 && --iSessions == 0)
        pSessionLock.reset();
}

QString SimChip::BoxName() const
{
    return QFileInfo(Path).fileName();
}

void SimChip::TakeKillFault()
{
    // A countdown of 0 means no kill. Otherwise it falls by one per transfer, and the transfer
    // that brings it to 0 kills the process. Example: 3 lets two transfers through and kills the
    // host on the third; each decrement that leaves it above 0 is marked for saving.
    if (State.Faults.uiKillHostCountdown == 0 || --State.Faults.uiKillHostCountdown > 0) {
        if (State.Faults.uiKillHostCountdown > 0)
            bDirty = true;
        return;
    }
    // As the power going at that transfer: the box keeps what it held
    // before it, and the host process ends on the spot.
    SimEvent event;
    event.uiKind = SimEvent::HostKilled;
    State.Log(event, NowMs());
    // The save comes before the signal, so the log entry and the used-up countdown survive; the
    // transfer itself is never carried out.
    SaveLocked();
    ::raise(SIGKILL);
}

bool SimChip::TakeExchangeFault(bool& bChanged)
{
    if (State.Faults.uiIoErrorCountdown == 0)
        return false;
    // bChanged is set whenever the countdown moves, so the caller saves the new count. The fault
    // fires when it reaches 0: with 2, the first transfer goes through and the second fails.
    bChanged = true;
    if (--State.Faults.uiIoErrorCountdown > 0)
        return false;
    SimEvent event;
    event.uiKind = SimEvent::TransferFailed;
    State.Log(event, NowMs());
    return true;
}

QByteArray SimChip::IdleReply() const
{
    QByteArray idle(Sim::kSectorSize, '\0');
    // With no reply pending, a read returns zeros with the chip signature at byte 256.
    SimCodec::PutBe32(reinterpret_cast<uchar*>(idle.data()) + 256, Sim::kSignature);
    return idle;
}

int SimChip::HostRead(qint64 offset, char* pBuffer, int length)
{
    if (length <= 0 || !pBuffer)
        return 0;
    std::lock_guard<std::mutex> guard(Mutex);
    std::optional<SimBoxLock> lock;
    if (!LockAndSyncLocked(lock, nullptr))
        return -1;
    const qint64 start = State.iCommandOffset;
    // A read outside the window returns zeros for the whole length asked, not clipped to one
    // sector.
    if (offset < start || offset >= start + Sim::kSectorSize) {
        std::memset(pBuffer, 0, size_t(length));
        return length;
    }
    SimTraceEntry entry;
    entry.eWhat = SimTraceEntry::ReplyRead;
    // The kill fault is taken before any data moves, so a killed read delivers nothing.
    TakeKillFault();
    bool changed = false;
    if (TakeExchangeFault(changed)) {
        SaveLocked();
        Record(entry);
        return -1;
    }
    const int within = int(offset - start);
    // A read that starts inside the sector is clipped at its end. Example: at byte 500 of the
    // window, a 512-byte read returns 12 bytes.
    int n = qMin<int>(length, Sim::kSectorSize - within);
    // A zero read uses up one count and returns 0 bytes; the pending reply stays in place for the
    // next read.
    if (State.Faults.uiZeroReads > 0) {
        --State.Faults.uiZeroReads;
        SaveLocked();
        Record(entry);
        return 0;
    }
    // A short read delivers only the first 200 bytes; because it does not reach the sector end,
    // the reply stays pending.
    if (State.Faults.uiShortReads > 0 && n > 200) {
        --State.Faults.uiShortReads;
        changed = true;
        n = 200;
    }
    const QByteArray sector = Reply.isEmpty() ? IdleReply() : Reply;
    std::memcpy(pBuffer, sector.constData() + within, size_t(n));
    // The reply is used up only by a read that reaches the sector's last byte, so partial reads
    // can be repeated. It is kept in LastReply for the stale-reply fault.
    if (within + n == Sim::kSectorSize && !Reply.isEmpty()) {
        LastReply = Reply;
        Reply.clear();
    }
    entry.iTransferred = n;
    Record(entry);
    if (changed || bDirty)
        SaveLocked();
    return n;
}

int SimChip::HostWrite(qint64 offset, const char* pBuffer, int length)
{
    if (length <= 0 || !pBuffer)
        return 0;
    std::lock_guard<std::mutex> guard(Mutex);
    std::optional<SimBoxLock> lock;
    if (!LockAndSyncLocked(lock, nullptr))
        return -1;
    const qint64 start = State.iCommandOffset;
    // A write outside the window is accepted and dropped, with the whole length reported as
    // written.
    if (offset < start || offset >= start + Sim::kSectorSize)
        return length;
    TakeKillFault();
    bool changed = false;
    if (TakeExchangeFault(changed)) {
        SaveLocked();
        SimTraceEntry entry;
        Record(entry);
        return -1;
    }
    const int within = int(offset - start);
    const int n = qMin<int>(length, Sim::kSectorSize - within);
    // Partial writes gather in Incoming until the sector's last byte arrives. Then the whole
    // sector is executed and Incoming is zeroed, so bytes left over from an earlier command can
    // only come from writes of the current one.
    std::memcpy(Incoming.data() + within, pBuffer, size_t(n));
    if (within + n == Sim::kSectorSize) {
        SimTraceEntry entry;
        entry.iTransferred = n;
        Execute(Incoming, entry);
        Record(entry);
        Incoming.fill('\0');
    }
    if (changed || bDirty) {
        // A failed save makes the write report failure, because its effect is not in the file.
        if (!SaveLocked())
            return -1;
    }
    return n;
}

void SimChip::SetReply(const QByteArray& rReply)
{
    // While the stale-reply count lasts, each new reply is dropped and the previous delivered one
    // is repeated, or the idle sector if there was none.
    if (State.Faults.uiStaleReplies > 0) {
        --State.Faults.uiStaleReplies;
        bDirty = true;
        Reply = LastReply.isEmpty() ? IdleReply() : LastReply;
        return;
    }
    Reply = rReply;
}

void SimChip::Execute(const QByteArray& rSector, SimTraceEntry& rEntry)
{
    const uchar* s = reinterpret_cast<const uchar*>(rSector.constData());
    rEntry.eWhat = SimTraceEntry::CommandWrite;
    rEntry.uiArea = s[0];
    rEntry.uiCommand = s[1];
    rEntry.uiAddress = SimCodec::Le16(s + 2);
    rEntry.uiLength = SimCodec::Le16(s + 4);
    if (bTrace)
        rEntry.Sector = rSector;
    // A sector without the signature at byte 124 is counted and otherwise ignored: no state change
    // and no new reply.
    if (SimCodec::Be32(s + 124) != Sim::kSignature) {
        rEntry.bBadSignature = true;
        ++uiBadSignature;
        return;
    }
    // A mixed sector is counted but still executed.
    if (IsMixed(s)) {
        rEntry.bMixed = true;
        ++uiMixed;
    }
    const quint8 command = s[1];
    const quint16 address = rEntry.uiAddress;
    const int length = rEntry.uiLength;
    const qint64 now = NowMs();

    if (command == Sim::kCmdWriteMemory) {
        // A write length outside 1 to kMaxPiece is ignored; a memory write never sets a reply.
        if (length >= 1 && length <= Sim::kMaxPiece) {
            // Bank 0 is copied before the write so SimTruth can compare the old drive table with
            // the new one.
            const QByteArray before = State.Eeprom0;
            WriteArea(s[0], address, rSector.constData() + 256, length);
            // The write touches a region when the byte ranges overlap. Example: address 0x10 with
            // length 8 overlaps a region at 0x14 of size 4.
            const auto touches = [&](int from, int size) { return address < from + size && from < address + length; };
            if (s[0] == Sim::kAreaEeprom0 && touches(Sim::kEepromDriveInfo, Sim::kDriveInfoSize))
                SimTruth::DriveTableWritten(State, before, now);
            if (s[0] == Sim::kAreaData && touches(Sim::kDataLiveMap, Sim::kMapTableSize))
                SimTruth::FollowLayout(State, BoxName());
            bDirty = true;
        }
    } else if (command == Sim::kCmdReadMemory) {
        QByteArray reply(Sim::kSectorSize, '\0');
        if (length >= 1 && length <= Sim::kMaxPiece)
            reply.replace(256, length, ReadArea(s[0], address, length));
        SetReply(reply);
    } else if (command >= Sim::kCmdMountFirst && command <= Sim::kCmdMountLast) {
        // The command's distance from kCmdMountFirst is the slot number.
        ++State.aDrives[command - Sim::kCmdMountFirst].uiMountCount;
        SimTruth::Mounted(State, command - Sim::kCmdMountFirst, now);
        bDirty = true;
    } else if (command == Sim::kCmdApplyMap) {
        ++State.uiApplyCount;
        bDirty = true;
    } else if (command == Sim::kCmdEnvironment) {
        QByteArray reply(Sim::kSectorSize, '\0');
        // Only a full-sector environment command sets up the environment. Bytes 314 and 317 give
        // the system and supply fan limits, and the reply echoes the sector with the readings
        // written over it.
        if (length == Sim::kSectorSize) {
            if (!State.bEnvironmentSetUp || State.uiSystemFanLimit != s[314] || State.uiSupplyFanLimit != s[317]) {
                State.uiSystemFanLimit = s[314];
                State.uiSupplyFanLimit = s[317];
                State.bEnvironmentSetUp = true;
                bDirty = true;
            }
            reply = rSector;
        }
        reply[Sim::kEnvTemperature] = char(State.iTemperatureRaw);
        reply[Sim::kEnvSupplyFan] = char(State.uiSupplyFan);
        reply[Sim::kEnvSystemFan] = char(State.uiSystemFan);
        reply[Sim::kEnvValidity] = char(State.Faults.bBadEnvironment ? 1 : 0);
        SetReply(reply);
    } else if (command == Sim::kCmdCopyControl) {
        SimCopy& c = State.Copy;
        // The copy is settled first, so a cancel or a new job sees the running copy's current
        // outcome.
        if (State.SettleCopy(now))
            bDirty = true;
        // A value of 12 at byte 68 cancels the copy, unless the ignore-cancel fault is set; a
        // value of 0 starts a new job, and any other value only settles the copy.
        if (s[68] == 12) {
            if (c.uiStatus == Sim::kCopyRunning && !State.Faults.bIgnoreCancel) {
                State.EndCopy(Sim::kCopyCancelled, now);
                bDirty = true;
            }
        } else if (s[68] == 0) {
            SimCopy job;
            // The requested and remaining counts and the source start are 48-bit LBAs at bytes 8,
            // 16 and 24; destination starts follow at 32 + 8 × i.
            job.uiRequested = SimCodec::DecodeLba48(s + 8);
            job.uiRemaining = SimCodec::DecodeLba48(s + 16);
            job.uiSourceStart = SimCodec::DecodeLba48(s + 24);
            job.iSourceDrive = int(s[67] & 0x0F) - 1;
            // Each nibble is a slot number plus one, with 0 meaning unused. Example: byte 65 =
            // 0x21 puts destination 0 on slot 1 and destination 1 on slot 0.
            const int nibble[4] = {s[65] >> 4, s[65] & 0x0F, s[64] & 0x0F, s[64] >> 4};
            for (int i = 0; i < 4; ++i) {
                job.aDestDrive[i] = nibble[i] - 1;
                job.aDestStart[i] = job.aDestDrive[i] >= 0 ? SimCodec::DecodeLba48(s + 32 + 8 * i) : 0;
                if (job.aDestDrive[i] >= Sim::kSlots)
                    job.aDestDrive[i] = -1;
            }
            job.uiCommandID = s[69];
            job.iStartedMs = now;
            job.uiStatus = Sim::kCopyRunning;
            if (job.iSourceDrive >= Sim::kSlots)
                job.iSourceDrive = -1;
            // The copy goes from the first sector still to copy to the end
            // of the requested range, on every drive involved.
            const quint64 done = job.uiRequested >= job.uiRemaining ? job.uiRequested - job.uiRemaining : 0;
            // The range on a drive starts at its start sector less the sectors already done.
            // Example: with 1000 requested and 400 remaining, a start of 5600 gives base 5000,
            // which needs a capacity of at least 6000.
            auto fits = [&](int drive, quint64 startSector) {
                if (drive < 0 || !State.aDrives[drive].bPresent)
                    return true;   // a missing drive is reported as gone
                const quint64 base = startSector >= done ? startSector - done : 0;
                return base + job.uiRequested <= State.aDrives[drive].uiCapacity;
            };
            // A remaining count above the requested one can only come from a bad command, so it is
            // reported as a source error.
            if (job.uiRemaining > job.uiRequested || !fits(job.iSourceDrive, job.uiSourceStart))
                job.uiStatus = Sim::kCopySourceError;
            for (int i = 0; i < 4 && job.uiStatus == Sim::kCopyRunning; ++i)
                if (!fits(job.aDestDrive[i], job.aDestStart[i]))
                    job.uiStatus = Sim::kCopyDestinationError;
            // A job needs its first destination; destinations 1 to 3 are optional.
            if (job.aDestDrive[0] < 0 && job.uiStatus == Sim::kCopyRunning)
                job.uiStatus = Sim::kCopyDestinationError;
            // The copy it ran until now stops where it stands.
            if (c.uiStatus == Sim::kCopyRunning)
                State.EndCopy(Sim::kCopyStopped, now);
            // The new job replaces the old one, error status included. SettleCopy right away ends
            // a job that starts running with a missing or failed drive, or with nothing left to
            // copy.
            c = job;
            SimTruth::CopyCommanded(State, now);
            State.SettleCopy(now);
            bDirty = true;
        }
    } else if (command == Sim::kCmdCopyStatus) {
        // Settling first makes the status reply show the copy's outcome at this moment, not at its
        // last save.
        if (State.SettleCopy(now))
            bDirty = true;
        const SimCopy& c = State.Copy;
        QByteArray reply(Sim::kSectorSize, '\0');
        uchar* r = reinterpret_cast<uchar*>(reply.data()) + 256;
        // The reply carries the remaining count at byte 256, the requested count at 264, the
        // status at 272 and the command ID at 273.
        SimCodec::EncodeLba48(State.CopyRemaining(now), r);
        SimCodec::EncodeLba48(c.uiRequested, r + 8);
        r[16] = c.uiStatus;
        r[17] = c.uiCommandID;
        SetReply(reply);
    }
}

QByteArray SimChip::ReadArea(quint8 area, quint16 address, int length) const
{
    QByteArray out(length, '\0');
    // The cast is needed only because Area returns a non-const reference; nothing is written
    // through it.
    SimBoxState& state = const_cast<SimBoxState&>(State);
    bool known = false;
    const QByteArray& memory = state.Area(area, known);
    if (!known)
        return out;
    // Each present slot's IDENTIFY block is built at most once per call, and only when its bytes
    // are asked for.
    QByteArray identify[Sim::kSlots];
    for (int i = 0; i < length; ++i) {
        // Addresses wrap at 0xFFFF, so a read past the top continues at address 0.
        const int a = (address + i) & 0xFFFF;
        char value = memory[a];
        if (area == Sim::kAreaData) {
            if (a >= Sim::kDataPresence && a < Sim::kDataPresence + 4) {
                value = 0;
                // Of the four presence bytes, only the second carries data: one bit per slot whose
                // drive is present and not failed. Example: ready drives in slots 0 and 2 give
                // 0x05.
                if (a == Sim::kDataPresence + 1) {
                    for (int n = 0; n < Sim::kSlots; ++n)
                        if (State.aDrives[n].bPresent && !State.aDrives[n].bFailed)
                            value = char(uchar(value) | (1u << n));
                }
            } else if (a >= Sim::kDataStatusRecords && a < Sim::kDataStatusRecords + 16 * Sim::kSlots) {
                const int slot = (a - Sim::kDataStatusRecords) / 16;
                const SimDrive& d = State.aDrives[slot];
                value = 0;
                // Each slot has a 16-byte status record; only byte 2 is set: 2 for a ready drive,
                // 8 for a failed one, 0 for an empty slot.
                if ((a - Sim::kDataStatusRecords) % 16 == 2 && d.bPresent)
                    value = char(d.bFailed ? 8 : 2);
            } else if (a >= Sim::kDataIdentify && a < Sim::kDataIdentify + 512 * Sim::kSlots) {
                const int slot = (a - Sim::kDataIdentify) / 512;
                const SimDrive& d = State.aDrives[slot];
                value = 0;
                if (d.bPresent) {
                    if (identify[slot].isEmpty())
                        identify[slot] = SimCodec::BuildIdentify(d);
                    value = identify[slot][(a - Sim::kDataIdentify) % 512];
                }
            }
        } else if (area == Sim::kAreaScp && a == Sim::kScpRevision + 1) {
            // The revision is served from the state, not from the stored SCP byte.
            value = char(State.uiRevision);
        }
        out[i] = value;
    }
    return out;
}

void SimChip::WriteArea(quint8 area, quint16 address, const char* pData, int length)
{
    bool known = false;
    QByteArray& memory = State.Area(area, known);
    if (!known)
        return;
    for (int i = 0; i < length; ++i)
        memory[(address + i) & 0xFFFF] = pData[i];
    if (area == Sim::kAreaScp) {
        const uchar* w = reinterpret_cast<const uchar*>(memory.constData()) + Sim::kScpControl;
        // Reset runs whenever the four control bytes read 4, 0, 0, 0 after a write, whichever
        // write completed them.
        if (w[0] == 4 && w[1] == 0 && w[2] == 0 && w[3] == 0)
            Reset();
    }
}

void SimChip::Reset()
{
    const qint64 now = NowMs();
    // The live map is reloaded from bank 0's map copy. The copy is then settled before being
    // stopped, so a copy that had already finished counts as done rather than stopped.
    State.Data.replace(Sim::kDataLiveMap, Sim::kMapTableSize,
                         State.Eeprom0.mid(Sim::kEepromMapCopy1, Sim::kMapTableSize));
    State.SettleCopy(now);
    if (State.Copy.uiStatus == Sim::kCopyRunning)
        State.EndCopy(Sim::kCopyStopped, now);
    SimTruth::FollowLayout(State, BoxName());
    // The control bytes are cleared so the next SCP write does not reset the chip again; any
    // pending reply is dropped.
    State.Scp.replace(Sim::kScpControl, 4, QByteArray(4, '\0'));
    ++State.uiResetCount;
    Reply.clear();
    bDirty = true;
}

void SimChip::Record(const SimTraceEntry& rEntry)
{
    // The in-memory trace grows only while tracing is on; the hook and the trace file see every
    // entry regardless.
    if (bTrace)
        Trace.append(rEntry);
    if (TransferHook)
        TransferHook(rEntry);
    if (TraceFile.isEmpty())
        return;
    // The file is opened in append mode for each entry, so every line lands at its end.
    QFile f(TraceFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString line = rEntry.eWhat == SimTraceEntry::ReplyRead
        ? QStringLiteral("%1 read %2\n").arg(Path).arg(rEntry.iTransferred)
        : QStringLiteral("%1 command %2 area %3 address 0x%4 length %5%6%7\n")
              .arg(Path)
              .arg(rEntry.uiCommand)
              .arg(rEntry.uiArea)
              .arg(rEntry.uiAddress, 0, 16)
              .arg(rEntry.uiLength)
              .arg(rEntry.bBadSignature ? QStringLiteral(" bad-signature") : QString())
              .arg(rEntry.bMixed ? QStringLiteral(" mixed") : QString());
    f.write(line.toUtf8());
}

void SimChip::SetTraceEnabled(bool bEnabled)
{
    std::lock_guard<std::mutex> guard(Mutex);
    bTrace = bEnabled;
}

void SimChip::SetTransferHook(std::function<void(const SimTraceEntry&)> hook)
{
    std::lock_guard<std::mutex> guard(Mutex);
    TransferHook = std::move(hook);
}

QList<SimTraceEntry> SimChip::GetTrace() const
{
    std::lock_guard<std::mutex> guard(Mutex);
    return Trace;
}

void SimChip::ClearTrace()
{
    std::lock_guard<std::mutex> guard(Mutex);
    Trace.clear();
}

int SimChip::CountCommands(quint8 command) const
{
    std::lock_guard<std::mutex> guard(Mutex);
    int count = 0;
    // Only entries kept while tracing was on are counted, and sectors with a bad signature are
    // left out.
    for (const SimTraceEntry& e : Trace)
        if (e.eWhat == SimTraceEntry::CommandWrite && e.uiCommand == command && !e.bBadSignature)
            ++count;
    return count;
}

quint32 SimChip::GetMixedCount() const
{
    std::lock_guard<std::mutex> guard(Mutex);
    return uiMixed;
}

quint32 SimChip::GetBadSignatureCount() const
{
    std::lock_guard<std::mutex> guard(Mutex);
    return uiBadSignature;
}

bool SimChip::Snapshot(SimBoxState& rState, QString* pError)
{
    std::lock_guard<std::mutex> guard(Mutex);
    std::optional<SimBoxLock> lock;
    if (!LockAndSyncLocked(lock, pError))
        return false;
    // A running copy is settled and any change is saved, so the snapshot shows its outcome now; a
    // failed save does not stop the snapshot.
    if (State.SettleCopy(NowMs()))
        SaveLocked();
    rState = State;
    return true;
}
