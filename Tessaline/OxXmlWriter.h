#ifndef OXXMLWRITER_H
#define OXXMLWRITER_H

#include <QLatin1String>
#include <QStringView>

#include <cstddef>
#include <cstring>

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

    // Pieces written as they are: markup, given as a UTF-16 literal
    // (u"<OxBox"), so that it is copied as it stands; markup made at run
    // time (ASCII); plain text.
    template <std::size_t N>
    OxXmlWriter& Markup(const char16_t (&text)[N])
    {
        return Units(text, N - 1);
    }
    OxXmlWriter& Markup(QLatin1String text);
    OxXmlWriter& Text(QStringView text) { return Units(text.utf16(), text.size()); }
    // Values: decimal numbers, lower-case hexadecimal without a prefix,
    // and the code list of a text (its UTF-16 code units in decimal,
    // joined by ", ").
    OxXmlWriter& Unsigned(qulonglong value);
    OxXmlWriter& Signed(qlonglong value);
    OxXmlWriter& Hex(qulonglong value);
    OxXmlWriter& CodeList(QStringView text);

    // " name='value'" with the value in each form of the model; the name
    // is a UTF-16 literal, as markup is.
    template <std::size_t N>
    OxXmlWriter& TextAttribute(const char16_t (&name)[N], QStringView value)
    {
        return AttributeStart(name, N - 1).Text(value).AttributeEnd();
    }
    template <std::size_t N>
    OxXmlWriter& CodeListAttribute(const char16_t (&name)[N], QStringView text)
    {
        return AttributeStart(name, N - 1).CodeList(text).AttributeEnd();
    }
    template <std::size_t N>
    OxXmlWriter& UnsignedAttribute(const char16_t (&name)[N], qulonglong value)
    {
        return AttributeStart(name, N - 1).Unsigned(value).AttributeEnd();
    }
    template <std::size_t N>
    OxXmlWriter& SignedAttribute(const char16_t (&name)[N], qlonglong value)
    {
        return AttributeStart(name, N - 1).Signed(value).AttributeEnd();
    }
    // "1" or "0".
    template <std::size_t N>
    OxXmlWriter& FlagAttribute(const char16_t (&name)[N], bool bFlag)
    {
        return AttributeStart(name, N - 1).Units(bFlag ? u"1" : u"0", 1).AttributeEnd();
    }
    // Unsigned 32-bit decimal, so -1 is 4294967295.
    template <std::size_t N>
    OxXmlWriter& IdAttribute(const char16_t (&name)[N], int id)
    {
        return UnsignedAttribute(name, static_cast<uint>(id));
    }
    // "0x" and lower-case hexadecimal.
    template <std::size_t N>
    OxXmlWriter& HexAttribute(const char16_t (&name)[N], qulonglong value)
    {
        return AttributeStart(name, N - 1).Units(u"0x", 2).Hex(value).AttributeEnd();
    }
    // Gigabytes as OxXmlValue::GBText writes them.
    template <std::size_t N>
    OxXmlWriter& GBAttribute(const char16_t (&name)[N], double gigabytes)
    {
        return AttributeStart(name, N - 1).GB(gigabytes).AttributeEnd();
    }

private:
    static constexpr qsizetype kCapacity = 2048;

    // iUnits units as they are.
    OxXmlWriter& Units(const char16_t* pUnits, qsizetype iUnits)
    {
        if (iUnits <= 0)
            return *this;
        if (iUnits > kCapacity)
            return LongUnits(pUnits, iUnits);
        std::memcpy(Room(iUnits), pUnits, std::size_t(iUnits) * sizeof(char16_t));
        iUsed += iUnits;
        return *this;
    }
    OxXmlWriter& LongUnits(const char16_t* pUnits, qsizetype iUnits);
    OxXmlWriter& GB(double gigabytes);
    // " name='" and "'". Names are short literals.
    OxXmlWriter& AttributeStart(const char16_t* pName, qsizetype iLength)
    {
        char16_t* p = Room(iLength + 3);
        *p++ = u' ';
        std::memcpy(p, pName, std::size_t(iLength) * sizeof(char16_t));
        p += iLength;
        *p++ = u'=';
        *p++ = u'\'';
        iUsed = p - Buffer;
        return *this;
    }
    OxXmlWriter& AttributeEnd()
    {
        *Room(1) = u'\'';
        ++iUsed;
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

    QTextStream& Stream;
    qsizetype iUsed = 0;
    char16_t Buffer[kCapacity];
};

#endif
