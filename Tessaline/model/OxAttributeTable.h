#ifndef OXATTRIBUTETABLE_H
#define OXATTRIBUTETABLE_H

#include "OxCodeList.h"
#include "OxXmlValue.h"
#include "OxXmlWriter.h"

#include <QString>
#include <QStringView>
#include <QXmlAttributes>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// How an attribute's value is written, and how its text is read unless its
// entry names another reader.
enum class OxAttributeKind {
    Id,         // an int as unsigned 32-bit decimal (-1 is 4294967295); ReadId
    Flag,       // "1" or "0"; ReadFlag
    UInt,       // unsigned 32-bit decimal; ReadUInt
    ULongLong,  // unsigned 64-bit decimal; ReadULongLong
    Int,        // signed 32-bit decimal; ReadInt
    CodeList,   // the code list of a text; CodeListToString
    Hex,        // "0x" and lower-case hexadecimal; no reader
    GB,         // gigabytes, 6 significant digits; ReadLeadingDouble
    DoubleQuotedULongLong  // unsigned 64-bit decimal in double quotes; ReadULongLong
};

// The reader of a kind's text; null for a kind that has none.
template <OxAttributeKind eKind>
constexpr auto OxAttributeReader()
{
    using K = OxAttributeKind;
    if constexpr (eKind == K::Id)
        return &OxXmlValue::ReadId;
    else if constexpr (eKind == K::Flag)
        return &OxXmlValue::ReadFlag;
    else if constexpr (eKind == K::UInt)
        return &OxXmlValue::ReadUInt;
    else if constexpr (eKind == K::ULongLong || eKind == K::DoubleQuotedULongLong)
        return &OxXmlValue::ReadULongLong;
    else if constexpr (eKind == K::Int)
        return &OxXmlValue::ReadInt;
    else if constexpr (eKind == K::CodeList)
        return &CodeListToString;
    else if constexpr (eKind == K::GB)
        return &OxXmlValue::ReadLeadingDouble;
    else
        return nullptr;
}

// What a class's attribute readers share while one start tag is read:
// nothing, for most classes.
struct OxNoReadState
{
};

// What a class works out once for all the attributes of one start tag it
// writes: nothing, for most classes.
struct OxNoWriteState
{
    template <class Owner>
    constexpr explicit OxNoWriteState(const Owner&)
    {
    }
};

// The attributes of one class's start tag, each named once: its name, its
// kind, how its value is got for writing and how its text is stored when
// read. WriteXML writes them in table order (the written order), and
// ReadAttributes looks each attribute of a tag up by name, in the order the
// tag holds them; names the table does not hold are ignored.
//
// An entry's value comes from a data member, a const member function or a
// function of the object (and of the WriteState, made from the object once
// per tag); a function may return an empty optional when the attribute is
// left out. A read text is turned into a value by the kind's reader (or the
// entry's own) and stored into a data member, or handed to a member
// function or a function of the object, which may also take the ReadState
// that lives while one tag is read. An entry may be written only (a value
// that follows from others) or read only.
//
// A class keeps its entries in a static constexpr array. Write and Read take
// that array as a template argument and walk it at compile time, so every
// entry becomes a direct call that the compiler inlines: the walk costs what
// a hand-written list of attributes costs, with nothing on the heap, and
// the values go straight into the OxXmlWriter's buffer. A table object is a
// view of the array for code that looks at the entries one by one.
template <class Owner, class ReadState = OxNoReadState, class WriteState = OxNoWriteState>
class OxAttributeTable
{
public:
    using WriteFunction = void (*)(OxXmlWriter& rWriter, QStringView lead, QStringView name,
                                   const Owner& rOwner, const WriteState& rState);
    using ReadFunction = void (*)(Owner& rOwner, const QString& rText, ReadState& rState);

    struct Entry
    {
        QStringView Name;
        OxAttributeKind eKind = OxAttributeKind::Id;
        WriteFunction pWrite = nullptr;  // null: read, never written
        ReadFunction pRead = nullptr;    // null: written, never read
        // Whether pWrite and pRead are set, for the compile-time choices:
        // GCC's sanitizers make a function's address no constant, so the
        // pointers themselves cannot decide an "if constexpr" there.
        bool bWritten = false;
        bool bRead = false;
    };

