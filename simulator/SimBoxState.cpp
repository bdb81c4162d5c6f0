/*
 * Turns the whole simulated box state into bytes with QDataStream at a fixed stream version, reads
 * it back, and does the state's copy-job bookkeeping. The byte layout has two blocks. The first
 * starts with kStateMagic and ends with the reset and apply counts. The second starts with
 * kDataMagic and holds drive extents, copy stretches, data sets and the event log. Deserialize
 * reads into a scratch state, checks the magics, stream status, exact end, area sizes and slot
 * ranges, and only then hands the state to the caller. For copy jobs, CopyRemaining derives
 * progress from rate and elapsed time, SettleCopy picks the job's outcome, and EndCopy freezes the
 * result and tells SimTruth.
 */
#include "SimBoxState.h"

#include <QDataStream>
#include <QIODevice>

#include "SimCodec.h"
#include "SimTruth.h"

namespace {

constexpr quint32 kStateMagic = 0x53494D42;   // "SIMB": start of the state block
constexpr quint32 kDataMagic = 0x53494D44;    // "SIMD": start of what the drives hold
// Fixing the stream version keeps the encoding of strings, byte arrays and integers the same for
// every reader and writer of a box file.
constexpr int kStreamVersion = QDataStream::Qt_6_0;

void WriteContent(QDataStream& s, const SimContent& c)
{
    // Every field goes out with an explicit width, so the layout does not depend on the in-memory
    // types; ReadContent must read the same fields in the same order.
    s << c.DataSet << quint32(c.uiGeneration);
}

void ReadContent(QDataStream& s, SimContent& c)
{
    // The value is read into a fixed-width local and then assigned, because QDataStream's
    // operators need the exact type that was written.
    quint32 generation = 0;
    s >> c.DataSet >> generation;
    c.uiGeneration = generation;
}

void WriteEvent(QDataStream& s, const SimEvent& e)
{
    // The stream has no field tags: the order here must match ReadEvent exactly, or every later
    // field of the file is misread.
    s << quint64(e.uiSeq) << qint64(e.iTimeMs) << quint8(e.uiKind) << qint32(e.iSlot) << quint32(e.uiDrive)
      << quint64(e.uiStart);
    WriteContent(s, e.Content);
    s << qint32(e.iSourceSlot) << quint32(e.uiSourceDrive) << quint64(e.uiSourceStart);
    WriteContent(s, e.SourceContent);
    s << quint64(e.uiOffset) << quint8(e.uiStatus) << e.DataSet << e.Serials;
}

void ReadEvent(QDataStream& s, SimEvent& e)
{
    // The locals are initialised so that a stream that has run dry still leaves defined values;
    // Deserialize checks the stream status afterwards.
    quint64 seq = 0, start = 0, sourceStart = 0, offset = 0;
    qint64 time = 0;
    quint8 kind = 0, status = 0;
    qint32 slot = -1, sourceSlot = -1;
    quint32 drive = 0, sourceDrive = 0;
    s >> seq >> time >> kind >> slot >> drive >> start;
    ReadContent(s, e.Content);
    s >> sourceSlot >> sourceDrive >> sourceStart;
    ReadContent(s, e.SourceContent);
    s >> offset >> status >> e.DataSet >> e.Serials;
    e.uiSeq = seq;
    e.iTimeMs = time;
    e.uiKind = kind;
    e.iSlot = slot;
    e.uiDrive = drive;
    e.uiStart = start;
    e.iSourceSlot = sourceSlot;
    e.uiSourceDrive = sourceDrive;
    e.uiSourceStart = sourceStart;
    e.uiOffset = offset;
    e.uiStatus = status;
}

void WriteDataSet(QDataStream& s, const SimDataSet& d)
{
    // The place count goes ahead of the list so the reader knows how many slot, start and size
    // triples follow.
    s << d.Id << qint32(d.iVolumeId) << quint32(d.uiNewest) << quint32(d.Places.size());
    for (const SimPlace& p : d.Places)
        s << qint32(p.iSlot) << quint64(p.uiStart) << quint64(p.uiSize);
}

bool ReadDataSet(QDataStream& s, SimDataSet& d)
{
    qint32 volume = -1;
    quint32 newest = 0, count = 0;
    s >> d.Id >> volume >> newest >> count;
    // More than 64 places is refused before any place is read; the caller treats false as a
    // damaged file.
    if (count > 64)
        return false;
    d.iVolumeId = volume;
    d.uiNewest = newest;
    // Reading also stops at the first failed read, so a truncated stream does not append a run of
    // defaulted places.
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        qint32 slot = -1;
        quint64 start = 0, size = 0;
        s >> slot >> start >> size;
        d.Places.append({slot, start, size});
    }
    return true;
}

} // namespace

