#include "OxPasswordChecker.h"

#include <QMetaObject>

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

void OxPasswordChecker::Check(quint64 uiCheck, const QString& rStored, const QString& rPassword)
{
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Jobs.push_back({uiCheck, rStored, rPassword});
    }
    if (Threads.empty()) {
        for (int i = 0; i < iThreadCount; ++i)
            Threads.emplace_back([this]() { Work(); });
    }
    JobReady.notify_one();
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
