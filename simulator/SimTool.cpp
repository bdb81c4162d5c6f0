#include "SimTool.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>

#include <cmath>
#include <functional>

#include "SimBoxFile.h"
#include "SimBoxLock.h"
#include "SimCodec.h"

namespace {

constexpr quint64 kSectorsPerGB = 1ull << 21;

struct UsageError
{
    QString Text;
};

QString DefaultSerialFor(const QString& rPath)
{
    const QByteArray digest = QCryptographicHash::hash(QFileInfo(rPath).absoluteFilePath().toUtf8(),
                                                       QCryptographicHash::Sha256);
    return QStringLiteral("SB") + QString::fromLatin1(digest.toHex().left(6)).toUpper();
}

quint64 ParseSize(const QString& rText)
{
    QString t = rText.trimmed();
    quint64 factor = 1;
    if (t.endsWith(QLatin1Char('G'), Qt::CaseInsensitive)) {
        factor = kSectorsPerGB;
        t.chop(1);
    } else if (t.endsWith(QLatin1Char('T'), Qt::CaseInsensitive)) {
        factor = kSectorsPerGB * 1024;
        t.chop(1);
    }
    bool ok = false;
    const quint64 value = t.toULongLong(&ok);
    if (!ok || value == 0 || value > (1ull << 48) / factor)
        throw UsageError{QStringLiteral("bad drive size '%1' (sectors, or a number with G or T)").arg(rText)};
    return value * factor;
}

int ParseSlot(const QString& rText)
{
    bool ok = false;
    const int slot = rText.toInt(&ok);
    if (!ok || slot < 0 || slot >= Sim::kSlots)
        throw UsageError{QStringLiteral("bad slot '%1' (0 to 4)").arg(rText)};
    return slot;
}

quint32 ParseCount(const QString& rText)
{
    bool ok = false;
    const quint32 n = rText.toUInt(&ok);
    if (!ok)
        throw UsageError{QStringLiteral("bad count '%1'").arg(rText)};
    return n;
}

bool ParseOnOff(const QString& rText)
{
    if (rText == QLatin1String("on"))
        return true;
    if (rText == QLatin1String("off"))
        return false;
    throw UsageError{QStringLiteral("expected on or off, not '%1'").arg(rText)};
}

void ParseVersion(const QString& rText, quint16& rMajor, quint16& rMinor)
{
    const QStringList parts = rText.split(QLatin1Char('.'));
    bool ok1 = false, ok2 = false;
    if (parts.size() == 2) {
        const uint major = parts[0].toUInt(&ok1, 16);
        const uint minor = parts[1].toUInt(&ok2, 16);
        ok1 = ok1 && major <= 0xFFFF;
        ok2 = ok2 && minor <= 0xFFFF;
        rMajor = quint16(major);
        rMinor = quint16(minor);
    }
    if (!ok1 || !ok2)
        throw UsageError{QStringLiteral("bad firmware version '%1' (hexadecimal major.minor)").arg(rText)};
}

quint8 ParseFan(const QString& rText, quint8 good, quint8 bad)
{
    if (rText == QLatin1String("ok"))
        return good;
    if (rText == QLatin1String("bad"))
        return bad;
    bool ok = false;
    const uint v = rText.toUInt(&ok);
    if (!ok || v > 255)
        throw UsageError{QStringLiteral("bad fan reading '%1' (0 to 255, ok or bad)").arg(rText)};
    return quint8(v);
}

qint8 TemperatureToRaw(int degrees)
{
    if (degrees < -108 || degrees > 107)
        throw UsageError{QStringLiteral("temperature %1 is out of the chip's range (-108 to 107)").arg(degrees)};
    int raw = int(std::lround(degrees / 0.85));
    for (int candidate : {raw, raw - 1, raw + 1}) {
        if (candidate >= -128 && candidate <= 127 && candidate * 85 / 100 == degrees)
            return qint8(candidate);
    }
    return qint8(qBound(-128, raw, 127));
}

// The chip's unit: degrees are the reading times 0.85, truncated.
int RawToDegrees(qint8 raw)
{
    return int(raw) * 85 / 100;
}

QString SizeText(quint64 sectors)
{
    return QStringLiteral("%1 sectors (%2 GB)").arg(sectors).arg(QString::number(double(sectors) / kSectorsPerGB, 'g', 6));
}

QString CopyStatusText(quint8 code)
{
    switch (code) {
    case Sim::kCopyNone: return QStringLiteral("none");
    case Sim::kCopyRunning: return QStringLiteral("running");
    case Sim::kCopyStopped: return QStringLiteral("stopped");
    case Sim::kCopyCancelled: return QStringLiteral("cancelled");
    case Sim::kCopyDone: return QStringLiteral("done");
    case Sim::kCopyEepromError: return QStringLiteral("EEPROM error");
    case Sim::kCopySourceError: return QStringLiteral("source drive error");
    case Sim::kCopyDestinationError: return QStringLiteral("destination drive error");
    case Sim::kCopyDriveGone: return QStringLiteral("drive unplugged");
    default: return QStringLiteral("code 0x%1").arg(code, 2, 16, QLatin1Char('0'));
    }
}

// Options of the form --name value after the positional arguments.
class Options
{
public:
    Options(const QStringList& rArgs, int first, const QStringList& rKnown, const QStringList& rFlags)
    {
        for (int i = first; i < rArgs.size(); ++i) {
            const QString a = rArgs[i];
            if (!a.startsWith(QLatin1String("--")))
                throw UsageError{QStringLiteral("unexpected argument '%1'").arg(a)};
            const QString name = a.mid(2);
            if (rFlags.contains(name)) {
                Values.insert(name, QString());
                continue;
            }
            if (!rKnown.contains(name))
                throw UsageError{QStringLiteral("unknown option '%1'").arg(a)};
            if (i + 1 >= rArgs.size())
                throw UsageError{QStringLiteral("option '%1' needs a value").arg(a)};
            Values.insert(name, rArgs[++i]);
        }
    }
    bool Has(const QString& rName) const { return Values.contains(rName); }
    QString Value(const QString& rName, const QString& rDefault = QString()) const
    {
        return Values.value(rName, rDefault);
    }

private:
    QMap<QString, QString> Values;
};

void Need(const QStringList& rArgs, int count, const char* pWhat)
{
    if (rArgs.size() < count)
        throw UsageError{QStringLiteral("%1: missing arguments").arg(QLatin1String(pWhat))};
}

SimDrive MakeDrive(quint64 capacity, const QString& rSerial, const QString& rModel, bool bLba48)
{
    SimDrive d;
    d.bPresent = true;
    d.uiCapacity = capacity;
    d.Serial = rSerial.left(20);
    d.Model = rModel.left(40);
    d.bLba48 = bLba48;
    return d;
}

QString DefaultModel(quint64 capacity)
{
    return QStringLiteral("QSIM DISK %1G").arg(capacity / kSectorsPerGB);
}

QString NewDriveSerial(const QString& rBoxSerial, int slot)
{
    // Distinct from every earlier drive of the slot: a replacement is
    // recognised by its serial number.
    return QStringLiteral("QD%1%2-%3")
        .arg(rBoxSerial.left(8))
        .arg(slot)
        .arg(QDateTime::currentMSecsSinceEpoch() % 100000, 5, 10, QLatin1Char('0'));
}

int Create(const QStringList& a, QTextStream& out)
{
    Need(a, 2, "create");
    const QString path = a[1];
    const Options o(a, 2,
                    {QStringLiteral("drives"), QStringLiteral("serial"), QStringLiteral("drive-serials"),
                     QStringLiteral("models"), QStringLiteral("lba28"), QStringLiteral("firmware0"),
                     QStringLiteral("firmware1"), QStringLiteral("revision"), QStringLiteral("location")},
                    {QStringLiteral("force")});
    if (QFileInfo::exists(path) && !o.Has(QStringLiteral("force")))
        throw UsageError{QStringLiteral("%1 exists already (use --force to replace it)").arg(path)};
    SimBoxState st;
    const QString serial = o.Has(QStringLiteral("serial")) ? o.Value(QStringLiteral("serial")) : DefaultSerialFor(path);
    if (serial.size() > 8 || serial.toLatin1().contains('\0') || QString::fromLatin1(serial.toLatin1()) != serial)
        throw UsageError{QStringLiteral("box serial '%1': at most 8 Latin-1 characters").arg(serial)};
    st.SetSerialNumber(serial);

    const QStringList sizes = o.Value(QStringLiteral("drives"), QStringLiteral("250G,250G,250G,250G,250G")).split(QLatin1Char(','));
    if (sizes.size() > Sim::kSlots)
        throw UsageError{QStringLiteral("--drives: at most 5 slots")};
    const QStringList serials = o.Has(QStringLiteral("drive-serials")) ? o.Value(QStringLiteral("drive-serials")).split(QLatin1Char(',')) : QStringList();
    const QStringList models = o.Has(QStringLiteral("models")) ? o.Value(QStringLiteral("models")).split(QLatin1Char(',')) : QStringList();
    QList<int> lba28;
    if (o.Has(QStringLiteral("lba28")))
        for (const QString& s : o.Value(QStringLiteral("lba28")).split(QLatin1Char(',')))
            lba28.append(ParseSlot(s));
    for (int n = 0; n < sizes.size(); ++n) {
        const QString s = sizes[n].trimmed();
        if (s == QLatin1String("-") || s.isEmpty())
            continue;
        const quint64 capacity = ParseSize(s);
        const QString driveSerial = n < serials.size() && !serials[n].isEmpty()
            ? serials[n] : QStringLiteral("QD%1-%2").arg(serial).arg(n);
        const QString model = n < models.size() && !models[n].isEmpty() ? models[n] : DefaultModel(capacity);
        st.aDrives[n] = MakeDrive(capacity, driveSerial, model, !lba28.contains(n));
    }
    quint16 major = 1, minor = 0x20;
    ParseVersion(o.Value(QStringLiteral("firmware0"), QStringLiteral("1.20")), major, minor);
    st.FillFirmware(0, 0x5151 ^ major);
    st.SetFirmwareVersion(0, major, minor);
    ParseVersion(o.Value(QStringLiteral("firmware1"), QStringLiteral("1.10")), major, minor);
    st.FillFirmware(1, 0xA5A5 ^ major);
    st.SetFirmwareVersion(1, major, minor);
    if (o.Has(QStringLiteral("revision"))) {
        bool ok = false;
        const uint rev = o.Value(QStringLiteral("revision")).toUInt(&ok);
        if (!ok || rev > 255)
            throw UsageError{QStringLiteral("bad revision code (0 to 255)")};
        st.uiRevision = quint8(rev);
    }
    const QString location = o.Value(QStringLiteral("location"), QStringLiteral("normal"));
    if (location == QLatin1String("normal"))
        st.iCommandOffset = Sim::kNormalOffset;
    else if (location == QLatin1String("high"))
        st.iCommandOffset = Sim::kHighOffset;
    else if (location == QLatin1String("highest"))
        st.iCommandOffset = Sim::kHighestOffset;
    else
        throw UsageError{QStringLiteral("bad location '%1' (normal, high or highest)").arg(location)};

    QString error;
    if (!SimBoxFile::Save(path, st, error))
        throw error;
    out << "created " << path << " (serial '" << serial << "')\n";
    return 0;
}

void Show(const QString& rPath, const SimBoxState& st, QTextStream& out)
{
    out << "Box file: " << rPath << "\n";
    out << "Serial number: '" << st.SerialNumber() << "'\n";
    out << "Chip revision code: " << st.uiRevision << "\n";
    out << "Command sector at byte offset 0x" << QString::number(st.iCommandOffset, 16).toUpper() << "\n";
    out << "Firmware: bank 0 " << st.FirmwareVersion(0) << ", bank 1 " << st.FirmwareVersion(1) << "\n";
    out << "Temperature: " << RawToDegrees(st.iTemperatureRaw) << " C (raw " << st.iTemperatureRaw << ")\n";
    out << "System fan: " << st.uiSystemFan << (st.uiSystemFan < 226 ? " (good)" : " (bad)")
        << ", power-supply fan: " << st.uiSupplyFan << (st.uiSupplyFan < 170 ? " (good)" : " (bad)") << "\n";
    out << "Environment monitor: " << (st.bEnvironmentSetUp ? "set up" : "not set up") << "\n";
    for (int n = 0; n < Sim::kSlots; ++n) {
        const SimDrive& d = st.aDrives[n];
        out << "Slot " << n << ": ";
        if (!d.bPresent) {
            out << "empty\n";
            continue;
        }
        out << "'" << d.Serial << "' '" << d.Model << "' " << SizeText(d.uiCapacity)
            << (d.bLba48 ? "" : " 28-bit") << (d.bFailed ? " FAILED" : "");
        if (d.uiMountCount)
            out << " mounted " << d.uiMountCount << "x";
        out << "\n";
    }
    const QByteArray live = st.Data.mid(Sim::kDataLiveMap, Sim::kMapTableSize);
    const QList<SimMapEntry> entries = SimCodec::DecodeMapTable(live);
    out << "Live map table:";
    int shown = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const SimMapEntry& e = entries[i];
        if (!e.bValid)
            continue;
        ++shown;
        out << "\n  entry " << i << ": volume " << e.iVolumeId << (e.bBypassed ? " bypass" : "")
            << " raid " << e.iRaidType << " units " << e.uiStartUnits << "-" << e.uiEndUnits << " parts";
        for (int p = 0; p < 4; ++p)
            if (e.aDriveId[p] != 15)
                out << " " << e.aDriveId[p] << "@" << e.aPartitionStart[p] << "/s" << e.aPartitionStatus[p];
    }
    out << (shown ? "\n" : " empty\n");
    if (st.Eeprom0.mid(Sim::kEepromMapCopy1, Sim::kMapTableSize) != live)
        out << "Stored map table differs from the live one\n";
    QList<SimHotSpare> spares;
    if (SimCodec::DecodeHotSpares(st.Eeprom0.mid(Sim::kEepromHotSpare, Sim::kHotSpareSize), spares)) {
        out << "Hot spares:";
        for (const SimHotSpare& s : spares)
            out << " drive " << s.iDriveId << " for volume " << s.iVolumeId << ";";
        out << (spares.isEmpty() ? " none\n" : "\n");
    }
    const QByteArray info = st.Eeprom0.mid(Sim::kEepromDriveInfo, Sim::kDriveInfoSize);
    for (int n = 0; n < Sim::kSlots; ++n) {
        const SimDriveInfo di = SimCodec::DecodeDriveInfo(info, n);
        if (!di.bEmpty)
            out << "Expected in slot " << n << ": '" << di.Serial << "' '" << di.Model << "'"
                << (di.bChecksumOk ? "" : " (bad checksum)") << "\n";
    }
    const SimCopy& c = st.Copy;
    out << "Copy: " << CopyStatusText(c.uiStatus);
    if (c.uiStatus != Sim::kCopyNone) {
        out << ", " << st.CopyRemaining(QDateTime::currentMSecsSinceEpoch()) << " of " << c.uiRequested
            << " sectors left, id " << c.uiCommandID << ", source " << c.iSourceDrive << "@" << c.uiSourceStart
            << ", destination " << c.aDestDrive[0] << "@" << c.aDestStart[0];
    }
    out << ", rate " << st.uiCopyRate << " sectors/s\n";
    const SimFaults& f = st.Faults;
    out << "Faults: open-fail " << f.uiOpenFailures << ", io-error " << f.uiIoErrorCountdown << ", short-read "
        << f.uiShortReads << ", zero-read " << f.uiZeroReads << ", stale-reply " << f.uiStaleReplies
        << ", ignore-cancel " << (f.bIgnoreCancel ? "on" : "off") << ", bad-environment "
        << (f.bBadEnvironment ? "on" : "off") << "\n";
    out << "Resets: " << st.uiResetCount << ", map applies: " << st.uiApplyCount << "\n";
}

