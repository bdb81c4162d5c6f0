#include "guiReplyQueue.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "OxObject.h"

guiReplyQueue::guiReplyQueue(QObject* pParent)
    : QObject(pParent)
{
}

guiReplyQueue::~guiReplyQueue()
{
    if (pWatchedBox)
        pWatchedBox->removeEventFilter(this);
}

bool guiReplyQueue::IsModalBoxOpen()
{
    return QApplication::activeModalWidget() != nullptr;
}

bool guiReplyQueue::MustWait() const
{
    return !Held.empty() || IsModalBoxOpen();
}

void guiReplyQueue::Hold(OxObject* pObject)
{
    if (!pObject)
        return;
    Held.emplace_back(pObject);
    WatchModalBox();
}

OxObject* guiReplyQueue::TakeNext()
{
    if (Held.empty())
        return nullptr;
    if (IsModalBoxOpen()) {
        WatchModalBox();
        return nullptr;
    }
    OxObject* pObject = Held.front().release();
    Held.pop_front();
    return pObject;
}

void guiReplyQueue::Clear()
{
    Held.clear();
}

void guiReplyQueue::WatchModalBox()
{
    QWidget* pBox = QApplication::activeModalWidget();
    if (!pBox) {
        // Nothing blocks; hand over from the event loop so that order stays
        // as it arrived.
        PostCheck();
        return;
    }
    if (pWatchedBox == pBox)
        return;
    if (pWatchedBox)
        pWatchedBox->removeEventFilter(this);
    pWatchedBox = pBox;
    pBox->installEventFilter(this);
    connect(pBox, &QObject::destroyed, this, &guiReplyQueue::PostCheck, Qt::UniqueConnection);
}

void guiReplyQueue::PostCheck()
{
    if (bCheckPosted)
        return;
    bCheckPosted = true;
    QMetaObject::invokeMethod(this, &guiReplyQueue::CheckReady, Qt::QueuedConnection);
}

bool guiReplyQueue::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == pWatchedBox && pEvent->type() == QEvent::Hide)
        PostCheck();
    return QObject::eventFilter(pWatched, pEvent);
}

void guiReplyQueue::CheckReady()
{
    bCheckPosted = false;
    if (Held.empty())
        return;
    if (IsModalBoxOpen()) {
        // Another box (one below the closed one, or a new one) still blocks.
        WatchModalBox();
        return;
    }
    if (pWatchedBox) {
        pWatchedBox->removeEventFilter(this);
        pWatchedBox = nullptr;
    }
    emit ReadyToDispatch();
}
