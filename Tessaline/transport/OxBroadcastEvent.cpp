/*
 * Holds one text in a user-type Qt event and hands it back unchanged.
 */
#include "OxBroadcastEvent.h"

OxBroadcastEvent::OxBroadcastEvent(const QString& rText)
    : QEvent(EventType), Text(rText)
{
}

OxBroadcastEvent::~OxBroadcastEvent() = default;

QString OxBroadcastEvent::GetText() const
{
    return Text;
}
