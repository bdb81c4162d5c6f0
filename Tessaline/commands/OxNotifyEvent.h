#ifndef OXNOTIFYEVENT_H
#define OXNOTIFYEVENT_H

#include "OxAttributeTable.h"
#include "OxObject.h"

#include <ostream>

// What happened to a box. The texts double as the keys under which the
// daemon stores one rule per event, so they never change (spelling included).
enum NotifyEventType : int {
    EventNoBoxesFound = 0,
    EventBoxRemoved = 1,
    EventBoxAdded = 2,
    EventBoxReconfigured = 3,
    EventDriveUnplugged = 4,
    EventDriveReInserted = 5,
    EventNewDriveInserted = 6,
    EventDriveInserted = 7,
    EventNewDriveMounted = 8,
    EventDriveHasError = 9,
    EventPartitionRebuildStart = 10,
    EventPartitionRebuildResume = 11,
    EventPartitionRebuildComplete = 12,
    EventRebuildStopped = 13,
    EventRebuildFailedDiskPluggedIn = 14,
    EventRebuildFailedDiskPluggedOut = 15,
    EventRebuildFailedEpromError = 16,
    EventPartitionVerifyStart = 17,
    EventPartitionVerifyResume = 18,
    EventPartitionVerifyComplete = 19,
    EventPartitionVerifyFailed = 20,
    EventVolumeIsFull = 21,
    EventTemperatureTooHigh = 22,
    EventPowerSupplyFanTooSlow = 23,
    EventSystemFanTooSlow = 24,
    EventUnknown = 25 // no event: a new rule, or a name that matched nothing
};

// When a rule lets an e-mail go out.
enum NotifySchedule : int {
    ScheduleNever = 0,
    ScheduleEveryTime = 1,
    ScheduleOncePerMinute = 2,
    ScheduleOncePerHour = 3,
    ScheduleOncePerDay = 4
};

// The text of an event code; "Unknown Event" for anything outside 0 to 24.
QString NotifyEventText(int iEventType);
QString& operator<<(QString& rText, NotifyEventType eEventType);
std::ostream& operator<<(std::ostream& rStream, NotifyEventType eEventType);

// One row of the rules a fresh installation starts with.
struct DefaultNotifyEventRow
{
    int iEventType;
    const char* pMessage;
    int iSchedule;
};
constexpr int NumDefaultNotifyEvents = 12;
extern const DefaultNotifyEventRow DefaultNotifyEvents[NumDefaultNotifyEvents];

// The rule for one event: the message template of its e-mail (with the
// macros $B, $DS, $DN, $V, $T, $SF, $PSF) and how often it may be sent.
class OxNotifyEvent : public OxObject
{
public:
    OxNotifyEvent() = default;
    OxNotifyEvent(int eventType, const QString& rMessage, int schedule);
    OxNotifyEvent(const OxNotifyEvent& rOther) = default;
    ~OxNotifyEvent() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    using AttributeTable = OxAttributeTable<OxNotifyEvent>;
    // The attributes of the rule's start tag.
    static AttributeTable Attributes();

    int GetEventType() const { return Type; }
    void SetEventType(int eventType) { Type = eventType; }
    QString GetMessage() const { return Message; }
    void SetMessage(const QString& rMessage) { Message = rMessage; }
    int GetSchedule() const { return Schedule; }
    void SetSchedule(int schedule) { Schedule = schedule; }

    QString GetEventTypeName() const;
    // Exact comparison (case and blanks count) with the texts of codes 0 to
    // 24; on no match the code becomes 25 and the result is false.
    bool SetEventTypeByName(const QString& rName);

protected:
    int Type = EventUnknown;
    QString Message;
    int Schedule = ScheduleNever;

private:
    // The entries of the attribute table.
    struct AttributeEntries;
};

#endif
