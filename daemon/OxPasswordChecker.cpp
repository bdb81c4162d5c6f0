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

OxPasswordChecker::OxPasswordChecker(int iThreads, QObject* pParent)
    : QObject(pParent), iThreadCount(qMax(1, iThreads))
{
}

OxPasswordChecker::~OxPasswordChecker()
{
    {
        std::lock_guard<std::mutex> lock(Mutex);
        bStopping = true;
        Jobs.clear();
    }
    JobReady.notify_all();
    for (std::thread& rThread : Threads)
        rThread.join();
}

bool OxPasswordChecker::Check(quint64 uiCheck, const QString& rStored, const QString& rPassword)
{
    // A thread that cannot be started (the process is at its limit) turns
    // the check down here instead of throwing through the event loop.
    try {
        while (int(Threads.size()) < iThreadCount)
            Threads.emplace_back([this]() { Work(); });
    } catch (const std::system_error&) {
        if (Threads.empty())
            return false;
    }
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Jobs.size() >= size_t(MaxWaiting))
            return false;
        Jobs.push_back({uiCheck, rStored, rPassword});
    }
    JobReady.notify_one();
    return true;
}

bool OxPasswordChecker::Cancel(quint64 uiCheck)
{
    std::lock_guard<std::mutex> lock(Mutex);
    const auto it = std::find_if(Jobs.begin(), Jobs.end(), [uiCheck](const Job& rJob) { return rJob.uiCheck == uiCheck; });
    if (it == Jobs.end())
        return false;
    Jobs.erase(it);
    return true;
}

void OxPasswordChecker::Work()
{
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), HashNiceness);
    std::unique_lock<std::mutex> lock(Mutex);
    for (;;) {
        JobReady.wait(lock, [this]() { return bStopping || !Jobs.empty(); });
        if (bStopping)
            return;
        quint64 uiCheck = 0;
        bool bValid = false;
        {
            const Job job = std::move(Jobs.front());
            Jobs.pop_front();
            lock.unlock();
            uiCheck = job.uiCheck;
            bValid = OxPassword::Accepts(job.Stored, job.Password);
        }
        lock.lock();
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
        bDeliverPosted = false;
    }
    for (const auto& rOutcome : outcomes)
        emit Checked(rOutcome.first, rOutcome.second);
}
