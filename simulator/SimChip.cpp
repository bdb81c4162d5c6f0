#include "SimChip.h"

#include <QDateTime>
#include <QFile>

#include <cstring>

#include "SimCodec.h"

namespace {

qint64 NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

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
    const quint8 command = s[1];
    const int length = SimCodec::Le16(s + 4);
    if (s[6] != 0 || s[7] != 0)
        return true;
    switch (command) {
    case Sim::kCmdWriteMemory:
        return !AllZero(s, 8, 124) || !AllZero(s, 128, 256)
            || !AllZero(s, 256 + qMin(length, Sim::kMaxPiece), 512);
    case Sim::kCmdEnvironment:
        return !AllZero(s, 8, 124);
    case Sim::kCmdCopyControl:
        return s[66] != 0 || !AllZero(s, 70, 124) || !AllZero(s, 128, 512);
    case Sim::kCmdReadMemory:
    case Sim::kCmdApplyMap:
    case Sim::kCmdCopyStatus:
        return !AllZero(s, 8, 124) || !AllZero(s, 128, 512);
    default:
        if (command >= Sim::kCmdMountFirst && command <= Sim::kCmdMountLast)
            return !AllZero(s, 8, 124) || !AllZero(s, 128, 512);
        return false;
    }
}

} // namespace

SimChip::SimChip(const QString& rCanonicalPath)
    : m_Path(rCanonicalPath), m_Incoming(Sim::kSectorSize, '\0')
{
    m_TraceFile = qEnvironmentVariable("QUENVAR_SIM_TRACE");
}

SimChip::~SimChip() = default;

bool SimChip::HoldsSessionLock() const
{
    return m_pSessionLock && m_pSessionLock->IsLocked();
}

bool SimChip::LockAndSyncLocked(std::optional<SimBoxLock>& rLock, QString* pError)
{
    if (!HoldsSessionLock()) {
        rLock.emplace(m_Path);
        return SyncLocked(pError);
    }
    // While the session holds the lock nobody else saves the box: what the
    // chip has loaded is the file's content, unless a save of its own failed.
    return m_bLoaded || SyncLocked(pError);
}

bool SimChip::SyncLocked(QString* pError)
{
    const SimBoxFile::Stamp stamp = SimBoxFile::StampOf(m_Path);
    if (m_bLoaded && stamp == m_Stamp)
        return true;
    QString error;
    SimBoxState state;
    if (!SimBoxFile::Load(m_Path, state, error)) {
        if (pError)
            *pError = error;
        return false;
    }
    m_State = state;
    m_Stamp = stamp;
    m_bLoaded = true;
    return true;
}

bool SimChip::SaveLocked()
{
    m_bDirty = false;
    // Within a session the file is not looked at before each transfer; a
    // box file removed in the meantime must not come back with this save.
    if (HoldsSessionLock() && SimBoxFile::StampOf(m_Path) != m_Stamp) {
        m_bLoaded = false;
        return false;
    }
    QString error;
    if (!SimBoxFile::Save(m_Path, m_State, error)) {
        m_bLoaded = false;   // read the file again next time
        return false;
    }
    m_Stamp = SimBoxFile::StampOf(m_Path);
    return true;
}

bool SimChip::HostOpen(QString* pError)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    const bool bFirst = m_iSessions == 0;
    if (bFirst)
        m_pSessionLock = std::make_unique<SimBoxLock>(m_Path);
    // The first session looks at the file under its new lock; a later one
    // shares a lock held since, and checks nothing new.
    std::optional<SimBoxLock> unused;
    bool bOpened = bFirst ? SyncLocked(pError) : LockAndSyncLocked(unused, pError);
    if (bOpened && m_State.Faults.OpenFailures > 0) {
        --m_State.Faults.OpenFailures;
        SaveLocked();
        if (pError)
            *pError = QStringLiteral("open refused (injected fault)");
        bOpened = false;
    }
    if (!bOpened) {
        if (bFirst)
            m_pSessionLock.reset();
        return false;
    }
    ++m_iSessions;
    return true;
}

void SimChip::HostClose()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_iSessions > 0 && --m_iSessions == 0)
        m_pSessionLock.reset();
}

bool SimChip::TakeExchangeFault(bool& bChanged)
{
    if (m_State.Faults.IoErrorCountdown == 0)
        return false;
    bChanged = true;
    --m_State.Faults.IoErrorCountdown;
    return m_State.Faults.IoErrorCountdown == 0;
}

QByteArray SimChip::IdleReply() const
{
    QByteArray idle(Sim::kSectorSize, '\0');
    SimCodec::PutBe32(reinterpret_cast<uchar*>(idle.data()) + 256, Sim::kSignature);
    return idle;
}