void SimBoxState::WriteDrive(QDataStream& s, const SimDrive& d)
{
    // This is the slot's description in the first block, with no count or marker; ReadDrive reads
    // the same seven fields in this order.
    s << d.bPresent << d.bFailed << d.bLba48 << d.Serial << d.Model << quint64(d.uiCapacity)
      << quint32(d.uiMountCount);
}

void SimBoxState::ReadDrive(QDataStream& s, SimDrive& d)
{
    quint64 capacity = 0;
    quint32 mounts = 0;
    s >> d.bPresent >> d.bFailed >> d.bLba48 >> d.Serial >> d.Model >> capacity >> mounts;
    d.uiCapacity = capacity;
    d.uiMountCount = mounts;
}

void SimBoxState::WriteDriveData(QDataStream& s, const SimDrive& d)
{
    // The drive's identity, its no-serial flag and its extents belong to the second block, after
    // kDataMagic.
    s << quint32(d.uiId) << d.bNoSerial << quint32(d.Extents.size());
    for (const SimExtent& x : d.Extents) {
        s << quint64(x.uiStart) << quint64(x.uiSize);
        WriteContent(s, x.Content);
        s << x.bCopyTarget << x.bFromStart << x.CopySet << quint32(x.uiCopyBase) << quint32(x.uiCopyWrites)
          << quint32(x.uiSourceDrive) << quint64(x.uiSourceStart);
    }
}

void SimBoxState::ReadDriveData(QDataStream& s, SimDrive& d)
{
    quint32 id = 0, count = 0;
    s >> id >> d.bNoSerial >> count;
    d.uiId = id;
    // The extents are cleared before the count check, so a refused count leaves an empty list
    // rather than an earlier drive's.
    d.Extents.clear();
    // A drive holds a few partitions; anything more is a damaged file.
    if (count > 64) {
        // The function returns nothing, so it reports a bad count through the stream status, which
        // makes the caller's later status check fail.
        s.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        SimExtent x;
        quint64 start = 0, size = 0, sourceStart = 0;
        quint32 base = 0, writes = 0, sourceDrive = 0;
        s >> start >> size;
        ReadContent(s, x.Content);
        s >> x.bCopyTarget >> x.bFromStart >> x.CopySet >> base >> writes >> sourceDrive >> sourceStart;
        x.uiStart = start;
        x.uiSize = size;
        x.uiCopyBase = base;
        x.uiCopyWrites = writes;
        x.uiSourceDrive = sourceDrive;
        x.uiSourceStart = sourceStart;
        d.Extents.append(x);
    }
}

void SimBoxState::Log(SimEvent event, qint64 nowMs)
{
    // Sequence numbers start at 1 and keep rising after old events are dropped. Example: after 600
    // calls, Events holds numbers 89 to 600 and uiEventCount is 600.
    event.uiSeq = ++uiEventCount;
    event.iTimeMs = nowMs;
    Events.append(event);
    while (Events.size() > kMaxEvents)
        Events.removeFirst();
}

// Each memory area starts as kAreaSize zero bytes; Deserialize refuses any area of another size,
// so this size holds for every state.
SimBoxState::SimBoxState()
    : Eeprom0(Sim::kAreaSize, '\0'),
      Eeprom1(Sim::kAreaSize, '\0'),
      Data(Sim::kAreaSize, '\0'),
      Scp(Sim::kAreaSize, '\0')
{
}

