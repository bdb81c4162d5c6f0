#ifndef OXXMLVALUE_H
#define OXXMLVALUE_H

#include <QString>

// The value forms shared by every XML writer and attribute reader.
namespace OxXmlValue {

// " name='value'": one attribute as every writer puts it.
QString Attribute(const char* pName, const QString& rValue);
QString Attribute(const char* pName, qulonglong value);
// Identifiers travel as unsigned 32-bit decimals, so -1 is 4294967295.
QString IdText(int id);
// Gigabytes: 6 significant digits, shorter of fixed and exponent form,
// never in the user's locale.
QString GBText(double gigabytes);

// Readers: white space around the digits is accepted; text that is not
// wholly a number in range reads as 0.
bool ReadFlag(const QString& rValue);
int ReadId(const QString& rValue);
uint ReadUInt(const QString& rValue);
int ReadInt(const QString& rValue);
qulonglong ReadULongLong(const QString& rValue);
// Whether ReadUInt reads the text as the number it shows: a text that is
// not one reads as 0, which is not what was sent.
bool IsUIntText(const QString& rValue);
// The same for ReadULongLong: a sector number.
bool IsULongLongText(const QString& rValue);
// The text as it came, for a reader that looks at the text itself.
QString Verbatim(const QString& rValue);
// The number at the start of the text ("50.5%" gives 50.5), C locale.
double ReadLeadingDouble(const QString& rValue);

} // namespace OxXmlValue

#endif
