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
// The attribute forms write " name='value'", the form every WriteXML uses
// (an event lays its attributes out with more blanks, and a blob's checksum
// stands in double quotes).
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

    // " name='value'" with the value in each form of the model. The name is
    // given as a UTF-16 literal, as markup is, or as a view of one (the
    // attribute tables keep their names so). What goes before the name is
    // one blank, unless an element lays its attributes out otherwise (an
    // event puts a blank and two tabs before each); it is a literal of a few
    // units, as the name is.
    static constexpr QStringView Blank = QStringView(u" ", 1);
    OxXmlWriter& TextAttribute(QStringView name, QStringView value, QStringView lead = Blank)
    {
        return AttributeStart(lead, name).Text(value).AttributeEnd();
    }
    OxXmlWriter& CodeListAttribute(QStringView name, QStringView text, QStringView lead = Blank)
    {
        return AttributeStart(lead, name).CodeList(text).AttributeEnd();
    }
    OxXmlWriter& UnsignedAttribute(QStringView name, qulonglong value, QStringView lead = Blank)
    {
        return AttributeStart(lead, name).Unsigned(value).AttributeEnd();
    }
    OxXmlWriter& SignedAttribute(QStringView name, qlonglong value, QStringView lead = Blank)
    {
        return AttributeStart(lead, name).Signed(value).AttributeEnd();
    }
    // "1" or "0".
    OxXmlWriter& FlagAttribute(QStringView name, bool bFlag, QStringView lead = Blank)
    {
        return AttributeStart(lead, name).Units(bFlag ? u"1" : u"0", 1).AttributeEnd();
    }
    // Unsigned 32-bit decimal, so -1 is 4294967295.
    OxXmlWriter& IdAttribute(QStringView name, int id, QStringView lead = Blank)
    {
        return UnsignedAttribute(name, static_cast<uint>(id), lead);
    }
    // "0x" and lower-case hexadecimal.
    OxXmlWriter& HexAttribute(QStringView name, qulonglong value, QStringView lead = Blank)
    {
        return AttributeStart(lead, name).Units(u"0x", 2).Hex(value).AttributeEnd();
    }
    // Gigabytes as OxXmlValue::GBText writes them.
    OxXmlWriter& GBAttribute(QStringView name, double gigabytes, QStringView lead = Blank)
    {
        return AttributeStart(lead, name).GB(gigabytes).AttributeEnd();
    }
    // ' name="value"': the one attribute of the model in double quotes (a
    // blob's checksum).
    OxXmlWriter& DoubleQuotedUnsignedAttribute(QStringView name, qulonglong value,
                                               QStringView lead = Blank)
    {
        return AttributeStart(lead, name, u'"').Unsigned(value).AttributeEnd(u'"');
    }

    template <std::size_t N>
    OxXmlWriter& TextAttribute(const char16_t (&name)[N], QStringView value)
    {
        return TextAttribute(Name(name), value);
    }
    template <std::size_t N>
    OxXmlWriter& CodeListAttribute(const char16_t (&name)[N], QStringView text)
    {
        return CodeListAttribute(Name(name), text);
    }
    template <std::size_t N>
    OxXmlWriter& UnsignedAttribute(const char16_t (&name)[N], qulonglong value)
    {
        return UnsignedAttribute(Name(name), value);
    }
    template <std::size_t N>
    OxXmlWriter& SignedAttribute(const char16_t (&name)[N], qlonglong value)
    {
        return SignedAttribute(Name(name), value);
    }
    template <std::size_t N>
    OxXmlWriter& FlagAttribute(const char16_t (&name)[N], bool bFlag)
    {
        return FlagAttribute(Name(name), bFlag);
    }
    template <std::size_t N>
    OxXmlWriter& IdAttribute(const char16_t (&name)[N], int id)
    {
        return IdAttribute(Name(name), id);
    }
    template <std::size_t N>
    OxXmlWriter& HexAttribute(const char16_t (&name)[N], qulonglong value)
    {
        return HexAttribute(Name(name), value);
    }
    template <std::size_t N>
    OxXmlWriter& GBAttribute(const char16_t (&name)[N], double gigabytes)
    {
        return GBAttribute(Name(name), gigabytes);
    }

    // The view of a UTF-16 literal, without looking for its end.
    template <std::size_t N>
    static constexpr QStringView Name(const char16_t (&name)[N])
    {
        return QStringView(name, qsizetype(N - 1));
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
    // The lead, "name=" and the opening quote; then the closing quote.
    // Leads and names are short literals.
    OxXmlWriter& AttributeStart(QStringView lead, QStringView name, char16_t quote = u'\'')
    {
        char16_t* p = Room(lead.size() + name.size() + 2);
        std::memcpy(p, lead.utf16(), std::size_t(lead.size()) * sizeof(char16_t));
        p += lead.size();
        std::memcpy(p, name.utf16(), std::size_t(name.size()) * sizeof(char16_t));
        p += name.size();
        *p++ = u'=';
        *p++ = quote;
        iUsed = p - Buffer;
        return *this;
    }
    OxXmlWriter& AttributeEnd(char16_t quote = u'\'')
    {
        *Room(1) = quote;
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
