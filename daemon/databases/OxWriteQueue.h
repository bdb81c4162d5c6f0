#ifndef OXWRITEQUEUE_H
#define OXWRITEQUEUE_H

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

// Lets the connections of this process to one database file write in turn,
// first come first served. SQLite's own lock makes a waiting connection
// poll with growing sleeps, so a thread that writes without pause could keep
// the other one out past any time-out; in the queue every writer gets its
// turn. Other processes still meet SQLite's lock and its busy time-out.
class OxWriteQueue
{
public:
    // The one queue of the file (by its absolute path).
    static std::shared_ptr<OxWriteQueue> ForFile(const QString& rFileName);

    void Lock();
    void Unlock();

private:
    std::mutex Mutex;
    std::condition_variable Turn;
    unsigned long long ulNextTicket = 0;
    unsigned long long ulServing = 0;
};

#endif