int SimChip::HostRead(qint64 offset, char* pBuffer, int length)
{
    if (length <= 0 || !pBuffer)
        return 0;
    std::lock_guard<std::mutex> guard(m_Mutex);
    std::optional<SimBoxLock> lock;
    if (!LockAndSyncLocked(lock, nullptr))
        return -1;
    const qint64 start = m_State.CommandOffset;
    if (offset < start || offset >= start + Sim::kSectorSize) {
        std::memset(pBuffer, 0, size_t(length));
        return length;
    }
    SimTraceEntry entry;
    entry.What = SimTraceEntry::ReplyRead;
    bool changed = false;
    if (TakeExchangeFault(changed)) {
        SaveLocked();
        Record(entry);
        return -1;
    }
    const int within = int(offset - start);
    int n = qMin<int>(length, Sim::kSectorSize - within);
    if (m_State.Faults.ZeroReads > 0) {
        --m_State.Faults.ZeroReads;
        SaveLocked();
        Record(entry);
        return 0;
    }
    if (m_State.Faults.ShortReads > 0 && n > 200) {
        --m_State.Faults.ShortReads;
        changed = true;
        n = 200;
    }
    const QByteArray sector = m_Reply.isEmpty() ? IdleReply() : m_Reply;
    std::memcpy(pBuffer, sector.constData() + within, size_t(n));
    if (within + n == Sim::kSectorSize && !m_Reply.isEmpty()) {
        m_LastReply = m_Reply;
        m_Reply.clear();
    }
    entry.Transferred = n;
    Record(entry);
    if (changed || m_bDirty)
        SaveLocked();
    return n;
}

int SimChip::HostWrite(qint64 offset, const char* pBuffer, int length)
{
    if (length <= 0 || !pBuffer)
        return 0;
    std::lock_guard<std::mutex> guard(m_Mutex);
    std::optional<SimBoxLock> lock;
    if (!LockAndSyncLocked(lock, nullptr))
        return -1;
    const qint64 start = m_State.CommandOffset;
    if (offset < start || offset >= start + Sim::kSectorSize)
        return length;
    bool changed = false;
    if (TakeExchangeFault(changed)) {
        SaveLocked();
        SimTraceEntry entry;
        Record(entry);
        return -1;
    }
    const int within = int(offset - start);
    const int n = qMin<int>(length, Sim::kSectorSize - within);
    std::memcpy(m_Incoming.data() + within, pBuffer, size_t(n));
    if (within + n == Sim::kSectorSize) {
        SimTraceEntry entry;
        entry.Transferred = n;
        Execute(m_Incoming, entry);
        Record(entry);
        m_Incoming.fill('\0');
    }
    if (changed || m_bDirty) {
        if (!SaveLocked())
            return -1;
    }
    return n;
}

void SimChip::SetReply(const QByteArray& rReply)
{
    if (m_State.Faults.StaleReplies > 0) {
        --m_State.Faults.StaleReplies;
        m_bDirty = true;
        m_Reply = m_LastReply.isEmpty() ? IdleReply() : m_LastReply;
        return;
    }
    m_Reply = rReply;
}

