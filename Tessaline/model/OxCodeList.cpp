#include "OxCodeList.h"

#include <cstring>

namespace {

int Digits(unsigned v)
{
    return v < 10 ? 1 : v < 100 ? 2 : v < 1000 ? 3 : v < 10000 ? 4 : 5;
}

// The decimal digits of a code unit, written at p; returns their end.
char16_t* WriteCode(char16_t code, char16_t* p)
{
    unsigned v = code;
    char16_t* const end = p + Digits(v);
    char16_t* digit = end;
    do {
        *--digit = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v != 0);
    return end;
}

// The digits of the code units below 128 (nearly every text is ASCII)
// followed by ", ", ready to be copied whole.
struct AsciiCodes
{
    struct Entry
    {
        char16_t Units[8];   // digits, ", " and room to copy eight at once
        int Length;          // digits and separator
    };
    Entry Codes[128];

    AsciiCodes()
    {
        for (char16_t c = 0; c < 128; ++c) {
            Entry& rEntry = Codes[c];
            char16_t* end = WriteCode(c, rEntry.Units);
            *end++ = u',';
            *end++ = u' ';
            rEntry.Length = int(end - rEntry.Units);
            while (end < rEntry.Units + 8)
                *end++ = 0;
        }
    }
};

const AsciiCodes& Ascii()
{
    static const AsciiCodes codes;
    return codes;
}

} // namespace

char16_t* WriteCodeList(QStringView text, char16_t* pOut)
{
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    if (p == end)
        return pOut;
    const AsciiCodes& rAscii = Ascii();
    // Each code with its separator; the last separator is taken back.
    // (MaxCodeListLength leaves room for the eight units copied at once.)
    for (; p != end; ++p) {
        if (*p < 128) {
            const AsciiCodes::Entry& rEntry = rAscii.Codes[*p];
            std::memcpy(pOut, rEntry.Units, sizeof(rEntry.Units));
            pOut += rEntry.Length;
        } else {
            pOut = WriteCode(*p, pOut);
            *pOut++ = u',';
            *pOut++ = u' ';
        }
    }
    return pOut - 2;
}

QString StringToCodeList(const QString& rText)
{
    if (rText.isEmpty())
        return QString();
    // Its exact length, so that room is not kept for the longest code list
    // (a code list may be kept for long, as a row's bound value).
    qsizetype length = 2 * (rText.size() - 1);
    for (QChar c : rText)
        length += Digits(c.unicode());
    // (The copies of eight units reach at most seven units past its end.)
    QString result(length + 8, Qt::Uninitialized);
    WriteCodeList(rText, reinterpret_cast<char16_t*>(result.data()));
    result.truncate(length);
    return result;
}

namespace {

// A piece that is not in the form every writer uses: the number of its
// trimmed text, 0 when that is no unsigned 16-bit number.
char16_t OddPiece(QStringView piece)
{
    bool ok = false;
    const ushort code = piece.trimmed().toUShort(&ok);
    return ok ? char16_t(code) : char16_t(0);
}

char16_t OddPiece(const char16_t* pBegin, const char16_t* pEnd)
{
    return OddPiece(QStringView(pBegin, pEnd));
}

// Of a code list in UTF-8: the piece as text first (a comma never lies
// inside a character, so the pieces are those of the whole text).
char16_t OddPiece(const char* pBegin, const char* pEnd)
{
    return OddPiece(QString::fromUtf8(pBegin, pEnd - pBegin));
}

// The text of the code list in [p, end), of UTF-16 or UTF-8 units.
template <typename Unit>
QString DecodeCodeList(const Unit* p, const Unit* const end)
{
    if (p == end)
        return QString();
    // Every piece that gives a character holds at least one unit and is
    // followed by a comma or the end.
    QString result((end - p) / 2 + 1, Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(result.data());
    char16_t* out = begin;

    // The form every writer uses, "65, 66", is read code by code: one to
    // five digits, then ", " or the end. Anything else ends this loop at
    // the start of the piece that holds it (just after its comma), and the
    // pieces from there on are read one by one below.
    const Unit* piece = p;
    for (;;) {
        unsigned code = unsigned(*p) - '0';
        if (code > 9)
            break;
        const Unit* const digits = p++;
        unsigned digit;
        while (p < end && (digit = unsigned(*p) - '0') <= 9 && p - digits < 5) {
            code = code * 10 + digit;
            ++p;
        }
        if (code > 0xFFFF)
            break;
        if (p == end) {
            *out++ = char16_t(code);
            piece = end;
            break;
        }
        if (end - p < 3 || p[0] != ',' || p[1] != ' ')
            break;
        *out++ = char16_t(code);
        piece = p + 1;
        p += 2;
    }

    // One pass over the remaining pieces between the commas. The form of
    // blanks, at most five digits and blanks is read on the way; anything
    // else in a piece sends that piece to Qt's conversion.
    p = piece;
    while (p < end) {
        piece = p;
        while (p < end && *p == ' ')
            ++p;
        const Unit* const digits = p;
        unsigned code = 0;
        while (p < end && *p >= '0' && *p <= '9' && p - digits < 5)
            code = code * 10 + unsigned(*p++ - '0');
        const bool bDigits = p != digits;
        while (p < end && *p == ' ')
            ++p;
        if (p == end || *p == ',') {
            if (bDigits && code <= 0xFFFF)
                *out++ = char16_t(code);
            else if (p != piece)
                *out++ = OddPiece(piece, p);
            // An empty piece (two commas in a row, a comma at either end)
            // adds nothing.
        } else {
            while (p < end && *p != ',')
                ++p;
            *out++ = OddPiece(piece, p);
        }
        if (p < end)
            ++p;   // the comma
    }
    result.truncate(out - begin);
    return result;
}

} // namespace

QString CodeListToString(const QString& rCodeList)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(rCodeList.constData());
    return DecodeCodeList(p, p + rCodeList.size());
}

QString Utf8CodeListToString(QByteArrayView codeList)
{
    return DecodeCodeList(codeList.data(), codeList.data() + codeList.size());
}
