#include "OxPeekPokeCmd.h"

#include "OxXmlWriter.h"

#include <QStringList>

#include <limits>

namespace {

// Addresses travel as 32-bit values, so 4294967295 reads as -1. A number
// that does not fit in 32 bits would otherwise wrap (or, beyond 64 bits, read
// as 0) onto a valid address; it becomes -1, which no peek or poke accepts.
// The writer writes the address signed, so a negative address reads back as
// itself rather than as 0.
int ReadAddress(const QString& rValue)
{
    const QString text = rValue.trimmed();
    bool ok = false;
    const qlonglong address = text.toLongLong(&ok);
    if (ok) {
        if (address < std::numeric_limits<int>::min() || address > 0xFFFFFFFFll)
            return -1;
        return address < 0 ? static_cast<int>(address)
                           : static_cast<int>(static_cast<quint32>(address));
    }
    bool allDigits = !text.isEmpty();
    for (int i = 0; i < text.size() && allDigits; ++i)
        allDigits = text.at(i).isDigit() || (i == 0 && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')));
    // Digits that overflow every integer form: out of range. Anything else is
    // not a number and reads as 0 like every other value.
    return allDigits && text.size() > 1 ? -1 : 0;
}

} // namespace

OxPeekPokeCmd::~OxPeekPokeCmd() = default;

int OxPeekPokeCmd::GetType() const
{
    return OxPeekPokeCmdType;
}

QString OxPeekPokeCmd::GetClassName() const
{
    return QStringLiteral("OxPeekPokeCmd");
}

void OxPeekPokeCmd::SetData(const QByteArray& rData)
{
    Data = QByteArray(rData.constData(), rData.size());
}

struct OxPeekPokeCmd::AttributeEntries
{
    using T = OxAttributeTable<OxPeekPokeCmd>;
    using K = OxAttributeKind;
    static constexpr std::array Own{
        T::Member<K::Flag, &OxPeekPokeCmd::ReadOp>(u"ReadOp"),
        T::Access<K::CodeList, &OxPeekPokeCmd::BoxSN, &OxPeekPokeCmd::ReadBoxSN>(u"BoxSN"),
        T::Member<K::UInt, &OxPeekPokeCmd::AddressMode>(u"AddressMode"),
        T::Member<K::Int, &OxPeekPokeCmd::iAddress, &ReadAddress>(u"Address"),
        T::Access<K::Int, &OxPeekPokeCmd::iLength, &OxPeekPokeCmd::ReadLength>(u"Length"),
    };
    static constexpr auto Entries = T::Join(Own, ResultAttributes<OxPeekPokeCmd>());
};

QTextStream& OxPeekPokeCmd::WriteXML(QTextStream& rStream)
{
    OxXmlWriter writer(rStream);
    writer.Markup(u"<OxPeekPokeCmd");
    AttributeTable::Write<AttributeEntries::Entries>(writer, *this);
    writer.Markup(u">\n");
    for (int i = 0; i < Data.size(); ++i) {
        if (i % BytesPerDataElement == 0)
            writer.Markup(u"<Data value='");
        writer.Hex(static_cast<unsigned char>(Data.at(i))).Markup(u" ");
        if (i % BytesPerDataElement == BytesPerDataElement - 1 || i == Data.size() - 1)
            writer.Markup(u"' />\n");
    }
    writer.Markup(u"</OxPeekPokeCmd>\n");
    return rStream;
}

void OxPeekPokeCmd::SizeDataToLength()
{
    // Keeps the bytes already received; the bytes still to come start as 0
    // (a plain resize would leave whatever the memory held).
    if (iLength > 0 && iLength <= MaxLength)
        Data.resize(iLength, '\0');
}

bool OxPeekPokeCmd::ReadAttributes(const QXmlAttributes& rAttributes)
{
    AttributeTable::Read<AttributeEntries::Entries>(*this, rAttributes);
    return true;
}

OxPeekPokeCmd::AttributeTable OxPeekPokeCmd::Attributes()
{
    return AttributeTable(AttributeEntries::Entries);
}

void OxPeekPokeCmd::ReadBoxSN(const QString& rSerialNumber)
{
    BoxSN = rSerialNumber;
    ReceivePosition = 0;
}

void OxPeekPokeCmd::ReadLength(int length)
{
    iLength = length;
    SizeDataToLength();
}

bool OxPeekPokeCmd::StartSubElement(const QString& rQName, const QXmlAttributes& rAttributes)
{
    if (rQName != QLatin1String("Data"))
        return OxObject::StartSubElement(rQName, rAttributes);
    if (rAttributes.count() == 0)
        return true;
    SizeDataToLength();
    for (int i = 0; i < rAttributes.count(); ++i) {
        if (rAttributes.qName(i) != QLatin1String("value"))
            continue;
        const QStringList pieces = rAttributes.value(i).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& piece : pieces) {
            if (ReceivePosition >= Data.size())
                return true; // more bytes than Length announced: dropped
            bool ok = false;
            const uint value = piece.toUInt(&ok, 16);
            Data[ReceivePosition++] = static_cast<char>(ok ? (value & 0xFFu) : 0u);
        }
    }
    return true;
}

OxCommand::ExecResult OxPeekPokeCmd::ServerSideExecute(OxServerConnex*)
{
    QTextStream out(stdout);
    out << "OxPeekPokeCmd: box " << BoxSN << ", area " << AddressMode << ", address " << iAddress
        << ", length " << iLength << '\n';
    if (ReadOp) {
        // Sample bytes: the low byte of each address of the stretch.
        const int count = (iLength > 0 && iLength <= MaxLength) ? iLength : 0;
        Data.resize(count);
        for (int i = 0; i < count; ++i)
            Data[i] = static_cast<char>((static_cast<uint>(iAddress) + static_cast<uint>(i)) & 0xFFu);
    } else {
        out << "OxPeekPokeCmd: write " << Data.toHex(' ') << '\n';
        Data.clear();
    }
    out.flush();
    SetExecInfo(QStringLiteral("OxPeekPokeCmd::ServerSideExecute(B)"));
    return ExecSuccess;
}

bool OxPeekPokeCmd::NeedsPassword() const
{
    return true;
}
