#include "SimBoxState.h"

#include <QDataStream>
#include <QIODevice>

#include "SimCodec.h"

namespace {

constexpr quint32 kStateMagic = 0x53494D42;   // "SIMB": start of the state block
constexpr int kStreamVersion = QDataStream::Qt_6_0;

void WriteDrive(QDataStream& s, const SimDrive& d)
{
    s << d.bPresent << d.bFailed << d.bLba48 << d.Serial << d.Model << quint64(d.uiCapacity)
      << quint32(d.uiMountCount);
}

void ReadDrive(QDataStream& s, SimDrive& d)
{
    quint64 capacity = 0;
    quint32 mounts = 0;
    s >> d.bPresent >> d.bFailed >> d.bLba48 >> d.Serial >> d.Model >> capacity >> mounts;
    d.uiCapacity = capacity;
    d.uiMountCount = mounts;
}

} // namespace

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
    s << kStateMagic << qint64(iCommandOffset) << quint8(uiRevision) << Eeprom0 << Eeprom1 << Data << Scp;
    for (const SimDrive& d : aDrives)
        WriteDrive(s, d);
    s << qint8(iTemperatureRaw) << quint8(uiSystemFan) << quint8(uiSupplyFan) << bEnvironmentSetUp
      << quint8(uiSystemFanLimit) << quint8(uiSupplyFanLimit);
    s << quint8(Copy.uiStatus) << quint8(Copy.uiCommandID) << quint64(Copy.uiRequested)
      << quint64(Copy.uiRemaining) << qint64(Copy.iStartedMs) << qint32(Copy.iSourceDrive)
      << quint64(Copy.uiSourceStart);
    for (int i = 0; i < 4; ++i)
        s << qint32(Copy.aDestDrive[i]) << quint64(Copy.aDestStart[i]);
    s << quint64(uiCopyRate);
    s << quint32(Faults.uiOpenFailures) << quint32(Faults.uiIoErrorCountdown) << quint32(Faults.uiShortReads)
      << quint32(Faults.uiZeroReads) << quint32(Faults.uiStaleReplies) << Faults.bIgnoreCancel
      << Faults.bBadEnvironment;
    s << quint32(uiResetCount) << quint32(uiApplyCount);
    return out;
}

bool SimBoxState::Deserialize(const QByteArray& rBytes, SimBoxState& rState, QString& rError)
{
    QDataStream s(rBytes);
    s.setVersion(kStreamVersion);
    SimBoxState st;
    quint32 magic = 0;
    qint64 offset = 0;
    quint8 revision = 0;
    s >> magic >> offset >> revision >> st.Eeprom0 >> st.Eeprom1 >> st.Data >> st.Scp;
    if (s.status() != QDataStream::Ok || magic != kStateMagic) {
        rError = QStringLiteral("the box state is not in a known format");
        return false;
    }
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
    quint32 f[5] = {0, 0, 0, 0, 0};
    for (quint32& v : f)
        s >> v;
    s >> st.Faults.bIgnoreCancel >> st.Faults.bBadEnvironment;
    quint32 resets = 0, applies = 0;
    s >> resets >> applies;
    if (s.status() != QDataStream::Ok || !s.atEnd()) {
        rError = QStringLiteral("the box state is incomplete or has trailing bytes");
        return false;
    }
    if (st.Eeprom0.size() != Sim::kAreaSize || st.Eeprom1.size() != Sim::kAreaSize
        || st.Data.size() != Sim::kAreaSize || st.Scp.size() != Sim::kAreaSize) {
        rError = QStringLiteral("a memory area of the box has the wrong size");
        return false;
    }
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
    rState = st;
    return true;
}

QByteArray& SimBoxState::Area(quint8 area, bool& bKnown)
{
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
    return SimCodec::DecodeSerial(Eeprom0.mid(Sim::kEepromSerial, 8));
}

void SimBoxState::SetSerialNumber(const QString& rSerial)
{
    const QByteArray chip = SimCodec::EncodeSerial(rSerial);
    Eeprom0.replace(Sim::kEepromSerial, 8, chip);
}

QString SimBoxState::FirmwareVersion(int bank) const
{
    const QByteArray& eeprom = bank == 0 ? Eeprom0 : Eeprom1;
    return SimCodec::DecodeVersion(eeprom.mid(Sim::kEepromTrailer, 4));
}

void SimBoxState::SetFirmwareVersion(int bank, quint16 major, quint16 minor)
{
    QByteArray& eeprom = bank == 0 ? Eeprom0 : Eeprom1;
    uchar* p = reinterpret_cast<uchar*>(eeprom.data()) + Sim::kEepromTrailer;
    SimCodec::PutLe16(p, major);
    SimCodec::PutLe16(p + 2, minor);
}

void SimBoxState::FillFirmware(int bank, quint32 seed)
{
    // A recognisable pattern for the code part of a bank.
    QByteArray& eeprom = bank == 0 ? Eeprom0 : Eeprom1;
    quint32 x = seed ? seed : 1;
    for (int i = 0; i < 0xE000; ++i) {
        x = x * 1103515245u + 12345u;
        eeprom[i] = char(x >> 24);
    }
}

quint64 SimBoxState::CopyRemaining(qint64 nowMs) const
{
    if (Copy.uiStatus != Sim::kCopyRunning || uiCopyRate == 0 || nowMs <= Copy.iStartedMs)
        return Copy.uiRemaining;
    const quint64 elapsed = quint64(nowMs - Copy.iStartedMs);
    const quint64 done = uiCopyRate * elapsed / 1000;
    return done >= Copy.uiRemaining ? 0 : Copy.uiRemaining - done;
}

bool SimBoxState::SettleCopy(qint64 nowMs)
{
    if (Copy.uiStatus != Sim::kCopyRunning)
        return false;
    auto usable = [&](int id) {
        return id >= 0 && id < Sim::kSlots && aDrives[id].bPresent;
    };
    auto failed = [&](int id) { return usable(id) && aDrives[id].bFailed; };
    quint8 outcome = Sim::kCopyRunning;
    bool anyGone = !usable(Copy.iSourceDrive);
    for (int i = 0; i < 4; ++i)
        if (Copy.aDestDrive[i] >= 0 && !usable(Copy.aDestDrive[i]))
            anyGone = true;
    if (anyGone) {
        outcome = Sim::kCopyDriveGone;
    } else if (failed(Copy.iSourceDrive)) {
        outcome = Sim::kCopySourceError;
    } else {
        for (int i = 0; i < 4; ++i)
            if (failed(Copy.aDestDrive[i]))
                outcome = Sim::kCopyDestinationError;
    }
    const quint64 remaining = CopyRemaining(nowMs);
    if (outcome == Sim::kCopyRunning && remaining == 0)
        outcome = Sim::kCopyDone;
    if (outcome == Sim::kCopyRunning)
        return false;
    Copy.uiRemaining = remaining;
    Copy.iStartedMs = nowMs;
    Copy.uiStatus = outcome;
    return true;
}
