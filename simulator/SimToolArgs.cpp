/*
 * Turns the box tool's command words into checked values, converts between the chip's raw
 * temperature and degrees, and builds the texts and default names that the commands print or give
 * to new drives. It also wraps a change to a box file in load, change and save under the box's
 * lock. The parsers throw UsageError, while a missing or foreign box file and a failed load or
 * save throw a plain QString instead.
 */
#include "SimToolArgs.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>

#include <cmath>

#include "SimBoxFile.h"
#include "SimBoxLock.h"

// Walks the words from index first on, and each must start with --. A name in rFlags is stored
// with an empty value so that Has sees it, a name in rKnown takes the next word as its value, and
// a repeated option keeps its last value. Example: first 4 over cmd box 2 4G --serial X --lba28
// stores serial=X and lba28.
SimToolArgs::Options::Options(const QStringList& rArgs, int first, const QStringList& rKnown,
                              const QStringList& rFlags)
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

// count includes the command word at index 0, so Need(a, 3, ...) asks for the command and two more
// words.
void SimToolArgs::Need(const QStringList& rArgs, int count, const char* pWhat)
{
    if (rArgs.size() < count)
        throw UsageError{QStringLiteral("%1: missing arguments").arg(QLatin1String(pWhat))};
}

// A plain number is taken as sectors, and a G or T suffix in either case multiplies it by 2^21 or
// 2^31 sectors, so 2G gives 4194304.
quint64 SimToolArgs::ParseSize(const QString& rText)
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
    // The bound keeps value * factor at or below 2^48 sectors, so the product cannot overflow;
    // with G the largest number taken is 2^27.
    if (!ok || value == 0 || value > (1ull << 48) / factor)
        throw UsageError{QStringLiteral("bad drive size '%1' (sectors, or a number with G or T)").arg(rText)};
    return value * factor;
}

int SimToolArgs::ParseSlot(const QString& rText)
{
    bool ok = false;
    const int slot = rText.toInt(&ok);
    if (!ok || slot < 0 || slot >= Sim::kSlots)
        throw UsageError{QStringLiteral("bad slot '%1' (0 to 4)").arg(rText)};
    return slot;
}

quint32 SimToolArgs::ParseCount(const QString& rText)
{
    bool ok = false;
    const quint32 n = rText.toUInt(&ok);
    if (!ok)
        throw UsageError{QStringLiteral("bad count '%1'").arg(rText)};
    return n;
}

bool SimToolArgs::ParseOnOff(const QString& rText)
{
    if (rText == QLatin1String("on"))
        return true;
    if (rText == QLatin1String("off"))
        return false;
    throw UsageError{QStringLiteral("expected on or off, not '%1'").arg(rText)};
}

void SimToolArgs::ParseVersion(const QString& rText, quint16& rMajor, quint16& rMinor)
{
    // Both parts are hexadecimal, so 1.0A gives major 1 and minor 10. Any count of parts other
    // than two, or a part above 0xFFFF, throws.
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

// ok and bad stand for the caller's own good and bad readings; any other text must be a decimal
// number from 0 to 255.
quint8 SimToolArgs::ParseFan(const QString& rText, quint8 good, quint8 bad)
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

// Finds a raw reading that RawToDegrees turns back into exactly these degrees. Rounding degrees /
// 0.85 can land one step off because the reverse conversion truncates, so both neighbours are
// tried too. Example: 40 rounds to 47, which reads back as 39, and 46 also reads 39, but 48 reads
// 48 * 85 / 100 = 40, so 48 is returned.
qint8 SimToolArgs::TemperatureToRaw(int degrees)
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

int SimToolArgs::RawToDegrees(qint8 raw)
{
    // Integer division truncates toward zero, so raw -1 gives 0 degrees and raw 47 gives 39.
    return int(raw) * 85 / 100;
}

QString SimToolArgs::SizeText(quint64 sectors)
{
    return QStringLiteral("%1 sectors (%2 GB)").arg(sectors).arg(QString::number(double(sectors) / kSectorsPerGB, 'g', 6));
}

QString SimToolArgs::CopyStatusText(quint8 code)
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

// Depends only on the absolute path, so one box file gets the same default each time: SB followed
// by the first six hex digits of the path's SHA-256, in upper case.
QString SimToolArgs::DefaultSerialFor(const QString& rPath)
{
    const QByteArray digest = QCryptographicHash::hash(QFileInfo(rPath).absoluteFilePath().toUtf8(),
                                                       QCryptographicHash::Sha256);
    return QStringLiteral("SB") + QString::fromLatin1(digest.toHex().left(6)).toUpper();
}

QString SimToolArgs::DefaultModel(quint64 capacity)
{
    // Whole gigabytes, rounded down: 3000000 sectors give QSIM DISK 1G.
    return QStringLiteral("QSIM DISK %1G").arg(capacity / kSectorsPerGB);
}

QString SimToolArgs::NewDriveSerial(const QString& rBoxSerial, int slot)
{
    return QStringLiteral("QD%1%2-%3")
        .arg(rBoxSerial.left(8))
        .arg(slot)
        .arg(QDateTime::currentMSecsSinceEpoch() % 100000, 5, 10, QLatin1Char('0'));
}

SimDrive SimToolArgs::MakeDrive(quint64 capacity, const QString& rSerial, const QString& rModel, bool bLba48)
{
    // Serial and model are cut to 20 and 40 characters; uiId is not set here and is left for the
    // caller to give.
    SimDrive d;
    d.bPresent = true;
    d.uiCapacity = capacity;
    d.Serial = rSerial.left(20);
    d.Model = rModel.left(40);
    d.bLba48 = bLba48;
    return d;
}

QString SimToolArgs::ExistingBox(const QString& rPath)
{
    const QString canonical = SimBoxFile::CanonicalPath(rPath);
    if (canonical.isEmpty())
        throw QStringLiteral("%1 does not exist").arg(rPath);
    if (!SimBoxFile::IsBoxFile(canonical))
        throw QStringLiteral("%1 is not a simulated box").arg(rPath);
    return canonical;
}

void SimToolArgs::Change(const QString& rPath, const std::function<void(SimBoxState&)>& rChange)
{
    const QString canonical = ExistingBox(rPath);
    // The lock lives until Change returns, so the load, the change and the save all happen while
    // it is held; a throw from rChange skips the save.
    SimBoxLock lock(canonical);
    SimBoxState st;
    QString error;
    if (!SimBoxFile::Load(canonical, st, error))
        throw error;
    rChange(st);
    if (!SimBoxFile::Save(canonical, st, error))
        throw error;
}
