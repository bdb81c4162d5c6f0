#ifndef OXEVENTLOG_H
#define OXEVENTLOG_H

#include "OxObject.h"

#include <QList>

class OxEvent;

// The events a client asked for, in the order they were added; it owns them.
class OxEventLog : public OxObject
{
public:
    // The event-log command answers with the newest 501 rows at most, so
    // no log holds more events.
    static constexpr quint32 MaxNumEvents = 501;

    OxEventLog();
    // Copies the flag and a copy of every event.
    OxEventLog(const OxEventLog& rOther);
    ~OxEventLog() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;

    quint32 GetNumEvents() const;
    // Appends the event, which the log then owns; false (and nothing
    // changed) for null, an event that a log already holds, or when the log
    // is full.
    bool AddEvent(OxEvent* pEvent);
    OxEvent* GetFirstEvent();
    OxEvent* GetNextEvent();

private:
    QList<OxEvent*> Events;
    int iCurrentEvent = -1;
};

#endif
