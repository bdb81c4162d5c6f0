#ifndef SIMTOOLARGS_H
#define SIMTOOLARGS_H

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

#include "SimBoxState.h"

// What the box tool's commands share: reading their arguments, and
// changing a box under its lock. A bad argument throws UsageError (exit
// status 2); a box that cannot be read or written throws its reason as a
// QString (exit status 1).
class SimToolArgs
{
public:
    static constexpr quint64 kSectorsPerGB = 1ull << 21;

    struct UsageError
    {
        QString Text;
    };

    // Options of the form --name value after the positional arguments.
    class Options
    {
    public:
        Options(const QStringList& rArgs, int first, const QStringList& rKnown, const QStringList& rFlags);
        bool Has(const QString& rName) const { return Values.contains(rName); }
        QString Value(const QString& rName, const QString& rDefault = QString()) const
        {
            return Values.value(rName, rDefault);
        }

    private:
        QMap<QString, QString> Values;
    };

    static void Need(const QStringList& rArgs, int count, const char* pWhat);
    static quint64 ParseSize(const QString& rText);
    static int ParseSlot(const QString& rText);
    static quint32 ParseCount(const QString& rText);
    static bool ParseOnOff(const QString& rText);
    static void ParseVersion(const QString& rText, quint16& rMajor, quint16& rMinor);
    static quint8 ParseFan(const QString& rText, quint8 good, quint8 bad);
    static qint8 TemperatureToRaw(int degrees);
    // The chip's unit: degrees are the reading times 0.85, truncated.
    static int RawToDegrees(qint8 raw);
    static QString SizeText(quint64 sectors);
    static QString CopyStatusText(quint8 code);

    static QString DefaultSerialFor(const QString& rPath);
    static QString DefaultModel(quint64 capacity);
    // Distinct from every earlier drive of the slot: a replacement is
    // recognised by its serial number.
    static QString NewDriveSerial(const QString& rBoxSerial, int slot);
    static SimDrive MakeDrive(quint64 capacity, const QString& rSerial, const QString& rModel, bool bLba48);

    // The real path of a box file; refuses anything else before it is
    // locked.
    static QString ExistingBox(const QString& rPath);
    // Reads the box under its lock, lets the change run, and saves it.
    static void Change(const QString& rPath, const std::function<void(SimBoxState&)>& rChange);
};

#endif
