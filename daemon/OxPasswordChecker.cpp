/*
 * Checks passwords on worker threads so that the caller's thread stays free. Check starts the
 * workers on first use and queues each job in a lane for its source, with trusted sources in the
 * first rank. Workers take one job per source in turn, and trusted sources always go before
 * untrusted ones. A worker hashes outside the lock and adds its outcome to Outcomes, and Deliver
 * emits Checked for the whole batch in the object's thread.
 */
#include "OxPasswordChecker.h"

#include <QMetaObject>

#include <algorithm>
#include <system_error>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "OxPassword.h"

namespace {

// Hashing yields to the thread that serves the clients.
constexpr int HashNiceness = 10;

} // namespace

// A count of zero or less still gives one worker.
OxPasswordChecker::OxPasswordChecker(int iThreads, QObject* pParent)
    : QObject(pParent), iThreadCount(qMax(1, iThreads))
{
}

OxPasswordChecker::~OxPasswordChecker()
{
    {
        std::lock_guard<std::mutex> lock(Mutex);
        // Once the queues are emptied, no worker starts another hash, and the checks that were
        // queued never get an outcome.
        bStopping = true;
        for (int i = 0; i < Ranks; ++i) {
            Lanes[i].clear();
            Turns[i].clear();
        }
        iWaiting = 0;
    }
    JobReady.notify_all();
    for (std::thread& rThread : Threads)
        rThread.join();
}

OxPasswordChecker::Queued OxPasswordChecker::Check(quint64 uiCheck, const QString& rSource, bool bTrusted,
                                                   const QString& rStored, const QString& rPassword)
{
    // A thread that cannot be started (the process is at its limit) turns
    // the check down here instead of throwing through the event loop.
    try {
        // If only some threads start, the check is still queued for the ones that run, and the
        // rest are tried again at the next Check.
        while (int(Threads.size()) < iThreadCount)
            Threads.emplace_back([this]() { Work(); });
    } catch (const std::system_error&) {
        if (Threads.empty())
            return NoThread;
    }
    {
        std::lock_guard<std::mutex> lock(Mutex);
        const int iRank = bTrusted ? 0 : 1;
        Lane& rLane = Lanes[iRank][rSource];
        if (rLane.size() >= size_t(MaxWaitingPerSource) || iWaiting >= MaxWaiting) {
            const Queued eRefusal = rLane.size() >= size_t(MaxWaitingPerSource) ? SourceFull : QueueFull;
            // The lookup above made an empty lane for a new source, and it must not stay, because
            // an empty lane has no turn.
            if (rLane.empty())
                Lanes[iRank].remove(rSource);
            return eRefusal;
        }
        if (rLane.empty())
            Turns[iRank].push_back(rSource);
        rLane.push_back({uiCheck, rStored, rPassword});
        ++iWaiting;
    }
    JobReady.notify_one();
    return Accepted;
}

bool OxPasswordChecker::Cancel(quint64 uiCheck)
{
    std::lock_guard<std::mutex> lock(Mutex);
    for (int iRank = 0; iRank < Ranks; ++iRank) {
        for (auto itLane = Lanes[iRank].begin(); itLane != Lanes[iRank].end(); ++itLane) {
            Lane& rLane = itLane.value();
            const auto it = std::find_if(rLane.begin(), rLane.end(),
                                         [uiCheck](const Job& rJob) { return rJob.uiCheck == uiCheck; });
            if (it == rLane.end())
                continue;
            rLane.erase(it);
            --iWaiting;
            if (rLane.empty()) {
                const QString source = itLane.key();
                Lanes[iRank].erase(itLane);
                // The find cannot miss, because a source with queued jobs is always in its rank's
                // Turns.
                Turns[iRank].erase(std::find(Turns[iRank].begin(), Turns[iRank].end(), source));
            }
            return true;
        }
    }
    return false;
}

// Called under the lock while a job waits. If A holds two jobs and B one, Turns A,B gives A, then
// B, then A.
OxPasswordChecker::Job OxPasswordChecker::TakeNext()
{
    const int iRank = Turns[0].empty() ? 1 : 0;
    const QString source = std::move(Turns[iRank].front());
    Turns[iRank].pop_front();
    const auto itLane = Lanes[iRank].find(source);
    Job job = std::move(itLane->front());
    itLane->pop_front();
    --iWaiting;
    // The source's next check waits for the turns of the others.
    if (itLane->empty())
        Lanes[iRank].erase(itLane);
    else
        Turns[iRank].push_back(source);
    return job;
}

void OxPasswordChecker::Work()
{
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), HashNiceness);
    std::unique_lock<std::mutex> lock(Mutex);
    for (;;) {
        JobReady.wait(lock, [this]() { return bStopping || iWaiting > 0; });
        if (bStopping)
            return;
        quint64 uiCheck = 0;
        bool bValid = false;
        {
            const Job job = TakeNext();
            // Hashing runs unlocked, so Check, Cancel and the other workers go on in the meantime.
            lock.unlock();
            uiCheck = job.uiCheck;
            bValid = OxPassword::Accepts(job.Stored, job.Password);
        }
        lock.lock();
        // Once stopping has begun, the outcome is dropped rather than posted to an object that is
        // being destroyed.
        if (bStopping)
            return;
        Outcomes.emplace_back(uiCheck, bValid);
        // The flag keeps at most one Deliver pending, so outcomes from several workers are batched
        // into it.
        if (!bDeliverPosted) {
            bDeliverPosted = true;
            // By name: the call that Qt queues is Qt's own to make and to
            // free, so nothing but the outcomes above (under the lock)
            // passes from this thread to the other.
            QMetaObject::invokeMethod(this, "Deliver", Qt::QueuedConnection);
        }
    }
}

void OxPasswordChecker::Deliver()
{
    std::vector<std::pair<quint64, bool>> outcomes;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        outcomes.swap(Outcomes);
        bDeliverPosted = false;
    }
    // Emitting after the lock is released lets a slot call Check or Cancel without deadlocking on
    // the same mutex.
    for (const auto& rOutcome : outcomes)
        emit Checked(rOutcome.first, rOutcome.second);
}
