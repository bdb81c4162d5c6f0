#ifndef OXREADERPOOL_H
#define OXREADERPOOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The threads that read the boxes of a snapshot, kept for the daemon's
// life. A reading spends its time waiting for the chip, not computing, so
// every box of a snapshot is read at the same time on a thread of its own
// and the snapshot takes about as long as its slowest box; keeping the
// threads spares making and joining one for every box of every snapshot.
//
// The pool grows to the largest number of jobs it was given at once (less
// the one the calling thread runs) and never shrinks; a thread without a
// job waits on a condition and costs nothing.
class OxReaderPool
{
public:
    OxReaderPool() = default;
    // Waits for the jobs under way, then ends and joins every thread.
    ~OxReaderPool();
    OxReaderPool(const OxReaderPool&) = delete;
    OxReaderPool& operator=(const OxReaderPool&) = delete;

    // Runs every job at the same time, each on a thread of its own (the
    // first on the calling thread), and returns when all have ended. When
    // no thread can be made for a job, the calling thread runs it after its
    // own. Several callers may run jobs at once.
    void RunAll(const std::vector<std::function<void()>>& rJobs);

    // The threads kept so far.
    std::size_t GetThreadCount() const;

private:
    struct Batch
    {
        std::size_t uiLeft = 0;   // jobs not ended yet
    };
    struct Job
    {
        const std::function<void()>* pBody = nullptr;
        Batch* pBatch = nullptr;
    };

    void Work();
    // Ends a job of the batch; the caller holds Mutex.
    void EndJob(Batch& rBatch);

    mutable std::mutex Mutex;          // guards every field below it
    std::condition_variable JobQueued;
    std::condition_variable JobEnded;
    std::deque<Job> Queue;
    std::vector<std::thread> Threads;
    std::size_t uiFree = 0;            // threads not running a job
    bool bStopping = false;
};

#endif
