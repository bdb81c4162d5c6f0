/*
 * A ticket lock per absolute path: ForFile shares one queue while any holder keeps its pointer,
 * and each Lock must be paired with one Unlock.
 */
#include "OxWriteQueue.h"

#include <QFileInfo>
#include <QHash>

std::shared_ptr<OxWriteQueue> OxWriteQueue::ForFile(const QString& rFileName)
{
    static std::mutex registryMutex;
    static QHash<QString, std::weak_ptr<OxWriteQueue>> registry;
    const QString key = QFileInfo(rFileName).absoluteFilePath();
    std::lock_guard<std::mutex> lock(registryMutex);
    // An expired entry yields null and is replaced.
    std::shared_ptr<OxWriteQueue> pQueue = registry.value(key).lock();
    if (!pQueue) {
        pQueue = std::make_shared<OxWriteQueue>();
        registry.insert(key, pQueue);
    }
    return pQueue;
}

void OxWriteQueue::Lock()
{
    std::unique_lock<std::mutex> lock(Mutex);
    const unsigned long long ticket = ulNextTicket++;
    Turn.wait(lock, [this, ticket] { return ulServing == ticket; });
}

void OxWriteQueue::Unlock()
{
    {
        std::lock_guard<std::mutex> lock(Mutex);
        ++ulServing;
    }
    // All waiters wake, since each waits for its own ticket.
    Turn.notify_all();
}
