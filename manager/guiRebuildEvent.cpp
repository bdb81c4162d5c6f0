/*
 * Wraps a drive slot number in a posted event of the custom type EventType.
 */
#include "guiRebuildEvent.h"

guiRebuildEvent::guiRebuildEvent(int iDriveId)
    : QEvent(static_cast<QEvent::Type>(EventType)), iDriveId(iDriveId)
{
}

guiRebuildEvent::~guiRebuildEvent() = default;
