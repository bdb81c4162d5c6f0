#ifndef GUIREPLYQUEUE_H
#define GUIREPLYQUEUE_H

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

class OxObject;
class QWidget;

// Every message from the daemon waits here until the event loop hands it to
// the window, in order. A handler never runs inside the connection's
// reading, so a handler's modal box (which runs an event loop of its own)
// never stops the connection from reading on; and a message that arrives
// while a modal box is open waits until the box has closed and control is
// back in the event loop, because the code that opened the box usually goes
// on with a box, drive or volume it looked at before, and handling a pushed
// configuration inside that loop would free those objects under it.
//
// A daemon may send faster than anyone can read, so what waits is bounded:
// a configuration push replaces the one that waits (keeping its change
// marks), and is handed over at most once per interval, so only the newest
// system is installed; a notice that repeats one that waits is dropped; and
// beyond MaxHeld messages the oldest ones nobody asked for are dropped, then
// systems a newer one waits behind. The answer to a request the window sent
// is never dropped: the window waits for it to end what the request began
// (a commit, a firmware installation). Only a daemon that answers more than
// was asked can make answers pile up, so beyond MaxHeld + MaxExtraAnswers
// they too go, oldest first. Dropped messages are counted for one notice of
// their own.
class guiReplyQueue : public QObject
{
    Q_OBJECT

public:
    // Messages that may wait at once.
    static constexpr int MaxHeld = 8;
    // Answers that may wait beyond MaxHeld.
    static constexpr int MaxExtraAnswers = 32;

    explicit guiReplyQueue(QObject* pParent = nullptr);
    ~guiReplyQueue() override;

    // A modal box of the application is open.
    static bool IsModalBoxOpen();

    // The window sent a request whose answer is of that type: the next
    // message of the type is its answer.
    void ExpectAnswer(int iType);
    // The connection is gone: nothing sent on it will be answered.
    void ForgetRequests();
    // Takes the message over (null is ignored); ReadyToDispatch follows
    // from the event loop once it may be handed over.
    void Hold(OxObject* pObject);
    // The oldest message, now the caller's; null when none waits, while a
    // modal box is open, or while the next one is a configuration push whose
    // interval has not passed yet.
    OxObject* TakeNext();
    // Drops every waiting message and every expected answer (they belong to
    // a connection that is gone).
    void Clear();
    int GetHeldCount() const { return static_cast<int>(Held.size()); }
    // Messages dropped since the last call; the count starts again.
    quint64 TakeDroppedCount();
    // The shortest time between two configuration pushes handed over.
    void SetConfigInterval(int iMilliseconds) { iConfigInterval = iMilliseconds; }
    // The clock the interval is measured by, in milliseconds: a monotonic
    // one unless a test sets its own.
    void SetClock(std::function<qint64()> clock) { Clock = std::move(clock); }

signals:
    // Messages wait and may be handed over now; emitted through the event
    // loop, after the code that received them or opened a box has returned.
    void ReadyToDispatch();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private slots:
    void PostCheck();
    void CheckReady();

private:
    struct HeldMessage {
        std::unique_ptr<OxObject> pObject;
        // The answer to a request of the window's.
        bool bAnswer = false;
    };
    using HeldList = std::deque<HeldMessage>;

    void WatchModalBox();
    // Whether the message answers a request the window sent; counts the
    // request as answered.
    bool TakeAnswer(const OxObject& rObject);
    // Merges a configuration push into the one that waits, when that one is
    // the last waiting message that changes the configuration.
    bool MergePush(HeldMessage& rPush);
    bool IsRepeatOfHeld(const OxObject& rObject) const;
    void DropBeyondBound();
    // The message the bound drops next, or end() when none may go.
    HeldList::iterator NextToDrop();

    HeldList Held;
    // Requests sent and not yet answered, by the type of their answer.
    QHash<int, int> ExpectedAnswers;
    QPointer<QWidget> pWatchedBox;
    bool bCheckPosted = false;
    quint64 uiDropped = 0;
    int iConfigInterval = 0;
    std::function<qint64()> Clock;
    // When the last configuration push was handed over, by Clock; none yet
    // while negative.
    qint64 iLastPushAt = -1;
    QTimer PushTimer;
};

#endif
