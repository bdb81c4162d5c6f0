#ifndef GUIREBUILDEVENT_H
#define GUIREBUILDEVENT_H

#include <QEvent>

// Posted by a status page to itself when a drive needs a rebuild, so that
// the question is asked after the update that found the state. It names the
// drive by its slot, not by pointer: a newer state of the box may have
// replaced the page's copy before the event is handled.
class guiRebuildEvent : public QEvent
{
public:
    static constexpr int EventType = 1002;

    explicit guiRebuildEvent(int iDriveId);
    ~guiRebuildEvent() override;

    int GetDriveID() const { return iDriveId; }

private:
    int iDriveId;
};

#endif
