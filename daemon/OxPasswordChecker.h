#ifndef OXPASSWORDCHECKER_H
#define OXPASSWORDCHECKER_H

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
// Checks and outcomes cross between the threads only through this object's
// own lock; the serving thread learns of new outcomes from a queued call
// that carries nothing. At most MaxWaiting checks wait for a thread.
class OxPasswordChecker : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxWaiting = 32;

    explicit OxPasswordChecker(int iThreads, QObject* pParent = nullptr);
    // Waits for the hashes under way; checks not yet started are dropped,
    // and no outcome is reported any more.
    ~OxPasswordChecker() override;

    // Queues a check of the password a client typed against the stored form
    // (OxPassword::Accepts); Checked reports it under the same number. False
    // (nothing queued) when MaxWaiting checks wait already, or when no
    // thread could be started to hash it.
    bool Check(quint64 uiCheck, const QString& rStored, const QString& rPassword);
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

    void Work();
    // Reports the outcomes that are in; runs in this object's thread.
    Q_INVOKABLE void Deliver();

    int iThreadCount;
    std::mutex Mutex;
    std::condition_variable JobReady;
    std::deque<Job> Jobs;
    std::vector<std::pair<quint64, bool>> Outcomes;
    // A call to Deliver is on its way.
    bool bDeliverPosted = false;
    bool bStopping = false;
    std::vector<std::thread> Threads;
};

#endif