    // Written from and read into the same data member.
    template <OxAttributeKind eKind, auto Field, auto Reader = OxAttributeReader<eKind>(),
              std::size_t N>
    static constexpr Entry Member(const char16_t (&name)[N])
    {
        return {OxXmlWriter::Name(name), eKind, &WriteValue<eKind, Field>,
                &ReadValue<Field, Reader>, true, true};
    }
    // Written from Get, read through Set.
    template <OxAttributeKind eKind, auto Get, auto Set, auto Reader = OxAttributeReader<eKind>(),
              std::size_t N>
    static constexpr Entry Access(const char16_t (&name)[N])
    {
        return {OxXmlWriter::Name(name), eKind, &WriteValue<eKind, Get>, &ReadValue<Set, Reader>, true, true};
    }
    // Written from Get and never read.
    template <OxAttributeKind eKind, auto Get, std::size_t N>
    static constexpr Entry Written(const char16_t (&name)[N])
    {
        return {OxXmlWriter::Name(name), eKind, &WriteValue<eKind, Get>, nullptr, true, false};
    }
    // Read through Set and never written.
    template <OxAttributeKind eKind, auto Set, auto Reader = OxAttributeReader<eKind>(),
              std::size_t N>
    static constexpr Entry NotWritten(const char16_t (&name)[N])
    {
        return {OxXmlWriter::Name(name), eKind, nullptr, &ReadValue<Set, Reader>, false, true};
    }

    // The entries of the parts one after the other: a class's own and the
    // groups it shares with others (the result of every command, the mail
    // settings).
    template <std::size_t... N>
    static constexpr std::array<Entry, (N + ...)> Join(const std::array<Entry, N>&... rParts)
    {
        std::array<Entry, (N + ...)> all{};
        std::size_t at = 0;
        const auto append = [&all, &at](const auto& rPart) {
            for (const Entry& rEntry : rPart)
                all[at++] = rEntry;
        };
        (append(rParts), ...);
        return all;
    }

    template <std::size_t N>
    constexpr explicit OxAttributeTable(const std::array<Entry, N>& rEntries)
        : pEntries(rEntries.data()), iCount(N)
    {
    }

    const Entry* begin() const { return pEntries; }
    const Entry* end() const { return pEntries + iCount; }
    std::size_t size() const { return iCount; }

    // The entry of that name; null for a name the table does not hold.
    const Entry* Find(QStringView name) const
    {
        for (const Entry& rEntry : *this)
            if (rEntry.Name == name)
                return &rEntry;
        return nullptr;
    }

    // One entry's attribute, as Write writes it (nothing for an entry that
    // is never written, or left out).
    void Write(OxXmlWriter& rWriter, const Owner& rOwner, const Entry& rEntry) const
    {
        if (rEntry.pWrite)
            rEntry.pWrite(rWriter, OxXmlWriter::Blank, rEntry.Name, rOwner, WriteState(rOwner));
    }

    // Every written attribute of the entries, in their order, each after
    // the lead (OxXmlWriter's attribute forms).
    template <const auto& rEntries>
    Q_ALWAYS_INLINE static void Write(OxXmlWriter& rWriter, const Owner& rOwner,
                                      QStringView lead = OxXmlWriter::Blank)
    {
        const WriteState state(rOwner);
        WriteEach<rEntries>(rWriter, lead, rOwner, state, IndicesOf<rEntries>());
    }

    // Every attribute of the tag that one of the entries reads, in the
    // tag's order.
    template <const auto& rEntries>
    static void Read(Owner& rOwner, const QXmlAttributes& rAttributes)
    {
        ReadState state{};
        for (int i = 0; i < rAttributes.count(); ++i) {
            const QString name = rAttributes.qName(i);
            ReadNamed<rEntries>(rOwner, name, rAttributes, i, state, IndicesOf<rEntries>());
        }
    }

private:
    template <const auto& rEntries>
    static constexpr auto IndicesOf()
    {
        return std::make_index_sequence<std::size(rEntries)>();
    }

    // The write path is forced inline, so that each attribute is written as
    // a hand-written chain would write it: with its name's length known and
    // no call per attribute.
    template <const auto& rEntries, std::size_t... I>
    Q_ALWAYS_INLINE static void WriteEach(OxXmlWriter& rWriter, QStringView lead,
                                          const Owner& rOwner, const WriteState& rState,
                                          std::index_sequence<I...>)
    {
        (WriteEntry<rEntries, I>(rWriter, lead, rOwner, rState), ...);
    }

    template <const auto& rEntries, std::size_t I>
    Q_ALWAYS_INLINE static void WriteEntry(OxXmlWriter& rWriter, QStringView lead,
                                           const Owner& rOwner, const WriteState& rState)
    {
        constexpr const Entry& rEntry = rEntries[I];
        constexpr WriteFunction pWrite = rEntry.pWrite;
        constexpr QStringView name = rEntry.Name;
        if constexpr (rEntry.bWritten)
            pWrite(rWriter, lead, name, rOwner, rState);
    }