void SimChip::Execute(const QByteArray& rSector, SimTraceEntry& rEntry)
{
    const uchar* s = reinterpret_cast<const uchar*>(rSector.constData());
    rEntry.What = SimTraceEntry::CommandWrite;
    rEntry.Area = s[0];
    rEntry.Command = s[1];
    rEntry.Address = SimCodec::Le16(s + 2);
    rEntry.Length = SimCodec::Le16(s + 4);
    if (m_bTrace)
        rEntry.Sector = rSector;
    if (SimCodec::Be32(s + 124) != Sim::kSignature) {
        rEntry.bBadSignature = true;
        ++m_uiBadSignature;
        return;
    }
    if (IsMixed(s)) {
        rEntry.bMixed = true;
        ++m_uiMixed;
    }
    const quint8 command = s[1];
    const quint16 address = rEntry.Address;
    const int length = rEntry.Length;
    const qint64 now = NowMs();

    if (command == Sim::kCmdWriteMemory) {
        if (length >= 1 && length <= Sim::kMaxPiece) {
            WriteArea(s[0], address, rSector.constData() + 256, length);
            m_bDirty = true;
        }
    } else if (command == Sim::kCmdReadMemory) {
        QByteArray reply(Sim::kSectorSize, '\0');
        if (length >= 1 && length <= Sim::kMaxPiece)
            reply.replace(256, length, ReadArea(s[0], address, length));
        SetReply(reply);
    } else if (command >= Sim::kCmdMountFirst && command <= Sim::kCmdMountLast) {
        ++m_State.Drives[command - Sim::kCmdMountFirst].uiMountCount;
        m_bDirty = true;
    } else if (command == Sim::kCmdApplyMap) {
        ++m_State.uiApplyCount;
        m_bDirty = true;
    } else if (command == Sim::kCmdEnvironment) {
        QByteArray reply(Sim::kSectorSize, '\0');
        if (length == Sim::kSectorSize) {
            if (!m_State.bEnvironmentSetUp || m_State.SystemFanLimit != s[314] || m_State.SupplyFanLimit != s[317]) {
                m_State.SystemFanLimit = s[314];
                m_State.SupplyFanLimit = s[317];
                m_State.bEnvironmentSetUp = true;
                m_bDirty = true;
            }
            reply = rSector;
        }
        reply[Sim::kEnvTemperature] = char(m_State.TemperatureRaw);
        reply[Sim::kEnvSupplyFan] = char(m_State.SupplyFan);
        reply[Sim::kEnvSystemFan] = char(m_State.SystemFan);
        reply[Sim::kEnvValidity] = char(m_State.Faults.bBadEnvironment ? 1 : 0);
        SetReply(reply);
    } else if (command == Sim::kCmdCopyControl) {
        SimCopy& c = m_State.Copy;
        if (m_State.SettleCopy(now))
            m_bDirty = true;
        if (s[68] == 12) {
            if (c.Status == Sim::kCopyRunning && !m_State.Faults.bIgnoreCancel) {
                c.uiRemaining = m_State.CopyRemaining(now);
                c.uiStartedMs = now;
                c.Status = Sim::kCopyCancelled;
                m_bDirty = true;
            }
        } else if (s[68] == 0) {
            SimCopy job;
            job.uiRequested = SimCodec::DecodeLba48(s + 8);
            job.uiRemaining = SimCodec::DecodeLba48(s + 16);
            job.uiSourceStart = SimCodec::DecodeLba48(s + 24);
            job.SourceDrive = int(s[67] & 0x0F) - 1;
            const int nibble[4] = {s[65] >> 4, s[65] & 0x0F, s[64] & 0x0F, s[64] >> 4};
            for (int i = 0; i < 4; ++i) {
                job.DestDrive[i] = nibble[i] - 1;
                job.uiDestStart[i] = job.DestDrive[i] >= 0 ? SimCodec::DecodeLba48(s + 32 + 8 * i) : 0;
                if (job.DestDrive[i] >= Sim::kSlots)
                    job.DestDrive[i] = -1;
            }
            job.CommandID = s[69];
            job.uiStartedMs = now;
            job.Status = Sim::kCopyRunning;
            if (job.SourceDrive >= Sim::kSlots)
                job.SourceDrive = -1;
            // The copy goes from the first sector still to copy to the end
            // of the requested range, on every drive involved.
            const quint64 done = job.uiRequested >= job.uiRemaining ? job.uiRequested - job.uiRemaining : 0;
            auto fits = [&](int drive, quint64 startSector) {
                if (drive < 0 || !m_State.Drives[drive].bPresent)
                    return true;   // a missing drive is reported as gone
                const quint64 base = startSector >= done ? startSector - done : 0;
                return base + job.uiRequested <= m_State.Drives[drive].uiCapacity;
            };
            if (job.uiRemaining > job.uiRequested || !fits(job.SourceDrive, job.uiSourceStart))
                job.Status = Sim::kCopySourceError;
            for (int i = 0; i < 4 && job.Status == Sim::kCopyRunning; ++i)
                if (!fits(job.DestDrive[i], job.uiDestStart[i]))
                    job.Status = Sim::kCopyDestinationError;
            if (job.DestDrive[0] < 0 && job.Status == Sim::kCopyRunning)
                job.Status = Sim::kCopyDestinationError;
            c = job;
            m_State.SettleCopy(now);
            m_bDirty = true;
        }
    } else if (command == Sim::kCmdCopyStatus) {
        if (m_State.SettleCopy(now))
            m_bDirty = true;
        const SimCopy& c = m_State.Copy;
        QByteArray reply(Sim::kSectorSize, '\0');
        uchar* r = reinterpret_cast<uchar*>(reply.data()) + 256;
        SimCodec::EncodeLba48(m_State.CopyRemaining(now), r);
        SimCodec::EncodeLba48(c.uiRequested, r + 8);
        r[16] = c.Status;
        r[17] = c.CommandID;
        SetReply(reply);
    }
}

