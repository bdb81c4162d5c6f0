#ifndef GUIREPLYQUEUE_H
#define GUIREPLYQUEUE_H

#include <QObject>
#include <QPointer>

#include <deque>
#include <memory>

class OxObject;
class QWidget;

// Messages from the daemon that arrive while a modal box is open. A modal box
// runs a nested event loop, and the code that opened it usually goes on with
// a box, drive or volume it looked at before; handling a pushed configuration
// inside that loop would free those objects under it. So such messages wait
// here, in order, and are handed back once the box has closed and control is
// back in the event loop.
class guiReplyQueue : public QObject
{
    Q_OBJECT

public:
    explicit guiReplyQueue(QObject* pParent = nullptr);
    ~guiReplyQueue() override;

    // A modal box of the application is open.
    static bool IsModalBoxOpen();

    // True when a message must wait: a modal box is open, or earlier
    // messages still wait (order is kept).
    bool MustWait() const;
    // Keeps the message (the queue owns it) until HandOver.
    void Hold(OxObject* pObject);
    // The oldest held message, now the caller's; null when none is held or
    // while a modal box is still open.
    OxObject* TakeNext();
    // Drops every held message (they belong to a connection that is gone).
    void Clear();
    int GetHeldCount() const { return static_cast<int>(Held.size()); }

signals:
    // Messages are held and no modal box is open any more; emitted through
    // the event loop, after the code that opened the box has returned.
    void ReadyToDispatch();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private slots:
    void PostCheck();
    void CheckReady();

private:
    void WatchModalBox();

    std::deque<std::unique_ptr<OxObject>> Held;
    QPointer<QWidget> pWatchedBox;
    bool bCheckPosted = false;
};

#endif