// The real path of a box file; refuses anything else before it is locked.
QString ExistingBox(const QString& rPath)
{
    const QString canonical = SimBoxFile::CanonicalPath(rPath);
    if (canonical.isEmpty())
        throw QStringLiteral("%1 does not exist").arg(rPath);
    if (!SimBoxFile::IsBoxFile(canonical))
        throw QStringLiteral("%1 is not a simulated box").arg(rPath);
    return canonical;
}

// Reads the box under its lock, lets the change run, and saves it.
void Change(const QString& rPath, const std::function<void(SimBoxState&)>& rChange)
{
    const QString canonical = ExistingBox(rPath);
    SimBoxLock lock(canonical);
    SimBoxState st;
    QString error;
    if (!SimBoxFile::Load(canonical, st, error))
        throw error;
    rChange(st);
    if (!SimBoxFile::Save(canonical, st, error))
        throw error;
}

int Dispatch(const QStringList& a, QTextStream& out)
{
    const QString cmd = a[0];
    // No command begins with a dash: a mistyped option is named as one
    // rather than taken for a command short of its arguments.
    if (cmd.startsWith(QLatin1Char('-')))
        throw UsageError{QStringLiteral("unknown option '%1'").arg(cmd)};
    if (cmd == QLatin1String("create"))
        return Create(a, out);
    Need(a, 2, qPrintable(cmd));
    const QString path = a[1];
    if (cmd == QLatin1String("show")) {
        if (a.size() > 2)
            throw UsageError{QStringLiteral("show: unexpected argument '%1'").arg(a[2])};
        const QString canonical = ExistingBox(path);
        SimBoxLock lock(canonical);
        SimBoxState st;
        QString error;
        if (!SimBoxFile::Load(canonical, st, error))
            throw error;
        Show(path, st, out);
        return 0;
    }
    if (cmd == QLatin1String("plug") || cmd == QLatin1String("replace")) {
        Need(a, 4, qPrintable(cmd));
        const int slot = ParseSlot(a[2]);
        const quint64 capacity = ParseSize(a[3]);
        const Options o(a, 4, {QStringLiteral("serial"), QStringLiteral("model")}, {QStringLiteral("lba28")});
        const bool replace = cmd == QLatin1String("replace");
        Change(path, [&](SimBoxState& st) {
            if (!replace && st.aDrives[slot].bPresent)
                throw UsageError{QStringLiteral("slot %1 holds a drive already (use replace)").arg(slot)};
            const QString serial = o.Has(QStringLiteral("serial")) ? o.Value(QStringLiteral("serial"))
                                                                   : NewDriveSerial(st.SerialNumber(), slot);
            st.aDrives[slot] = MakeDrive(capacity, serial, o.Value(QStringLiteral("model"), DefaultModel(capacity)),
                                        !o.Has(QStringLiteral("lba28")));
        });
        out << (replace ? "replaced" : "plugged") << " slot " << slot << "\n";
        return 0;
    }
    if (cmd == QLatin1String("unplug") || cmd == QLatin1String("fail") || cmd == QLatin1String("repair")) {
        Need(a, 3, qPrintable(cmd));
        if (a.size() > 3)
            throw UsageError{QStringLiteral("%1: unexpected argument '%2'").arg(cmd, a[3])};
        const int slot = ParseSlot(a[2]);
        Change(path, [&](SimBoxState& st) {
            SimDrive& d = st.aDrives[slot];
            if (!d.bPresent)
                throw UsageError{QStringLiteral("slot %1 is empty").arg(slot)};
            if (cmd == QLatin1String("unplug"))
                d = SimDrive();
            else
                d.bFailed = cmd == QLatin1String("fail");
        });
        out << cmd << " slot " << slot << "\n";
        return 0;
    }
    if (cmd == QLatin1String("temperature")) {
        Need(a, 3, "temperature");
        bool ok = false;
        const int degrees = a[2].toInt(&ok);
        if (!ok)
            throw UsageError{QStringLiteral("bad temperature '%1'").arg(a[2])};
        const qint8 raw = TemperatureToRaw(degrees);
        Change(path, [&](SimBoxState& st) { st.iTemperatureRaw = raw; });
        out << "temperature " << RawToDegrees(raw) << " C (raw " << raw << ")\n";
        return 0;
    }
    if (cmd == QLatin1String("fans")) {
        Need(a, 4, "fans");
        const quint8 system = ParseFan(a[2], 120, 240);
        const quint8 supply = ParseFan(a[3], 100, 200);
        Change(path, [&](SimBoxState& st) {
            st.uiSystemFan = system;
            st.uiSupplyFan = supply;
        });
        out << "fans: system " << system << ", power supply " << supply << "\n";
        return 0;
    }
    if (cmd == QLatin1String("copy")) {
        Need(a, 3, "copy");
        const QString what = a[2];
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        quint64 number = 0;
        if (what == QLatin1String("rate") || what == QLatin1String("remaining")) {
            Need(a, 4, "copy");
            bool ok = false;
            number = a[3].toULongLong(&ok);
            if (!ok)
                throw UsageError{QStringLiteral("bad number '%1'").arg(a[3])};
        }
        Change(path, [&](SimBoxState& st) {
            st.SettleCopy(now);
            SimCopy& c = st.Copy;
            if (what == QLatin1String("rate")) {
                c.uiRemaining = st.CopyRemaining(now);
                c.iStartedMs = now;
                st.uiCopyRate = number;
                return;
            }
            if (c.uiStatus != Sim::kCopyRunning)
                throw UsageError{QStringLiteral("no copy is running (%1)").arg(CopyStatusText(c.uiStatus))};
            c.uiRemaining = st.CopyRemaining(now);
            c.iStartedMs = now;
            if (what == QLatin1String("remaining")) {
                c.uiRemaining = qMin(number, c.uiRequested);
            } else if (what == QLatin1String("finish")) {
                c.uiRemaining = 0;
                c.uiStatus = Sim::kCopyDone;
            } else if (what == QLatin1String("stop")) {
                c.uiStatus = Sim::kCopyStopped;
            } else if (what == QLatin1String("fail-source")) {
                c.uiStatus = Sim::kCopySourceError;
            } else if (what == QLatin1String("fail-destination")) {
                c.uiStatus = Sim::kCopyDestinationError;
            } else if (what == QLatin1String("drive-gone")) {
                c.uiStatus = Sim::kCopyDriveGone;
            } else if (what == QLatin1String("eeprom-error")) {
                c.uiStatus = Sim::kCopyEepromError;
            } else {
                throw UsageError{QStringLiteral("copy: unknown action '%1'").arg(what)};
            }
        });
        out << "copy " << what << "\n";
        return 0;
    }
    if (cmd == QLatin1String("fault")) {
        Need(a, 3, "fault");
        const QString what = a[2];
        if (what != QLatin1String("clear"))
            Need(a, 4, "fault");
        Change(path, [&](SimBoxState& st) {
            SimFaults& f = st.Faults;
            if (what == QLatin1String("clear"))
                f = SimFaults();
            else if (what == QLatin1String("open-fail"))
                f.uiOpenFailures = ParseCount(a[3]);
            else if (what == QLatin1String("io-error"))
                f.uiIoErrorCountdown = ParseCount(a[3]);
            else if (what == QLatin1String("short-read"))
                f.uiShortReads = ParseCount(a[3]);
            else if (what == QLatin1String("zero-read"))
                f.uiZeroReads = ParseCount(a[3]);
            else if (what == QLatin1String("stale-reply"))
                f.uiStaleReplies = ParseCount(a[3]);
            else if (what == QLatin1String("ignore-cancel"))
                f.bIgnoreCancel = ParseOnOff(a[3]);
            else if (what == QLatin1String("bad-environment"))
                f.bBadEnvironment = ParseOnOff(a[3]);
            else
                throw UsageError{QStringLiteral("fault: unknown kind '%1'").arg(what)};
        });
        out << "fault " << what << (a.size() > 3 ? QStringLiteral(" ") + a[3] : QString()) << "\n";
        return 0;
    }
    throw UsageError{QStringLiteral("unknown command '%1'").arg(cmd)};
}

} // namespace