    // The first entry of that name reads the attribute (a table names each
    // attribute once); the rest are not asked.
    template <const auto& rEntries, std::size_t... I>
    static void ReadNamed(Owner& rOwner, QStringView name, const QXmlAttributes& rAttributes,
                          int iIndex, ReadState& rState, std::index_sequence<I...>)
    {
        (void)(ReadEntry<rEntries, I>(rOwner, name, rAttributes, iIndex, rState) || ...);
    }

    template <const auto& rEntries, std::size_t I>
    static bool ReadEntry(Owner& rOwner, QStringView name, const QXmlAttributes& rAttributes,
                          int iIndex, ReadState& rState)
    {
        constexpr const Entry& rEntry = rEntries[I];
        if (name != rEntry.Name)
            return false;
        if constexpr (rEntry.bRead)
            rEntry.pRead(rOwner, rAttributes.value(iIndex), rState);
        return true;
    }

    template <class T>
    struct IsOptional : std::false_type
    {
    };
    template <class T>
    struct IsOptional<std::optional<T>> : std::true_type
    {
    };

    template <OxAttributeKind eKind, class Value>
    Q_ALWAYS_INLINE static void Put(OxXmlWriter& rWriter, QStringView lead, QStringView name,
                                    const Value& rValue)
    {
        using K = OxAttributeKind;
        // Each kind passes its value through the type it has on the wire, so
        // that a narrower or wider member is written as that type.
        if constexpr (eKind == K::Id)
            rWriter.IdAttribute(name, static_cast<int>(rValue), lead);
        else if constexpr (eKind == K::Flag)
            rWriter.FlagAttribute(name, static_cast<bool>(rValue), lead);
        else if constexpr (eKind == K::UInt)
            rWriter.UnsignedAttribute(name, static_cast<uint>(rValue), lead);
        else if constexpr (eKind == K::ULongLong)
            rWriter.UnsignedAttribute(name, static_cast<qulonglong>(rValue), lead);
        else if constexpr (eKind == K::Int)
            rWriter.SignedAttribute(name, static_cast<int>(rValue), lead);
        else if constexpr (eKind == K::CodeList)
            rWriter.CodeListAttribute(name, rValue, lead);
        else if constexpr (eKind == K::Hex)
            rWriter.HexAttribute(name, static_cast<qulonglong>(rValue), lead);
        else if constexpr (eKind == K::GB)
            rWriter.GBAttribute(name, static_cast<double>(rValue), lead);
        else
            rWriter.DoubleQuotedUnsignedAttribute(name, static_cast<qulonglong>(rValue), lead);
    }

    template <auto Get>
    Q_ALWAYS_INLINE static decltype(auto) ValueOf(const Owner& rOwner, const WriteState& rState)
    {
        if constexpr (std::is_invocable_v<decltype(Get), const Owner&, const WriteState&>)
            return std::invoke(Get, rOwner, rState);
        else
            return std::invoke(Get, rOwner);
    }

    template <OxAttributeKind eKind, auto Get>
    Q_ALWAYS_INLINE static void WriteValue(OxXmlWriter& rWriter, QStringView lead,
                                           QStringView name, const Owner& rOwner,
                                           const WriteState& rState)
    {
        const auto& rValue = ValueOf<Get>(rOwner, rState);
        if constexpr (IsOptional<std::decay_t<decltype(rValue)>>::value) {
            if (rValue)
                Put<eKind>(rWriter, lead, name, *rValue);
        } else {
            Put<eKind>(rWriter, lead, name, rValue);
        }
    }

    template <auto Set, auto Reader>
    static void ReadValue(Owner& rOwner, const QString& rText, ReadState& rState)
    {
        // Asked of the type, not the value: GCC's sanitizers make the address
        // of a function no constant (see Entry).
        static_assert(!std::is_null_pointer_v<decltype(Reader)>, "this kind has no reader: name one");
        if constexpr (std::is_member_object_pointer_v<decltype(Set)>) {
            auto& rMember = rOwner.*Set;
            rMember = static_cast<std::remove_reference_t<decltype(rMember)>>(Reader(rText));
        } else if constexpr (std::is_invocable_v<decltype(Set), Owner&, decltype(Reader(rText)),
                                                 ReadState&>) {
            std::invoke(Set, rOwner, Reader(rText), rState);
        } else {
            std::invoke(Set, rOwner, Reader(rText));
        }
    }

    const Entry* pEntries;
    std::size_t iCount;
};

#endif
