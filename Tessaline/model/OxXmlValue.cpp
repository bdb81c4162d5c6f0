/*
 * Formats attribute values for the XML writers and parses attribute text back into numbers and
 * flags. Every reader trims first and turns text it cannot read into 0 or false, so a bad
 * attribute never stops a read. IsUIntText and IsULongLongText tell a real 0 from a failed read.
 */
#include "OxXmlValue.h"

#include <cstdlib>
#include <clocale>

namespace OxXmlValue {

QString Attribute(const char* pName, const QString& rValue)
{
    return QLatin1Char(' ') + QLatin1String(pName) + QLatin1String("='") + rValue
           + QLatin1Char('\'');
}

QString Attribute(const char* pName, qulonglong value)
{
    return Attribute(pName, QString::number(value));
}

QString IdText(int id)
{
    // Round-trips with ReadId: "4294967295" reads back through uint as int -1.
    return QString::number(static_cast<uint>(id));
}

QString GBText(double gigabytes)
{
    // Six significant digits: 1.5 gives "1.5", 1234567.0 gives "1.23457e+06".
    return QString::number(gigabytes, 'g', 6);
}

bool ReadFlag(const QString& rValue)
{
    return ReadUInt(rValue) != 0;
}

int ReadId(const QString& rValue)
{
    // Values above the int range wrap, so large unsigned ids come back negative.
    return static_cast<int>(ReadUInt(rValue));
}

uint ReadUInt(const QString& rValue)
{
    const QString t = rValue.trimmed();
    // Rejected here, so "-5" reads as 0 whatever the conversion would make of it.
    if (t.startsWith(QLatin1Char('-')))
        return 0;
    bool ok = false;
    const uint v = t.toUInt(&ok);
    // A number beyond the uint range fails the conversion and reads as 0.
    return ok ? v : 0;
}

bool IsUIntText(const QString& rValue)
{
    const QString t = rValue.trimmed();
    bool ok = false;
    t.toUInt(&ok);
    return ok && !t.startsWith(QLatin1Char('-'));
}

bool IsULongLongText(const QString& rValue)
{
    const QString t = rValue.trimmed();
    bool ok = false;
    t.toULongLong(&ok);
    return ok && !t.startsWith(QLatin1Char('-'));
}

QString Verbatim(const QString& rValue)
{
    return rValue;
}

int ReadInt(const QString& rValue)
{
    bool ok = false;
    // A sign is allowed here; text out of the int range reads as 0.
    const int v = rValue.trimmed().toInt(&ok);
    return ok ? v : 0;
}

qulonglong ReadULongLong(const QString& rValue)
{
    const QString t = rValue.trimmed();
    if (t.startsWith(QLatin1Char('-')))
        return 0;
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok);
    return ok ? v : 0;
}

double ReadLeadingDouble(const QString& rValue)
{
    // Only the characters a C-locale number can hold are handed to the
    // parser, so neither the locale nor trailing text changes the result.
    const QString t = rValue.trimmed();
    QByteArray ascii;
    for (QChar c : t) {
        // A character outside Latin-1 becomes 0 and ends the scan like any other stop.
        const char l = c.toLatin1();
        if ((l >= '0' && l <= '9') || l == '.' || l == '-' || l == '+' || l == 'e'
            || l == 'E')
            ascii.append(l);
        else
            break;
    }
    // Text with no leading number character, such as "abc" or "%5", reads as 0.
    if (ascii.isEmpty())
        return 0.0;
    // strtod follows LC_NUMERIC; the programs never change it from "C".
    char* end = nullptr;
    const double v = std::strtod(ascii.constData(), &end);
    // Characters that pass the filter but form no number, such as "e5" or "-.", leave end at the
    // start and give 0.
    return end == ascii.constData() ? 0.0 : v;
}

} // namespace OxXmlValue