QByteArray SimBoxState::Serialize() const
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setVersion(kStreamVersion);
    // The first block ends with the reset and apply counts, and Deserialize with bWithData false
    // reads only that block, so newer fields belong only after kDataMagic.
    s << kStateMagic << qint64(iCommandOffset) << quint8(uiRevision) << Eeprom0 << Eeprom1 << Data << Scp;
    for (const SimDrive& d : aDrives)
        WriteDrive(s, d);
    s << qint8(iTemperatureRaw) << quint8(uiSystemFan) << quint8(uiSupplyFan) << bEnvironmentSetUp
      << quint8(uiSystemFanLimit) << quint8(uiSupplyFanLimit);
    s << quint8(Copy.uiStatus) << quint8(Copy.uiCommandID) << quint64(Copy.uiRequested)
      << quint64(Copy.uiRemaining) << qint64(Copy.iStartedMs) << qint32(Copy.iSourceDrive)
      << quint64(Copy.uiSourceStart);
    // Always four destination pairs are written, unused ones included.
    for (int i = 0; i < 4; ++i)
        s << qint32(Copy.aDestDrive[i]) << quint64(Copy.aDestStart[i]);
    s << quint64(uiCopyRate);
    s << quint32(Faults.uiOpenFailures) << quint32(Faults.uiIoErrorCountdown) << quint32(Faults.uiShortReads)
      << quint32(Faults.uiZeroReads) << quint32(Faults.uiStaleReplies) << Faults.bIgnoreCancel
      << Faults.bBadEnvironment;
    s << quint32(uiResetCount) << quint32(uiApplyCount);
    // Everything after this marker is the second block.
    s << kDataMagic;
    for (const SimDrive& d : aDrives)
        WriteDriveData(s, d);
    s << quint64(Copy.uiSourceExtent);
    for (quint64 start : Copy.aDestExtent)
        s << quint64(start);
    // uiDataSetCount counts the data sets ever made; DataSets.size() is how many are held now, and
    // that is the count the reader loops on.
    s << quint32(Faults.uiKillHostCountdown) << quint32(uiDataSetCount) << quint32(DataSets.size());
    for (const SimDataSet& d : DataSets)
        WriteDataSet(s, d);
    s << quint64(uiEventCount) << quint32(Events.size());
    for (const SimEvent& e : Events)
        WriteEvent(s, e);
    return out;
}

