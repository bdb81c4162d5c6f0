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

// Hashes passwords on threads of its own and reports each outcome in the
// thread this object lives in. The threads start with the first check
// that needs them.
//
// The checks of trusted sources and those of the others are hashed apart,
// each kind on threads of its own: an untrusted check never holds up a
// trusted one, not even one that a thread has started already. The threads
// for untrusted checks run at a lower priority than the thread that serves
// the clients, so that guessers cannot take the processors from it; those
// for trusted checks run at the priority of the thread that made them (the
// serving thread's), so that an administrator's check is not starved on a
// busy machine.
//
// Within each kind, checks wait in a queue per source and are taken in
// turn across the sources: a source with many checks waiting holds up
// another by one hash at most. A source has at most MaxWaitingPerSource
// checks waiting, all sources of a kind together MaxWaiting.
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
    // The names the hashing threads give themselves, as ps -L and
    // /proc/<pid>/task/<tid>/comm show them (15 characters at most): an
    // administrator, and a test, can tell which run at which priority.
    static constexpr char TrustedThreadName[] = "trusted hash";
    static constexpr char UntrustedThreadName[] = "untrusted hash";

    enum Queued { Accepted, SourceFull, QueueFull, NoThread };

    // iThreads: threads for each kind of check. rHangFile, for tests: while
    // a file of that name exists, a thread that has taken a check out of
    // its queue waits before it hashes it (none when empty).
    explicit OxPasswordChecker(int iThreads, const QString& rHangFile = QString(), QObject* pParent = nullptr);
    // Waits for the hashes under way; checks not yet started are dropped,
    // and no outcome is reported any more.
    ~OxPasswordChecker() override;

    // Queues a check of the password a client typed against the stored form
    // (OxPassword::Accepts) for the source (its key); Checked reports it
    // under the same number. Anything but Accepted queued nothing: the
    // source has its share waiting, all sources of its kind together have,
    // or no thread could be started to hash it.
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
    // The checks of one source, in order.
    using Lane = std::deque<Job>;
    // The checks of one kind and the threads that hash them.
    struct Kind
    {
        QHash<QString, Lane> Lanes;
        // The sources with checks waiting, in the order of their turns.
        std::deque<QString> Turns;
        int iWaiting = 0;
        std::condition_variable JobReady;
        std::vector<std::thread> Threads;
    };
    enum { TrustedKind, UntrustedKind, Kinds };

    void Work(int iKind);
    // The next job of the kind in turn; there must be one. Called with the
    // lock held.
    Job TakeNext(Kind& rKind);
    // Reports the outcomes that are in; runs in this object's thread.
    Q_INVOKABLE void Deliver();

    // Waits while the hang file exists, or until the checker stops.
    void Hang();

    int iThreadCount;
    const QString HangFile;
    std::mutex Mutex;
    Kind Queues[Kinds];
    std::vector<std::pair<quint64, bool>> Outcomes;
    // A call to Deliver is on its way.
    bool bDeliverPosted = false;
    bool bStopping = false;
};

#endif
