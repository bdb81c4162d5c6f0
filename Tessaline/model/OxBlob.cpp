/*
 * Holds a binary blob and carries it through XML as Base64 text. WriteXML encodes the bytes into
 * text, writes the checksum and TextSize attributes, then the text in Data elements. Reading runs
 * the other way: ReadAttributes stores the expected checksum and the announced size,
 * StartSubElement appends each Data value until that size is reached, and the bytes are decoded
 * only when GetData, VerifyChecksum or WriteXML needs them. An empty data with a non-empty text
 * means the received text is not yet decoded.
 */
#include "OxBlob.h"

#include "OxXmlWriter.h"

#include <QFile>

#include <new>

namespace {
const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Each Data element carries at most this many characters: a TextSize of 450 gives elements of 200,
// 200 and 50.
const int DataLineLength = 200;

// Value of a Base64 character; -1 for a character outside the alphabet.
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

OxBlob::OxBlob() = default;
OxBlob::OxBlob(const OxBlob& rOther) = default;
OxBlob::~OxBlob() = default;

int OxBlob::GetType() const
{
    return OxBlobType;
}

QString OxBlob::GetClassName() const
{
    return QStringLiteral("OxBlob");
}

struct OxBlob::AttributeEntries
{
    using T = OxAttributeTable<OxBlob>;
    using K = OxAttributeKind;
    // The attributes are written in this order. Checksum is the CRC of the bytes; when read, it
    // lands in the checksum member that VerifyChecksum compares against the decoded bytes.
    static constexpr std::array Entries{
        // Written from the data, read into the checksum it must match.
        T::Access<K::DoubleQuotedULongLong, &OxBlob::GetChecksum, &OxBlob::checksum>(u"checksum"),
        T::Access<K::UInt, &OxBlob::TextSize, &OxBlob::ReadTextSize>(u"TextSize"),
    };
};

QTextStream& OxBlob::WriteXML(QTextStream& rStream)
{
    // Received text not yet decoded is decoded first: encoding the empty
    // data would otherwise throw the received content away.
    if (data.isEmpty() && !text.isEmpty() && !DecodeBase64())
        return rStream;
    // The text is rebuilt from data on every write. Empty data gives a TextSize of 0, and then
    // nothing is written, not even the OxBlob tag; a failed allocation also writes nothing.
    if (!EncodeBase64() || TextSize == 0)
        return rStream;
    OxXmlWriter writer(rStream);
    writer.Markup(u"<OxBlob");
    AttributeTable::Write<AttributeEntries::Entries>(writer, *this);
    writer.Markup(u">\n");
    for (quint32 offset = 0; offset < TextSize; offset += DataLineLength) {
        const int length = static_cast<int>(qMin<quint32>(DataLineLength, TextSize - offset));
        writer.Markup(u"<Data value='")
            .Markup(QLatin1String(text.constData() + offset, length))
            .Markup(u"' />\n");
    }
    writer.Markup(u"</OxBlob>\n");
    return rStream;
}

bool OxBlob::ReadAttributes(const QXmlAttributes& rAttributes)
{
    AttributeTable::Read<AttributeEntries::Entries>(*this, rAttributes);
    return true;
}

OxBlob::AttributeTable OxBlob::Attributes()
{
    return AttributeTable(AttributeEntries::Entries);
}

void OxBlob::ReadTextSize(quint32 uiSize)
{
    // The size comes from outside: no blob is longer than the largest
    // firmware image, whatever the sender announces.
    TextSize = qMin(uiSize, MaxTextSize);
    // The text grows as it arrives: an announced size costs nothing until
    // the characters are there.
    text.clear();
    uiReceivePosition = 0;
}

bool OxBlob::StartSubElement(const QString& rQName, const QXmlAttributes& rAttributes)
{
    if (rQName != QLatin1String("Data"))
        return OxObject::StartSubElement(rQName, rAttributes);
    const QString value = rAttributes.value(QStringLiteral("value"));
    // Characters beyond the announced size have no place: dropped.
    const qsizetype room = qsizetype(TextSize) - qsizetype(uiReceivePosition);
    const qsizetype count = qMin<qsizetype>(value.size(), qMax<qsizetype>(room, 0));
    if (count <= 0)
        return true;
    // Truncating to the receive position keeps the text length equal to the position before
    // appending.
    text.truncate(static_cast<qsizetype>(uiReceivePosition));
    text += QStringView(value).left(count).toLatin1();
    uiReceivePosition += static_cast<quint32>(count);
    return true;
}

QByteArray OxBlob::GetData()
{
    // The result of the decode is not checked: if it fails, data stays empty and an empty array is
    // returned.
    if (data.isEmpty() && !text.isEmpty())
        DecodeBase64();
    return data;
}

bool OxBlob::SetData(const QByteArray& rData)
{
    data = rData;
    return true;
}

bool OxBlob::LoadFile(const QString& rPath)
{
    QFile file(rPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    data = file.readAll();
    return true;
}

quint64 OxBlob::GetChecksum() const
{
    return qChecksum(QByteArrayView(data), Qt::ChecksumIso3309);
}

bool OxBlob::VerifyChecksum()
{
    if (data.isEmpty() && !text.isEmpty())
        DecodeBase64();
    return GetChecksum() == checksum;
}

bool OxBlob::EncodeBase64()
{
    const qsizetype n = data.size();
    // Every started group of 3 bytes takes 4 characters. For 4 bytes the length is 4 * 2 = 8, and
    // the last group ends in "==".
    const qsizetype length = 4 * ((n + 2) / 3);
    QByteArray encoded;
    try {
        encoded.resize(length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const unsigned char* in = reinterpret_cast<const unsigned char*>(data.constData());
    char* out = encoded.data();
    qsizetype o = 0;
    for (qsizetype i = 0; i < n; i += 3) {
        const qsizetype remaining = n - i;
        const quint32 b0 = in[i];
        const quint32 b1 = remaining > 1 ? in[i + 1] : 0;
        const quint32 b2 = remaining > 2 ? in[i + 2] : 0;
        const quint32 group = (b0 << 16) | (b1 << 8) | b2;
        out[o++] = Alphabet[(group >> 18) & 0x3F];
        out[o++] = Alphabet[(group >> 12) & 0x3F];
        // A group short of its second or third byte is filled with '=' in the places of the
        // missing bytes.
        out[o++] = remaining > 1 ? Alphabet[(group >> 6) & 0x3F] : '=';
        out[o++] = remaining > 2 ? Alphabet[group & 0x3F] : '=';
    }
    text = encoded;
    TextSize = static_cast<quint32>(length);
    return true;
}

bool OxBlob::DecodeBase64()
{
    // At most TextSize characters are decoded, and fewer when the transfer stopped early.
    const qsizetype length = qMin<qsizetype>(TextSize, text.size());
    QByteArray decoded;
    try {
        decoded.reserve(length / 4 * 3);
        // -1 marks a padding character; it counts as 0 in the group.
        int values[4];
        int count = 0;
        for (qsizetype i = 0; i < length; ++i) {
            const char c = text.at(i);
            const int value = c == '=' ? -1 : Base64Value(c);
            // Characters outside the alphabet other than '=' are skipped without breaking the
            // group.
            if (value < 0 && c != '=')
                continue;
            values[count] = value;
            if (++count < 4)
                continue;
            count = 0;
            quint32 group = 0;
            bool padded = false;
            for (int k = 0; k < 4; ++k) {
                group = (group << 6) | quint32(values[k] < 0 ? 0 : values[k]);
                padded = padded || values[k] < 0;
            }
            decoded.append(static_cast<char>((group >> 16) & 0xFF));
            // A group ending in "==" gives one byte and a group ending in one '=' gives two.
            if (values[2] >= 0)
                decoded.append(static_cast<char>((group >> 8) & 0xFF));
            if (values[2] >= 0 && values[3] >= 0)
                decoded.append(static_cast<char>(group & 0xFF));
            // Decoding ends at the first padded group, so text after it is ignored. A trailing
            // group of fewer than 4 characters gives no bytes.
            if (padded)
                break;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Data is replaced only after the whole text has been decoded without an allocation failure.
    data = decoded;
    return true;
}
