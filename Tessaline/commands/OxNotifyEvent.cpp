/*
 * Names the notification events, defines the rules a fresh installation starts with, and gives the
 * per-event rule object its XML form. An event code indexes the text table directly, and
 * SetEventTypeByName searches the same table in reverse, so each text's position must equal its
 * enum value. NotifyEventText and both stream operators go through one bounds-checked lookup, so
 * any code outside the table prints as "Unknown Event" instead of reading past it. Each rule is
 * written as one tab-indented, self-closing element whose attributes come from a compile-time
 * table of type, message and schedule.
 */
#include "OxNotifyEvent.h"

#include "OxXmlWriter.h"

namespace {

// Index i holds the text of event code i, so moving an entry changes both the printed name of a
// code and the code a name maps back to.
const char* const EventTexts[] = {
    "No boxes found.",
    "Box Removed",
    "Box Added",
    "Box Reconfigured",
    "Drive Unplugged",
    "Drive ReInserted",
    "New Drive Inserted",
    "Drive Inserted",
    "New Drive Mounted",
    "Drive Has Error",
    "Partition Rebuild Start",
    "Partition Rebuild Resume",
    "Partition Rebuild Complete",
    "Rebuild Stopped",
    "Rebuild Failed: Disk plugged in",
    "Rebuild Failed: Disk plugged out",
    "Rebuid Failed: Eprom Error",
    "Partition Verify Start",
    "Partition Verify Resume",
    "Partition Verify Complete",
    "Partition Verify Failed",
    "Volume Is Full",
    "Temperature Too High",
    "Power Supply Fan Too Slow",
    "System Fan Too Slow",
};
// Counted from the initializer, so it stays 25 only while the table has one text per enum value.
constexpr int NumEventTexts = sizeof(EventTexts) / sizeof(EventTexts[0]);
// Catches an added or dropped text, but not two texts swapped in order.
static_assert(NumEventTexts == EventUnknown, "one text per event code below 25");

// Codes arrive as plain ints, so both bounds are checked: -1 and 25 each give "Unknown Event".
const char* EventTextLatin1(int iEventType)
{
    if (iEventType < 0 || iEventType >= NumEventTexts)
        return "Unknown Event";
    return EventTexts[iEventType];
}

} // namespace

// The twelve rows are not in code order. The drive and partition rows use $DS, $DN and $V, and the
// temperature and fan rows leave them out. Rebuild and verify events send every time, temperature
// once per minute, the fans once per hour, and no-boxes, unplugged and inserted never. Codes such
// as EventBoxAdded have no row here.
const DefaultNotifyEventRow DefaultNotifyEvents[NumDefaultNotifyEvents] = {
    {EventPartitionRebuildStart,
     "Quenvar: $B\nDrive: $DS (Slot #$DN)\nVolume: $V\nTemperature: $T\nSystem Fan Speed: "
     "$SF\nPower-Supply Fan Speed: $PSF\n\n\tPartition needed to start rebuilding.",
     ScheduleEveryTime},
    {EventPartitionRebuildComplete,
     "Quenvar: $B\nDrive: $DS (Slot #$DN)\nVolume: $V\nTemperature: $T\nSystem Fan Speed: "
     "$SF\nPower-Supply Fan Speed: $PSF\n\n\tPartition completed rebuilding.",
     ScheduleEveryTime},
    {EventPartitionVerifyStart,
     "Quenvar: $B\nDrive: $DS (Slot #$DN)\nVolume: $V\nTemperature: $T\nSystem Fan Speed: "
     "$SF\nPower-Supply Fan Speed: $PSF\n\n\tPartition started verifying rebuild process.",
     ScheduleEveryTime},
    {EventPartitionVerifyComplete,
     "Quenvar: $B\nDrive: $DS (Slot #$DN)\nVolume: $V\nTemperature: $T\nSystem Fan Speed: "
     "$SF\nPower-Supply Fan Speed: $PSF\n\n\tPartition completed verifying rebuild process.",
     ScheduleEveryTime},
    {EventPartitionRebuildResume,
     "Quenvar: $B\nDrive: $DS (Slot #$DN)\nVolume: $V\nTemperature: $T\nSystem Fan Speed: "
     "$SF\nPower-Supply Fan Speed: $PSF\n\n\tPartition resumed rebuilding.",
     ScheduleEveryTime},
    {EventTemperatureTooHigh,
     "Quenvar: $B\nTemperature: $T\nSystem Fan Speed: $SF\nPower-Supply Fan Speed: "
     "$PSF\n\n\tTemperature is Too High.",
     ScheduleOncePerMinute},
    {EventSystemFanTooSlow,
     "Quenvar: $B\nTemperature: $T\nSystem Fan Speed: $SF\nPower-Supply Fan Speed: "
     "$PSF\n\n\tThe system fan is too slow.  This will likely lead to a temperature "
     "increase.",
     ScheduleOncePerHour},
    {EventPowerSupplyFanTooSlow,
     "Quenvar: $B\nTemperature: $T\nSystem Fan Speed: $SF\nPower-Supply Fan Speed: "
     "$PSF\n\n\tThe power-supply fan is too slow.  This will likely lead to a temperature "
     "increase.",
     ScheduleOncePerHour},
    {EventNoBoxesFound, "There were no boxes found on the system.\n", ScheduleNever},
    {EventBoxRemoved,
     "Quenvar: $B\n\n\tThe following box is no longer detectable on the system.\nThe SATA "
     "card could have been disconnected, or the box could\nhave been turned off.",
     ScheduleEveryTime},
    {EventDriveUnplugged,
     "Quenvar: $B\nDrive: Slot #$DN\nTemperature: $T\nSystem Fan Speed: $SF\nPower-Supply "
     "Fan Speed: $PSF\n\n\tThe drive was unplugged.",
     ScheduleNever},
    {EventDriveInserted,
     "Quenvar: $B\nDrive: $DS (Slot #$DN)\nTemperature: $T\nSystem Fan Speed: "
     "$SF\nPower-Supply Fan Speed: $PSF\n\n\tA drive was plugged in.",
     ScheduleNever},
};