bool SimBoxState::Deserialize(const QByteArray& rBytes, SimBoxState& rState, QString& rError, bool bWithData)
{
    QDataStream s(rBytes);
    s.setVersion(kStreamVersion);
    // Reading into a fresh state means a refused file leaves rState untouched.
    SimBoxState st;
    quint32 magic = 0;
    qint64 offset = 0;
    quint8 revision = 0;
    s >> magic >> offset >> revision >> st.Eeprom0 >> st.Eeprom1 >> st.Data >> st.Scp;
    // The magic is checked right after the four areas; a mismatch means nothing that follows would
    // be meaningful.
    if (s.status() != QDataStream::Ok || magic != kStateMagic) {
        rError = QStringLiteral("the box state is not in a known format");
        return false;
    }
    // The stream carries no drive count: exactly Sim::kSlots drive records are read, matching the
    // kSlots that Serialize writes.
    for (SimDrive& d : st.aDrives)
        ReadDrive(s, d);
    qint8 temperature = 0;
    quint8 sysFan = 0, psFan = 0, sysLimit = 0, psLimit = 0;
    s >> temperature >> sysFan >> psFan >> st.bEnvironmentSetUp >> sysLimit >> psLimit;
    quint8 copyStatus = 0, copyId = 0;
    quint64 requested = 0, remaining = 0, sourceStart = 0, rate = 0;
    qint64 started = 0;
    qint32 source = 0;
    s >> copyStatus >> copyId >> requested >> remaining >> started >> source >> sourceStart;
    for (int i = 0; i < 4; ++i) {
        qint32 drive = 0;
        quint64 start = 0;
        s >> drive >> start;
        st.Copy.aDestDrive[i] = drive;
        st.Copy.aDestStart[i] = start;
    }
    s >> rate;
    // The five counters arrive in Serialize's order: open failures, I/O error countdown, short
    // reads, zero reads, stale replies.
    quint32 f[5] = {0, 0, 0, 0, 0};
    for (quint32& v : f)
        s >> v;
    s >> st.Faults.bIgnoreCancel >> st.Faults.bBadEnvironment;
    quint32 resets = 0, applies = 0;
    s >> resets >> applies;
    if (bWithData) {
        quint32 dataMagic = 0;
        s >> dataMagic;
        // A file of the first format has no marker here, so it is refused when read with data.
        if (dataMagic != kDataMagic) {
            rError = QStringLiteral("the box state does not say what its drives hold");
            return false;
        }
        for (SimDrive& d : st.aDrives)
            ReadDriveData(s, d);
        quint64 sourceExtent = 0;
        s >> sourceExtent;
        st.Copy.uiSourceExtent = sourceExtent;
        for (quint64& rStart : st.Copy.aDestExtent) {
            quint64 start = 0;
            s >> start;
            rStart = start;
        }
        quint32 kill = 0, made = 0, sets = 0;
        s >> kill >> made >> sets;
        st.Faults.uiKillHostCountdown = kill;
        st.uiDataSetCount = made;
        // The count check sits inside the loop, so it runs only once a set is read; a count of
        // zero skips the loop and the check.
        for (quint32 i = 0; i < sets && s.status() == QDataStream::Ok; ++i) {
            SimDataSet d;
            if (!ReadDataSet(s, d) || sets > 256) {
                rError = QStringLiteral("the box state holds impossible values");
                return false;
            }
            st.DataSets.append(d);
        }
        quint64 logged = 0;
        quint32 events = 0;
        s >> logged >> events;
        // The count is checked before any event is read, because Log never keeps more than
        // kMaxEvents.
        if (events > quint32(kMaxEvents)) {
            rError = QStringLiteral("the box state holds impossible values");
            return false;
        }
        st.uiEventCount = logged;
        for (quint32 i = 0; i < events && s.status() == QDataStream::Ok; ++i) {
            SimEvent e;
            ReadEvent(s, e);
            st.Events.append(e);
        }
    } else {
        // A copy started before the drives' data was kept: its stretches
        // are where its fields point.
        st.Copy.uiSourceExtent = sourceStart;
        for (int i = 0; i < 4; ++i)
            st.Copy.aDestExtent[i] = st.Copy.aDestStart[i];
    }
    // Requiring the stream to end exactly also refuses a second-format file read with bWithData
    // false, because its data block would be left over.
    if (s.status() != QDataStream::Ok || !s.atEnd()) {
        rError = QStringLiteral("the box state is incomplete or has trailing bytes");
        return false;
    }
    // The areas are indexed by 16-bit addresses elsewhere, so their size is enforced here rather
    // than trusted.
    if (st.Eeprom0.size() != Sim::kAreaSize || st.Eeprom1.size() != Sim::kAreaSize
        || st.Data.size() != Sim::kAreaSize || st.Scp.size() != Sim::kAreaSize) {
        rError = QStringLiteral("a memory area of the box has the wrong size");
        return false;
    }
    // These values later index aDrives; -1 means no source drive, and anything from kSlots up is
    // refused.
    if (offset < 0 || source < -1 || source >= Sim::kSlots) {
        rError = QStringLiteral("the box state holds impossible values");
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (st.Copy.aDestDrive[i] < -1 || st.Copy.aDestDrive[i] >= Sim::kSlots) {
            rError = QStringLiteral("the box state holds impossible values");
            return false;
        }
    }
    // The scalars are copied into the state only after every check has passed.
    st.iCommandOffset = offset;
    st.uiRevision = revision;
    st.iTemperatureRaw = temperature;
    st.uiSystemFan = sysFan;
    st.uiSupplyFan = psFan;
    st.uiSystemFanLimit = sysLimit;
    st.uiSupplyFanLimit = psLimit;
    st.Copy.uiStatus = copyStatus;
    st.Copy.uiCommandID = copyId;
    st.Copy.uiRequested = requested;
    st.Copy.uiRemaining = remaining;
    st.Copy.iStartedMs = started;
    st.Copy.iSourceDrive = source;
    st.Copy.uiSourceStart = sourceStart;
    st.uiCopyRate = rate;
    st.Faults.uiOpenFailures = f[0];
    st.Faults.uiIoErrorCountdown = f[1];
    st.Faults.uiShortReads = f[2];
    st.Faults.uiZeroReads = f[3];
    st.Faults.uiStaleReplies = f[4];
    st.uiResetCount = resets;
    st.uiApplyCount = applies;
    // The caller's state is replaced as a whole, in one assignment.
    rState = st;
    return true;
}

QByteArray& SimBoxState::Area(quint8 area, bool& bKnown)
{
    // A known area code returns its own buffer. Any other code returns Scp with bKnown false, only
    // so that a reference can be returned; callers skip the area when bKnown is false.
    bKnown = true;
    switch (area) {
    case Sim::kAreaEeprom0: return Eeprom0;
    case Sim::kAreaEeprom1: return Eeprom1;
    case Sim::kAreaData: return Data;
    case Sim::kAreaScp: return Scp;
    default: break;
    }
    bKnown = false;
    return Scp;
}

QString SimBoxState::SerialNumber() const
{
    // The serial number is eight bytes of bank 0 at kEepromSerial, decoded by SimCodec.
    return SimCodec::DecodeSerial(Eeprom0.mid(Sim::kEepromSerial, 8));
}

void SimBoxState::SetSerialNumber(const QString& rSerial)
{
    const QByteArray chip = SimCodec::EncodeSerial(rSerial);
    Eeprom0.replace(Sim::kEepromSerial, 8, chip);
}