QString SimTool::Usage()
{
    return QStringLiteral(
        "Usage: quenvar-boxsim COMMAND BOX [ARGUMENTS]\n"
        "       quenvar-boxsim -h | -help | --help | -v | -version | --version\n"
        "\n"
        "Creates and changes simulated Quenvar boxes. A box is one file; a host\n"
        "reaches it as a raw disk when a device path leads to it, for example\n"
        "  export QUENVAR_DEVICE_DIR=/tmp/disks\n"
        "  quenvar-boxsim create /tmp/disks/PhysicalDrive0 --drives 250G,250G,-,500G,500G\n"
        "  ln -s PhysicalDrive0 /tmp/disks/PhysicalDrive1   # the same box through a second volume\n"
        "The tool may change a box while a program uses it; the change is seen at\n"
        "that program's next exchange with the chip.\n"
        "\n"
        "Sizes are sectors of 512 bytes, or a number followed by G (2^21 sectors)\n"
        "or T (1024 G). Slots are 0 to 4.\n"
        "\n"
        "Commands:\n"
        "  create BOX [--drives S0,S1,S2,S3,S4]   sizes per slot, '-' for an empty slot\n"
        "             [--serial TEXT]              box serial (at most 8 characters; '' for none)\n"
        "             [--drive-serials A,B,...] [--models A,B,...] [--lba28 SLOT,...]\n"
        "             [--firmware0 X.Y] [--firmware1 X.Y]   versions, hexadecimal (1.20, 1.10)\n"
        "             [--revision CODE]            chip revision code (31)\n"
        "             [--location normal|high|highest]   where the command sector is\n"
        "             [--force]                    replace an existing file\n"
        "  show BOX                                print the box\n"
        "  plug BOX SLOT SIZE [--serial S] [--model M] [--lba28]\n"
        "  replace BOX SLOT SIZE [--serial S] [--model M] [--lba28]   another drive in the slot\n"
        "  unplug BOX SLOT\n"
        "  fail BOX SLOT | repair BOX SLOT         drive error on or off\n"
        "  temperature BOX DEGREES\n"
        "  fans BOX SYSTEM SUPPLY                  readings 0-255, or ok / bad\n"
        "  copy BOX finish|stop|fail-source|fail-destination|drive-gone|eeprom-error\n"
        "  copy BOX remaining SECTORS              move the running copy\n"
        "  copy BOX rate SECTORS_PER_SECOND        how fast copies run by themselves (0: never)\n"
        "  fault BOX open-fail N                   the next N opens fail\n"
        "  fault BOX io-error K                    the K-th command-sector transfer fails\n"
        "  fault BOX short-read N | zero-read N    the next N reads deliver 200 bytes / nothing\n"
        "  fault BOX stale-reply N                 the next N replies repeat the previous one\n"
        "  fault BOX ignore-cancel on|off | bad-environment on|off\n"
        "  fault BOX clear\n"
        "\n"
        "Exit status: 0 done, 1 the box could not be read or written, 2 bad arguments.\n");
}

int SimTool::Run(const QStringList& rArguments, QTextStream& rOut, QTextStream& rErr)
{
    // As the other programs take them: one dash or two, or the first letter.
    const auto isAsked = [&rArguments](const char* pShort, const char* pWord) {
        const QString& rFirst = rArguments[0];
        const QString word = QLatin1String(pWord);
        return rFirst == QLatin1String(pShort) || rFirst == QLatin1Char('-') + word
            || rFirst == QStringLiteral("--") + word;
    };
    if (rArguments.isEmpty() || isAsked("-h", "help") || rArguments[0] == QLatin1String("help")) {
        (rArguments.isEmpty() ? rErr : rOut) << Usage();
        return rArguments.isEmpty() ? 2 : 0;
    }
    if (isAsked("-v", "version")) {
        rOut << "quenvar-boxsim version " << QUENVAR_VERSION << "\n";
        return 0;
    }
    try {
        return Dispatch(rArguments, rOut);
    } catch (const UsageError& e) {
        rErr << "quenvar-boxsim: " << e.Text << "\n(see quenvar-boxsim --help)\n";
        return 2;
    } catch (const QString& e) {
        rErr << "quenvar-boxsim: " << e << "\n";
        return 1;
    }
}
