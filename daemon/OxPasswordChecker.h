#ifndef OXPASSWORDCHECKER_H
#define OXPASSWORDCHECKER_H

#include <QHash>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Hashes passwords on threads of its own, at a lower priority than the
// thread that serves the clients, and reports each outcome in the thread
// this object lives in. The threads start with the first check.
//
// Checks wait in a queue per source and are taken in turn across the
// sources, those of trusted sources first: a source with many checks
// waiting holds up another by one hash at most, and a trusted source waits
// for no untrusted one. A source has at most MaxWaitingPerSource checks
// waiting, all sources together MaxWaiting.
//
// Checks and outcomes cross between the threads only through this object's
// own lock; the serving thread learns of new outcomes from a queued call
// that carries nothing.
class OxPasswordChecker : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxWaiting = 32;
    static constexpr int MaxWaitingPerSource = 2;

    enum Queued { Accepted, SourceFull, QueueFull, NoThread };

    explicit OxPasswordChecker(int iThreads, QObject* pParent = nullptr);
    // Waits for the hashes under way; checks not yet started are dropped,
    // and no outcome is reported any more.
    ~OxPasswordChecker() override;

    // Queues a check of the password a client typed against the stored form
    // (OxPassword::Accepts) for the source (its key); Checked reports it
    // under the same number. Anything but Accepted queued nothing: the
    // source has its share waiting, all sources together have, or no thread
    // could be started to hash it.
    Queued Check(quint64 uiCheck, const QString& rSource, bool bTrusted, const QString& rStored,
                 const QString& rPassword);
    // Takes a check that no thread has started out of the queue: true when
    // it was still waiting; a check under way is reported when it is done.
    bool Cancel(quint64 uiCheck);

signals:
    void Checked(quint64 uiCheck, bool bValid);

private:
    struct Job
    {
        quint64 uiCheck;
        QString Stored;
        QString Password;
    };
    // The checks of one source in one rank, in order.
    using Lane = std::deque<Job>;
    // Trusted sources' lanes first.
    static constexpr int Ranks = 2;

    void Work();
    // The next job in turn; there must be one. Called with the lock held.
    Job TakeNext();
    // Reports the outcomes that are in; runs in this object's thread.
    Q_INVOKABLE void Deliver();

    int iThreadCount;
    std::mutex Mutex;
    std::condition_variable JobReady;
    QHash<QString, Lane> Lanes[Ranks];
    // The sources with checks waiting, in the order of their turns.
    std::deque<QString> Turns[Ranks];
    int iWaiting = 0;
    std::vector<std::pair<quint64, bool>> Outcomes;
    // A call to Deliver is on its way.
    bool bDeliverPosted = false;
    bool bStopping = false;
    std::vector<std::thread> Threads;
};

#endif
