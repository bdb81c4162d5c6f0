/*
 * Owns a list of at most MaxNumEvents events, each marked with this log so that no event sits in
 * two logs. A single cursor drives GetFirstEvent and GetNextEvent, and WriteXML writes the events
 * in the order they were added.
 */
#include "OxEventLog.h"

#include "OxEvent.h"

OxEventLog::OxEventLog() = default;

OxEventLog::OxEventLog(const OxEventLog& rOther)
    : OxObject(rOther)
{
    // The copies go through AddEvent, so each one is marked with the new log and the cap applies.
    for (const OxEvent* pEvent : rOther.Events)
        AddEvent(new OxEvent(*pEvent));
}

OxEventLog::~OxEventLog()
{
    qDeleteAll(Events);
}

int OxEventLog::GetType() const
{
    return OxEventLogType;
}

QString OxEventLog::GetClassName() const
{
    return QStringLiteral("OxEventLog");
}

QTextStream& OxEventLog::WriteXML(QTextStream& rStream)
{
    rStream << "<OxEventLog>\n";
    for (OxEvent* pEvent : Events)
        pEvent->WriteXML(rStream);
    rStream << "\t</OxEventLog>\n";
    return rStream;
}

quint32 OxEventLog::GetNumEvents() const
{
    return static_cast<quint32>(Events.size());
}

bool OxEventLog::AddEvent(OxEvent* pEvent)
{
    // An event already in a log has its owner.
    if (!pEvent || pEvent->pLog || GetNumEvents() >= MaxNumEvents)
        return false;
    Events.append(pEvent);
    pEvent->pLog = this;
    return true;
}

OxEvent* OxEventLog::GetFirstEvent()
{
    iCurrentEvent = 0;
    return Events.isEmpty() ? nullptr : Events.first();
}

OxEvent* OxEventLog::GetNextEvent()
{
    // A call before GetFirstEvent returns null; after the last event the cursor moves past the end
    // once and stays there.
    if (iCurrentEvent < 0 || iCurrentEvent >= Events.size())
        return nullptr;
    ++iCurrentEvent;
    return iCurrentEvent < Events.size() ? Events.at(iCurrentEvent) : nullptr;
}
