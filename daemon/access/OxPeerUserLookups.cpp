/*
 * Queues questions from the owning thread. A worker thread, started on the first Ask, takes the
 * whole queue at once, reads the tables outside the lock and stores the answers. For each batch,
 * one queued Deliver call, guarded by bDeliverPosted, swaps the answers out on the object's thread
 * and emits Told for each. Cancel can only remove questions that are still queued.
 */
#include "OxPeerUserLookups.h"

#include <QMetaObject>

#include <algorithm>
#include <system_error>

OxPeerUserLookups::OxPeerUserLookups(const QString& rTablesDir, QObject* pParent)
    : QObject(pParent), Tables(rTablesDir)
{
}

OxPeerUserLookups::~OxPeerUserLookups()
{
    {
        std::lock_guard<std::mutex> lock(Mutex);
        bStopping = true;
        // Questions still queued are dropped and never answered.
        Questions.clear();
    }
    Asked.notify_all();
    if (Thread.joinable())
        Thread.join();
}

bool OxPeerUserLookups::Ask(quint64 uiQuestion, const OxTcpTables::Socket& rSocket)
{
    // Only this object's thread starts the reader, so its handle needs no
    // lock; a thread that cannot be started turns the question down here.
    if (!Thread.joinable()) {
        try {
            Thread = std::thread([this]() { Work(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Questions.emplace_back(uiQuestion, rSocket);
    }
    Asked.notify_one();
    return true;
}

void OxPeerUserLookups::Cancel(quint64 uiQuestion)
{
    std::lock_guard<std::mutex> lock(Mutex);
    Questions.erase(std::remove_if(Questions.begin(), Questions.end(),
                                   [uiQuestion](const auto& rQuestion) { return rQuestion.first == uiQuestion; }),
                    Questions.end());
}

void OxPeerUserLookups::Work()
{
    std::unique_lock<std::mutex> lock(Mutex);
    for (;;) {
        Asked.wait(lock, [this]() { return bStopping || !Questions.empty(); });
        if (bStopping)
            return;
        std::vector<std::pair<quint64, OxTcpTables::Socket>> questions;
        // The swap takes every question asked so far into this reading and leaves the queue empty
        // for questions asked meanwhile.
        questions.swap(Questions);
        lock.unlock();
        std::vector<OxTcpTables::Socket> sockets;
        sockets.reserve(questions.size());
        for (const auto& rQuestion : questions)
            sockets.push_back(rQuestion.second);
        const std::vector<qint64> owners = Tables.OwnersOf(sockets);
        lock.lock();
        // A stop during the reading discards its answers, so nothing is posted to an object being
        // destroyed.
        if (bStopping)
            return;
        for (size_t i = 0; i < questions.size(); ++i)
            Answers.emplace_back(questions[i].first, owners[i]);
        // Answers added while a Deliver is pending join that call instead of posting another.
        if (!bDeliverPosted) {
            bDeliverPosted = true;
            // By name: the call Qt queues is its own to make and to free.
            QMetaObject::invokeMethod(this, "Deliver", Qt::QueuedConnection);
        }
    }
}

void OxPeerUserLookups::Deliver()
{
    std::vector<std::pair<quint64, qint64>> answers;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        answers.swap(Answers);
        // This is reset under the same lock as the swap, so answers stored after it post a fresh
        // Deliver.
        bDeliverPosted = false;
    }
    for (const auto& rAnswer : answers)
        emit Told(rAnswer.first, rAnswer.second);
}
