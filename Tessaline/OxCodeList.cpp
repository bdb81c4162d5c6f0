/*
 * Converts text to and from comma-separated lists of decimal code units. StringToCodeList writes
 * every unit of the text. CodeListToString reads a list back, trying the quick PlainCode check
 * first and falling back to Qt's own number parsing.
 */
#include "OxCodeList.h"

#include <QStringList>

QString StringToCodeList(const QString& rText)
{
    QString result;
    // Each UTF-16 unit is written on its own, so a character outside the basic plane becomes two
    // numbers, and an empty text gives an empty list.
    for (int i = 0; i < rText.size(); ++i) {
        if (i > 0)
            result += QLatin1String(", ");
        result += QString::number(rText.at(i).unicode());
    }
    return result;
}

namespace {

// A piece of blanks and at most five decimal digits, the form every writer
// uses, read without making a string; -1 for anything else.
int PlainCode(QStringView piece)
{
    qsizetype i = 0;
    const qsizetype n = piece.size();
    while (i < n && piece[i] == QLatin1Char(' '))
        ++i;
    const qsizetype first = i;
    int code = 0;
    while (i < n && piece[i] >= QLatin1Char('0') && piece[i] <= QLatin1Char('9') && i - first < 5)
        code = code * 10 + (piece[i++].unicode() - '0');
    // A piece with no digit, or a value above 65535 such as 70000, is refused here so that the
    // caller's slower path decides.
    if (i == first || code > 0xFFFF)
        return -1;
    while (i < n && piece[i] == QLatin1Char(' '))
        ++i;
    return i == n ? code : -1;
}

} // namespace

QString CodeListToString(const QString& rCodeList)
{
    QString result;
    if (!rCodeList.isEmpty())
        result.reserve(rCodeList.size() / 3 + 1);
    const QStringView list(rCodeList);
    qsizetype start = 0;
    while (start <= list.size()) {
        qsizetype end = list.indexOf(QLatin1Char(','), start);
        if (end < 0)
            end = list.size();
        const QStringView piece = list.mid(start, end - start);
        start = end + 1;
        // Empty pieces are skipped, so "65,,66" and "65,66," still give "AB", and an empty list
        // gives an empty text.
        if (piece.isEmpty())
            continue;
        const int plain = PlainCode(piece);
        if (plain >= 0) {
            result += QChar(ushort(plain));
            continue;
        }
        bool ok = false;
        const ushort code = piece.trimmed().toUShort(&ok);
        // A piece neither path can read, such as "x" or "70000", still yields one code unit, zero;
        // "000065" fails the five-digit check but is read here as 65.
        result += QChar(ok ? code : ushort(0));
    }
    return result;
}
