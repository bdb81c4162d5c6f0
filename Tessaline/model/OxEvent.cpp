/*
 * Carries one event-log row as five texts and moves them to and from XML through one static table.
 * WriteXML, ReadAttributes and Attributes therefore all use the same five names in the same order.
 */
#include "OxEvent.h"

#include "OxXmlWriter.h"

OxEvent::OxEvent() = default;
OxEvent::OxEvent(const OxEvent& rOther)
    : OxObject(rOther),
      Date(rOther.Date),
      BoxSN(rOther.BoxSN),
      Manufacturer(rOther.Manufacturer),
      DriveSN(rOther.DriveSN),
      Message(rOther.Message)
{
}
OxEvent::~OxEvent() = default;

int OxEvent::GetType() const
{
    return OxEventType;
}

QString OxEvent::GetClassName() const
{
    return QStringLiteral("OxEvent");
}

struct OxEvent::AttributeEntries
{
    using T = OxAttributeTable<OxEvent>;
    using K = OxAttributeKind;
    // Each text is of the code-list kind, so it is written as the decimal values of its code units
    // and stays plain ASCII in the XML.
    static constexpr std::array Entries{
        T::Member<K::CodeList, &OxEvent::Date>(u"Date"),
        T::Member<K::CodeList, &OxEvent::BoxSN>(u"BoxSN"),
        T::Member<K::CodeList, &OxEvent::Manufacturer>(u"Manufacturer"),
        T::Member<K::CodeList, &OxEvent::DriveSN>(u"DriveSN"),
        T::Member<K::CodeList, &OxEvent::Message>(u"Message"),
    };
};

QTextStream& OxEvent::WriteXML(QTextStream& rStream)
{
    // The five attributes share one line, each after a blank and two tabs.
    OxXmlWriter writer(rStream);
    writer.Markup(u"\t<OxEvent\n");
    AttributeTable::Write<AttributeEntries::Entries>(writer, *this, OxXmlWriter::Name(u" \t\t"));
    writer.Markup(u"\t/>\n");
    return rStream;
}

bool OxEvent::ReadAttributes(const QXmlAttributes& rAttributes)
{
    AttributeTable::Read<AttributeEntries::Entries>(*this, rAttributes);
    // Reading never fails the element, whatever the attributes hold.
    return true;
}

OxEvent::AttributeTable OxEvent::Attributes()
{
    return AttributeTable(AttributeEntries::Entries);
}
