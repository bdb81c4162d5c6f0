#ifndef OXRESCANGATE_H
#define OXRESCANGATE_H

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class OxSystem;

// The rescans that clients ask for, one reading at a time. A reading closes
// and probes every device on the serving thread (tens of milliseconds) and
// writes its rows to the event log, and any client may ask for a rescan
// without a password; so readings for rescans start at most once an
// interval. A rescan is always answered with a reading that began after it
// was asked: nothing short of a reading tells that an older one is out of
// date (a box or a drive that comes or goes writes no chip). One asked for
// within the interval of the last reading's start waits for the next
// reading, which all the rescans that wait for it share. A flood of rescans
// so costs one reading an interval, and the clients that ask for something
// else meanwhile are served as usual: the waiting rescans hold nobody but
// their own connections.
class OxRescanGate : public QObject
{
public:
    static constexpr qint64 Interval = 2000;
    // Answers written in one pass of the event loop once a reading is in,
    // so that the other clients get their turns between the passes.
    static constexpr int AnswersPerPass = 16;

    using Reading = std::function<std::unique_ptr<OxSystem>()>;
    using Clock = std::function<qint64()>;
    // Given the reading, and the system it found (null for none).
    using Answer = std::function<void(const OxSystem*)>;

    // rRead takes a reading; rNow tells the milliseconds of a monotonic
    // clock; readings start at least iInterval milliseconds apart.
    OxRescanGate(Reading rRead, Clock rNow, qint64 iInterval = Interval, QObject* pParent = nullptr);
    ~OxRescanGate() override;

    // Whether a rescan asked for now may read at once: no reading began
    // within the interval, and none is waited for.
    bool IsDue() const;
    // Takes a reading now; what it found, or null.
    std::unique_ptr<OxSystem> ReadNow();
    // rAnswer is called with the next reading, which starts once the
    // interval since the last one has passed.
    void Wait(Answer rAnswer);
    // Rescans that wait for a reading, or for their answer to one.
    int Waiting() const { return int(Waiters.size() + Answering.size()); }

private:
    // Milliseconds until the next reading may start.
    qint64 TimeToNextReading() const;
    void ReadForWaiters();
    void AnswerSome();

    Reading Read;
    Clock Now;
    qint64 iInterval;
    bool bRead = false;
    qint64 iLastStart = 0;
    // Waiting for the next reading.
    std::vector<Answer> Waiters;
    // Waiting for their answer to the last one, which Found holds.
    std::vector<Answer> Answering;
    size_t uiAnswered = 0;
    std::shared_ptr<const OxSystem> Found;
    QTimer ReadTimer;
    QTimer AnswerTimer;
};

#endif
