#include "OxReaderPool.h"

#include <system_error>

OxReaderPool::~OxReaderPool()
{
    {
        std::lock_guard<std::mutex> lock(Mutex);
        bStopping = true;
    }
    JobQueued.notify_all();
    for (std::thread& rThread : Threads)
        rThread.join();
}

std::size_t OxReaderPool::GetThreadCount() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return Threads.size();
}

void OxReaderPool::EndJob(Batch& rBatch)
{
    if (--rBatch.uiLeft == 0)
        JobEnded.notify_all();
}

void OxReaderPool::RunAll(const std::vector<std::function<void()>>& rJobs)
{
    if (rJobs.empty())
        return;
    Batch batch;
    batch.uiLeft = rJobs.size();
    {
        std::lock_guard<std::mutex> lock(Mutex);
        // Every job but the caller's own needs a free thread: jobs queued
        // before these take free threads first.
        const std::size_t uiWanted = rJobs.size() - 1 + Queue.size();
        while (uiFree < uiWanted) {
            try {
                Threads.emplace_back(&OxReaderPool::Work, this);
            } catch (const std::system_error&) {
                break;   // the jobs left over are run by the caller below
            }
            ++uiFree;
        }
        for (std::size_t i = 1; i < rJobs.size(); ++i)
            Queue.push_back(Job{&rJobs[i], &batch});
    }
    JobQueued.notify_all();

    rJobs.front()();
    std::unique_lock<std::mutex> lock(Mutex);
    EndJob(batch);
    // Jobs of this batch that no thread has taken yet (no thread could be
    // made for them) are run here, one after the other.
    for (auto it = Queue.begin(); it != Queue.end();) {
        if (it->pBatch != &batch) {
            ++it;
            continue;
        }
        const std::function<void()>* pBody = it->pBody;
        Queue.erase(it);
        lock.unlock();
        (*pBody)();
        lock.lock();
        EndJob(batch);
        it = Queue.begin();
    }
    JobEnded.wait(lock, [&batch] { return batch.uiLeft == 0; });
}

void OxReaderPool::Work()
{
    std::unique_lock<std::mutex> lock(Mutex);
    for (;;) {
        JobQueued.wait(lock, [this] { return bStopping || !Queue.empty(); });
        if (Queue.empty())
            return;   // stopping, and nothing is left to do
        const Job job = Queue.front();
        Queue.pop_front();
        --uiFree;
        lock.unlock();
        (*job.pBody)();
        lock.lock();
        ++uiFree;
        EndJob(*job.pBatch);
    }
}
