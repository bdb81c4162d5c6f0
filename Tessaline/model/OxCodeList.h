#ifndef OXCODELIST_H
#define OXCODELIST_H

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Free texts travel as the decimal values of their UTF-16 code units
// joined by ", " ("AB" is "65, 66"), so the XML stays plain ASCII.
QString StringToCodeList(const QString& rText);
QString CodeListToString(const QString& rCodeList);
// The same for a code list held as UTF-8 (as a database returns it
// without making a text of it first).
QString Utf8CodeListToString(QByteArrayView codeList);

// The room WriteCodeList needs for a text of iUnits code units: five
// digits and ", " for each unit, and one unit more, since the digits of a
// unit below 128 are copied eight units at a time.
constexpr qsizetype MaxCodeListLength(qsizetype iUnits)
{
    return iUnits * 7 + 1;
}
// Writes the code list of the text at pOut, which has room for
// MaxCodeListLength(text.size()) units; returns the end of the code list
// (units after it may have been written too).
char16_t* WriteCodeList(QStringView text, char16_t* pOut);

#endif
