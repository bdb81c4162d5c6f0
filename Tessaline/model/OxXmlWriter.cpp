#include "OxXmlWriter.h"

#include <QTextStream>

#include <cstring>

#include "OxCodeList.h"
#include "OxXmlValue.h"

namespace {

// Digits of the value in the base, written backwards from pEnd; returns
// where they start.
char16_t* DigitsBefore(char16_t* pEnd, qulonglong value, unsigned base)
{
    do {
        const unsigned digit = unsigned(value % base);
        *--pEnd = char16_t(digit < 10 ? u'0' + digit : u'a' + digit - 10);
        value /= base;
    } while (value != 0);
    return pEnd;
}

// The gigabyte text of a value, kept for the values written last: the same
// few sizes are written again and again (every configuration read writes
// every drive and partition), and formatting a double is the dearest piece
// of an element.
const QString& GBTextOf(double gigabytes)
{
    struct Entry
    {
        quint64 uiBits = 0;
        QString Text;   // null while the entry is unused
    };
    thread_local Entry tCache[64];
    quint64 bits = 0;
    std::memcpy(&bits, &gigabytes, sizeof(bits));
    Entry& rEntry = tCache[(bits * 0x9E3779B97F4A7C15ull) >> 58];
    if (rEntry.Text.isNull() || rEntry.uiBits != bits) {
        rEntry.uiBits = bits;
        rEntry.Text = OxXmlValue::GBText(gigabytes);
    }
    return rEntry.Text;
}

} // namespace

void OxXmlWriter::Flush()
{
    if (iUsed == 0)
        return;
    Stream << QStringView(Buffer, iUsed);
    iUsed = 0;
}

OxXmlWriter& OxXmlWriter::Markup(QLatin1String text)
{
    if (text.size() > kCapacity) {
        Flush();
        Stream << text;
        return *this;
    }
    char16_t* p = Room(text.size());
    for (char c : text)
        *p++ = char16_t(uchar(c));
    iUsed = p - Buffer;
    return *this;
}

OxXmlWriter& OxXmlWriter::LongUnits(const char16_t* pUnits, qsizetype iUnits)
{
    Flush();
    Stream << QStringView(pUnits, iUnits);
    return *this;
}

OxXmlWriter& OxXmlWriter::Unsigned(qulonglong value)
{
    char16_t digits[20];
    char16_t* const end = digits + 20;
    return Text(QStringView(DigitsBefore(end, value, 10), end));
}

OxXmlWriter& OxXmlWriter::Signed(qlonglong value)
{
    char16_t digits[21];
    char16_t* const end = digits + 21;
    // The magnitude as unsigned, so that the lowest value has one too.
    const qulonglong magnitude = value < 0 ? 0 - qulonglong(value) : qulonglong(value);
    char16_t* begin = DigitsBefore(end, magnitude, 10);
    if (value < 0)
        *--begin = u'-';
    return Text(QStringView(begin, end));
}

OxXmlWriter& OxXmlWriter::Hex(qulonglong value)
{
    char16_t digits[16];
    char16_t* const end = digits + 16;
    return Text(QStringView(DigitsBefore(end, value, 16), end));
}

OxXmlWriter& OxXmlWriter::CodeList(QStringView text)
{
    // In pieces that fit the buffer; a piece after the first starts with
    // the separator its first code needs.
    constexpr qsizetype kPiece = kCapacity / MaxCodeListLength(1) - 1;
    for (qsizetype at = 0; at < text.size(); at += kPiece) {
        const QStringView piece = text.mid(at, kPiece);
        char16_t* p = Room(MaxCodeListLength(piece.size()) + 2);
        if (at > 0) {
            *p++ = u',';
            *p++ = u' ';
        }
        iUsed = WriteCodeList(piece, p) - Buffer;
    }
    return *this;
}

OxXmlWriter& OxXmlWriter::GB(double gigabytes)
{
    return Text(GBTextOf(gigabytes));
}