QByteArray SimChip::ReadArea(quint8 area, quint16 address, int length) const
{
    QByteArray out(length, '\0');
    SimBoxState& state = const_cast<SimBoxState&>(m_State);
    bool known = false;
    const QByteArray& memory = state.Area(area, known);
    if (!known)
        return out;
    QByteArray identify[Sim::kSlots];
    for (int i = 0; i < length; ++i) {
        const int a = (address + i) & 0xFFFF;
        char value = memory[a];
        if (area == Sim::kAreaData) {
            if (a >= Sim::kDataPresence && a < Sim::kDataPresence + 4) {
                value = 0;
                if (a == Sim::kDataPresence + 1) {
                    for (int n = 0; n < Sim::kSlots; ++n)
                        if (m_State.Drives[n].bPresent && !m_State.Drives[n].bFailed)
                            value = char(uchar(value) | (1u << n));
                }
            } else if (a >= Sim::kDataStatusRecords && a < Sim::kDataStatusRecords + 16 * Sim::kSlots) {
                const int slot = (a - Sim::kDataStatusRecords) / 16;
                const SimDrive& d = m_State.Drives[slot];
                value = 0;
                if ((a - Sim::kDataStatusRecords) % 16 == 2 && d.bPresent)
                    value = char(d.bFailed ? 8 : 2);
            } else if (a >= Sim::kDataIdentify && a < Sim::kDataIdentify + 512 * Sim::kSlots) {
                const int slot = (a - Sim::kDataIdentify) / 512;
                const SimDrive& d = m_State.Drives[slot];
                value = 0;
                if (d.bPresent) {
                    if (identify[slot].isEmpty())
                        identify[slot] = SimCodec::BuildIdentify(d);
                    value = identify[slot][(a - Sim::kDataIdentify) % 512];
                }
            }
        } else if (area == Sim::kAreaScp && a == Sim::kScpRevision + 1) {
            value = char(m_State.Revision);
        }
        out[i] = value;
    }
    return out;
}

void SimChip::WriteArea(quint8 area, quint16 address, const char* pData, int length)
{
    bool known = false;
    QByteArray& memory = m_State.Area(area, known);
    if (!known)
        return;
    for (int i = 0; i < length; ++i)
        memory[(address + i) & 0xFFFF] = pData[i];
    if (area == Sim::kAreaScp) {
        const uchar* w = reinterpret_cast<const uchar*>(memory.constData()) + Sim::kScpControl;
        if (w[0] == 4 && w[1] == 0 && w[2] == 0 && w[3] == 0)
            Reset();
    }
}

void SimChip::Reset()
{
    const qint64 now = NowMs();
    m_State.Data.replace(Sim::kDataLiveMap, Sim::kMapTableSize,
                         m_State.Eeprom0.mid(Sim::kEepromMapCopy1, Sim::kMapTableSize));
    m_State.SettleCopy(now);
    if (m_State.Copy.Status == Sim::kCopyRunning) {
        m_State.Copy.uiRemaining = m_State.CopyRemaining(now);
        m_State.Copy.uiStartedMs = now;
        m_State.Copy.Status = Sim::kCopyStopped;
    }
    m_State.Scp.replace(Sim::kScpControl, 4, QByteArray(4, '\0'));
    ++m_State.uiResetCount;
    m_Reply.clear();
    m_bDirty = true;
}

void SimChip::Record(const SimTraceEntry& rEntry)
{
    if (m_bTrace)
        m_Trace.append(rEntry);
    if (m_TransferHook)
        m_TransferHook(rEntry);
    if (m_TraceFile.isEmpty())
        return;
    QFile f(m_TraceFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString line = rEntry.What == SimTraceEntry::ReplyRead
        ? QStringLiteral("%1 read %2\n").arg(m_Path).arg(rEntry.Transferred)
        : QStringLiteral("%1 command %2 area %3 address 0x%4 length %5%6%7\n")
              .arg(m_Path)
              .arg(rEntry.Command)
              .arg(rEntry.Area)
              .arg(rEntry.Address, 0, 16)
              .arg(rEntry.Length)
              .arg(rEntry.bBadSignature ? QStringLiteral(" bad-signature") : QString())
              .arg(rEntry.bMixed ? QStringLiteral(" mixed") : QString());
    f.write(line.toUtf8());
}

void SimChip::SetTraceEnabled(bool bEnabled)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_bTrace = bEnabled;
}

void SimChip::SetTransferHook(std::function<void(const SimTraceEntry&)> hook)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_TransferHook = std::move(hook);
}

QList<SimTraceEntry> SimChip::GetTrace() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_Trace;
}

void SimChip::ClearTrace()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    m_Trace.clear();
}

int SimChip::CountCommands(quint8 command) const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    int count = 0;
    for (const SimTraceEntry& e : m_Trace)
        if (e.What == SimTraceEntry::CommandWrite && e.Command == command && !e.bBadSignature)
            ++count;
    return count;
}

quint32 SimChip::GetMixedCount() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_uiMixed;
}

quint32 SimChip::GetBadSignatureCount() const
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    return m_uiBadSignature;
}

bool SimChip::Snapshot(SimBoxState& rState, QString* pError)
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    std::optional<SimBoxLock> lock;
    if (!LockAndSyncLocked(lock, pError))
        return false;
    if (m_State.SettleCopy(NowMs()))
        SaveLocked();
    rState = m_State;
    return true;
}
