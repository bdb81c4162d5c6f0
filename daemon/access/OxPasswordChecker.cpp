/*
 * Hashes passwords on worker threads, one pool per kind, and hands outcomes back to the object's
 * own thread. Check starts a pool on first use and queues the job in its source's lane. A worker
 * takes jobs round-robin across sources (TakeNext), hashes without the lock, appends to Outcomes
 * and posts at most one Deliver at a time, which emits Checked for every outcome gathered. Mutex
 * guards lanes, turns, counts, Outcomes and both flags.
 */
#include "OxPasswordChecker.h"

#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <system_error>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "OxPassword.h"

namespace {

// Hashing for untrusted sources yields to the thread that serves the
// clients.
constexpr int UntrustedNiceness = 10;

} // namespace

OxPasswordChecker::OxPasswordChecker(int iThreads, const QString& rHangFile, QObject* pParent)
    : QObject(pParent), iThreadCount(qMax(1, iThreads)), HangFile(rHangFile)
{
}

void OxPasswordChecker::Hang()
{
    if (HangFile.isEmpty())
        return;
    // Checking bStopping under the lock each 10 ms keeps the file from holding up the destructor's
    // join.
    while (QFile::exists(HangFile)) {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            if (bStopping)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

OxPasswordChecker::~OxPasswordChecker()
{
    {
        std::lock_guard<std::mutex> lock(Mutex);
        bStopping = true;
        // With the queues emptied, waking workers find bStopping and return without taking a job.
        for (Kind& rKind : Queues) {
            rKind.Lanes.clear();
            rKind.Turns.clear();
            rKind.iWaiting = 0;
        }
    }
    for (Kind& rKind : Queues) {
        rKind.JobReady.notify_all();
        for (std::thread& rThread : rKind.Threads)
            rThread.join();
    }
}

OxPasswordChecker::Queued OxPasswordChecker::Check(quint64 uiCheck, const QString& rSource, bool bTrusted,
                                                   const QString& rStored, const QString& rPassword)
{
    const int iKind = bTrusted ? TrustedKind : UntrustedKind;
    Kind& rKind = Queues[iKind];
    // A thread that cannot be started (the process is at its limit) turns
    // the check down here instead of throwing through the event loop.
    // Only this thread starts threads, so the list needs no lock.
    try {
        while (int(rKind.Threads.size()) < iThreadCount)
            rKind.Threads.emplace_back([this, iKind]() { Work(iKind); });
    } catch (const std::system_error&) {
        // With some threads started, checks go on with fewer than iThreadCount.
        if (rKind.Threads.empty())
            return NoThread;
    }
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Lane& rLane = rKind.Lanes[rSource];
        // Example: a source's third waiting check gets SourceFull; the empty lane operator[] made
        // for a new source is removed, so Lanes holds only sources with checks waiting.
        if (rLane.size() >= size_t(MaxWaitingPerSource) || rKind.iWaiting >= MaxWaiting) {
            const Queued eRefusal = rLane.size() >= size_t(MaxWaitingPerSource) ? SourceFull : QueueFull;
            if (rLane.empty())
                rKind.Lanes.remove(rSource);
            return eRefusal;
        }
        // A source is in Turns once exactly while its lane is not empty.
        if (rLane.empty())
            rKind.Turns.push_back(rSource);
        rLane.push_back({uiCheck, rStored, rPassword});
        ++rKind.iWaiting;
    }
    rKind.JobReady.notify_one();
    return Accepted;
}

bool OxPasswordChecker::Cancel(quint64 uiCheck)
{
    std::lock_guard<std::mutex> lock(Mutex);
    for (Kind& rKind : Queues) {
        for (auto itLane = rKind.Lanes.begin(); itLane != rKind.Lanes.end(); ++itLane) {
            Lane& rLane = itLane.value();
            const auto it = std::find_if(rLane.begin(), rLane.end(),
                                         [uiCheck](const Job& rJob) { return rJob.uiCheck == uiCheck; });
            if (it == rLane.end())
                continue;
            rLane.erase(it);
            --rKind.iWaiting;
            if (rLane.empty()) {
                const QString source = itLane.key();
                rKind.Lanes.erase(itLane);
                // Removing the source from Turns keeps TakeNext from meeting a source with no
                // lane.
                rKind.Turns.erase(std::find(rKind.Turns.begin(), rKind.Turns.end(), source));
            }
            return true;
        }
    }
    return false;
}

OxPasswordChecker::Job OxPasswordChecker::TakeNext(Kind& rKind)
{
    // Example: A with two checks, B with one, Turns A,B: A is served and goes behind B, then B,
    // then A.
    const QString source = std::move(rKind.Turns.front());
    rKind.Turns.pop_front();
    const auto itLane = rKind.Lanes.find(source);
    Job job = std::move(itLane->front());
    itLane->pop_front();
    --rKind.iWaiting;
    // The source's next check waits for the turns of the others.
    if (itLane->empty())
        rKind.Lanes.erase(itLane);
    else
        rKind.Turns.push_back(source);
    return job;
}

void OxPasswordChecker::Work(int iKind)
{
    ::pthread_setname_np(::pthread_self(), iKind == TrustedKind ? TrustedThreadName : UntrustedThreadName);
    if (iKind == UntrustedKind)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), UntrustedNiceness);
    Kind& rKind = Queues[iKind];
    std::unique_lock<std::mutex> lock(Mutex);
    for (;;) {
        rKind.JobReady.wait(lock, [this, &rKind]() { return bStopping || rKind.iWaiting > 0; });
        if (bStopping)
            return;
        quint64 uiCheck = 0;
        bool bValid = false;
        {
            const Job job = TakeNext(rKind);
            // Hashing runs without the lock, so Check, Cancel and other workers go on; the job is
            // freed before relocking.
            lock.unlock();
            uiCheck = job.uiCheck;
            Hang();
            bValid = OxPassword::Accepts(job.Stored, job.Password);
        }
        lock.lock();
        // The destructor may have begun meanwhile: the outcome is dropped.
        if (bStopping)
            return;
        Outcomes.emplace_back(uiCheck, bValid);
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
        // Clearing the flag with the swap makes a later outcome post a new call; Checked is
        // emitted outside the lock, so its slots may call Check or Cancel.
        bDeliverPosted = false;
    }
    for (const auto& rOutcome : outcomes)
        emit Checked(rOutcome.first, rOutcome.second);
}