QString NotifyEventText(int iEventType)
{
    // fromLatin1 fits because every text in the table is plain ASCII.
    return QString::fromLatin1(EventTextLatin1(iEventType));
}

// Appends rather than replaces, and returns the same string so appends can be chained.
QString& operator<<(QString& rText, NotifyEventType eEventType)
{
    rText += NotifyEventText(eEventType);
    return rText;
}

std::ostream& operator<<(std::ostream& rStream, NotifyEventType eEventType)
{
    // Writes the Latin-1 text straight to the stream without building a QString.
    return rStream << EventTextLatin1(eEventType);
}

// Code and schedule are taken as plain ints, so values outside the enums are stored as given.
OxNotifyEvent::OxNotifyEvent(int eventType, const QString& rMessage, int schedule)
    : Type(eventType), Message(rMessage), Schedule(schedule)
{
}

OxNotifyEvent::~OxNotifyEvent() = default;

int OxNotifyEvent::GetType() const
{
    return OxNotifyEventType;
}

QString OxNotifyEvent::GetClassName() const
{
    return QStringLiteral("OxNotifyEvent");
}

struct OxNotifyEvent::AttributeEntries
{
    using T = OxAttributeTable<OxNotifyEvent>;
    using K = OxAttributeKind;
    // Type and Schedule go through the table as unsigned values although both members are int.
    static constexpr std::array Entries{
        T::Member<K::UInt, &OxNotifyEvent::Type>(u"Type"),
        T::Member<K::CodeList, &OxNotifyEvent::Message>(u"Message"),
        T::Member<K::UInt, &OxNotifyEvent::Schedule>(u"Schedule"),
    };
};

QTextStream& OxNotifyEvent::WriteXML(QTextStream& rStream)
{
    OxXmlWriter writer(rStream);
    writer.Markup(u"\t<OxNotifyEvent");
    AttributeTable::Write<AttributeEntries::Entries>(writer, *this);
    writer.Markup(u"/>\n");
    return rStream;
}

bool OxNotifyEvent::ReadAttributes(const QXmlAttributes& rAttributes)
{
    AttributeTable::Read<AttributeEntries::Entries>(*this, rAttributes);
    return true;
}

OxNotifyEvent::AttributeTable OxNotifyEvent::Attributes()
{
    return AttributeTable(AttributeEntries::Entries);
}

QString OxNotifyEvent::GetEventTypeName() const
{
    return NotifyEventText(Type);
}

bool OxNotifyEvent::SetEventTypeByName(const QString& rName)
{
    // Linear search over the 25 texts, and only an exact match counts: "Box Added" sets code 2,
    // while "box added" matches nothing.
    for (int code = 0; code < NumEventTexts; ++code) {
        if (rName == QLatin1String(EventTexts[code])) {
            Type = code;
            return true;
        }
    }
    // A failed lookup overwrites any earlier code with EventUnknown instead of keeping it.
    Type = EventUnknown;
    return false;
}