QString SimBoxState::FirmwareVersion(int bank) const
{
    // Any bank other than 0 selects Eeprom1.
    const QByteArray& eeprom = bank == 0 ? Eeprom0 : Eeprom1;
    return SimCodec::DecodeVersion(eeprom.mid(Sim::kEepromTrailer, 4));
}

void SimBoxState::SetFirmwareVersion(int bank, quint16 major, quint16 minor)
{
    QByteArray& eeprom = bank == 0 ? Eeprom0 : Eeprom1;
    // The version is two little-endian 16-bit words at kEepromTrailer, major then minor;
    // FirmwareVersion decodes the same four bytes.
    uchar* p = reinterpret_cast<uchar*>(eeprom.data()) + Sim::kEepromTrailer;
    SimCodec::PutLe16(p, major);
    SimCodec::PutLe16(p + 2, minor);
}

void SimBoxState::FillFirmware(int bank, quint32 seed)
{
    // A recognisable pattern for the code part of a bank.
    QByteArray& eeprom = bank == 0 ? Eeprom0 : Eeprom1;
    // A seed of 0 is treated as 1, so seeds 0 and 1 give the same bytes.
    quint32 x = seed ? seed : 1;
    // Each of the first 0xE000 bytes is the top byte of the next linear congruential step, so one
    // seed always gives the same pattern; bytes from 0xE000 on are left alone.
    for (int i = 0; i < 0xE000; ++i) {
        x = x * 1103515245u + 12345u;
        eeprom[i] = char(x >> 24);
    }
}

quint64 SimBoxState::CopyRemaining(qint64 nowMs) const
{
    // Only a running copy with a nonzero rate advances; otherwise the stored count is the answer,
    // and a clock at or before the start adds no progress.
    if (Copy.uiStatus != Sim::kCopyRunning || uiCopyRate == 0 || nowMs <= Copy.iStartedMs)
        return Copy.uiRemaining;
    const quint64 elapsed = quint64(nowMs - Copy.iStartedMs);
    // Example: rate 2000 and 1500 ms elapsed give 3000 done, so 10000 remaining becomes 7000,
    // while 2500 remaining becomes 0 rather than wrapping.
    const quint64 done = uiCopyRate * elapsed / 1000;
    return done >= Copy.uiRemaining ? 0 : Copy.uiRemaining - done;
}

void SimBoxState::EndCopy(quint8 uiStatus, qint64 nowMs)
{
    // The remaining count is worked out before the status changes, because CopyRemaining advances
    // only a running copy. Restamping the start time keeps the frozen count as the copy's final
    // state.
    Copy.uiRemaining = uiStatus == Sim::kCopyDone ? 0 : CopyRemaining(nowMs);
    Copy.iStartedMs = nowMs;
    Copy.uiStatus = uiStatus;
    // SimTruth is told only after the status and count show the copy's end.
    SimTruth::CopyEnded(*this, nowMs);
}

bool SimBoxState::SettleCopy(qint64 nowMs)
{
    if (Copy.uiStatus != Sim::kCopyRunning)
        return false;
    // A slot counts as usable only when it is in range and its drive is present, so -1 is never
    // usable.
    auto usable = [&](int id) {
        return id >= 0 && id < Sim::kSlots && aDrives[id].bPresent;
    };
    auto failed = [&](int id) { return usable(id) && aDrives[id].bFailed; };
    quint8 outcome = Sim::kCopyRunning;
    // An unusable source or used destination gives DriveGone, which beats a failed source, which
    // beats a failed destination. Example: a failed source with a missing destination ends as
    // DriveGone.
    bool anyGone = !usable(Copy.iSourceDrive);
    for (int i = 0; i < 4; ++i)
        if (Copy.aDestDrive[i] >= 0 && !usable(Copy.aDestDrive[i]))
            anyGone = true;
    if (anyGone) {
        outcome = Sim::kCopyDriveGone;
    } else if (failed(Copy.iSourceDrive)) {
        outcome = Sim::kCopySourceError;
    } else {
        // failed() is false for an unused destination (-1), so the loop needs no check of its own
        // for those.
        for (int i = 0; i < 4; ++i)
            if (failed(Copy.aDestDrive[i]))
                outcome = Sim::kCopyDestinationError;
    }
    // Completion counts only when no drive problem was found, so a copy that has run out on a
    // failed drive still ends with the error.
    const quint64 remaining = CopyRemaining(nowMs);
    if (outcome == Sim::kCopyRunning && remaining == 0)
        outcome = Sim::kCopyDone;
    if (outcome == Sim::kCopyRunning)
        return false;
    EndCopy(outcome, nowMs);
    return true;
}
