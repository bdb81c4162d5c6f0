#ifndef OXXMLWRITER_H
#define OXXMLWRITER_H

#include <QLatin1String>
#include <QStringView>

class QTextStream;

// Writes the XML of the model one piece at a time into a buffer of its own
// and hands the buffer to the stream in one piece (at Flush, when the
// buffer is full, and when the writer ends). Every value form of the model
// has its own append, so an element's attributes are written straight into
// the buffer: no text is made for a number, a flag or a code list on the
// way.
//
// The attribute forms write " name='value'", the form every WriteXML uses.
// The buffer lives in the writer (on the stack), so a writer is cheap to
// make for each element; it holds a typical element at once.
class OxXmlWriter
{
public:
    explicit OxXmlWriter(QTextStream& rStream) : Stream(rStream) {}
    ~OxXmlWriter() { Flush(); }
    OxXmlWriter(const OxXmlWriter&) = delete;
    OxXmlWriter& operator=(const OxXmlWriter&) = delete;

    // Hands what was written so far to the stream; the writer goes on
    // with an empty buffer. Needed before anything else writes to the
    // stream (a child element), so that the pieces keep their order.
    void Flush();

    // Pieces written as they are: markup (ASCII) and plain text.
    OxXmlWriter& Markup(const char* pText) { return Markup(QLatin1String(pText)); }
    OxXmlWriter& Markup(QLatin1String text);
    OxXmlWriter& Text(QStringView text);
    // Values: decimal numbers, lower-case hexadecimal without a prefix,
    // and the code list of a text (its UTF-16 code units in decimal,
    // joined by ", ").
    OxXmlWriter& Unsigned(qulonglong value);
    OxXmlWriter& Signed(qlonglong value);
    OxXmlWriter& Hex(qulonglong value);
    OxXmlWriter& CodeList(QStringView text);

    // " name='value'" with the value in each form of the model. Names are
    // markup, so a literal's length is known where it is written.
    OxXmlWriter& TextAttribute(const char* pName, QStringView value)
    {
        return AttributeStart(pName).Text(value).Markup(QLatin1String("'", 1));
    }
    OxXmlWriter& CodeListAttribute(const char* pName, QStringView text)
    {
        return AttributeStart(pName).CodeList(text).Markup(QLatin1String("'", 1));
    }
    OxXmlWriter& UnsignedAttribute(const char* pName, qulonglong value)
    {
        return AttributeStart(pName).Unsigned(value).Markup(QLatin1String("'", 1));
    }
    OxXmlWriter& SignedAttribute(const char* pName, qlonglong value)
    {
        return AttributeStart(pName).Signed(value).Markup(QLatin1String("'", 1));
    }
    // "1" or "0".
    OxXmlWriter& FlagAttribute(const char* pName, bool bFlag)
    {
        return AttributeStart(pName).Markup(bFlag ? QLatin1String("1'", 2) : QLatin1String("0'", 2));
    }
    // Unsigned 32-bit decimal, so -1 is 4294967295.
    OxXmlWriter& IdAttribute(const char* pName, int id)
    {
        return UnsignedAttribute(pName, static_cast<uint>(id));
    }
    // "0x" and lower-case hexadecimal.
    OxXmlWriter& HexAttribute(const char* pName, qulonglong value)
    {
        return AttributeStart(pName).Markup(QLatin1String("0x", 2)).Hex(value).Markup(QLatin1String("'", 1));
    }
    // Gigabytes as OxXmlValue::GBText writes them.
    OxXmlWriter& GBAttribute(const char* pName, double gigabytes);

private:
    static constexpr qsizetype kCapacity = 2048;

    // " name='".
    OxXmlWriter& AttributeStart(const char* pName)
    {
        const QLatin1String name(pName);
        char16_t* p = Room(name.size() + 3);
        *p++ = u' ';
        p = Widen(name, p);
        *p++ = u'=';
        *p++ = u'\'';
        iUsed = p - Buffer;
        return *this;
    }
    // Room for iUnits more units (at most kCapacity), at the end of what
    // was written; what is put there counts once iUsed is moved past it.
    char16_t* Room(qsizetype iUnits)
    {
        if (iUsed + iUnits > kCapacity)
            Flush();
        return Buffer + iUsed;
    }
    static char16_t* Widen(QLatin1String text, char16_t* p)
    {
        for (char c : text)
            *p++ = char16_t(uchar(c));
        return p;
    }

    QTextStream& Stream;
    qsizetype iUsed = 0;
    char16_t Buffer[kCapacity];
};

#endif
