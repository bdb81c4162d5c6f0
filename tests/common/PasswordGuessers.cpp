/*
 * Starts iThreads threads at construction, each running Run until bStop is set. The threads share
 * the atomic iNext for picking addresses and the mutex-guarded Received list, which Answers and
 * the Count methods read while the threads still run. Stop joins the threads and clears the list
 * of them, so the destructor's Stop after an explicit one finds nothing to join.
 */
#include "PasswordGuessers.h"

#include "AddressRangeNamespace.h"
#include "DaemonClient.h"
#include "OxPasswordInfoCmd.h"

PasswordGuessers::PasswordGuessers(quint16 uiPort, int iThreads, std::function<QHostAddress(int)> addressOf)
    : AddressOf(std::move(addressOf))
{
    // The clock starts before any thread, so every iAt is measured from construction.
    Clock.start();
    for (int i = 0; i < iThreads; ++i)
        Threads.emplace_back([this, uiPort]() { Run(uiPort); });
}

PasswordGuessers::~PasswordGuessers()
{
    Stop();
}

void PasswordGuessers::Stop()
{
    bStop = true;
    for (std::thread& rThread : Threads)
        rThread.join();
    Threads.clear();
}

std::vector<PasswordGuessers::Answer> PasswordGuessers::Answers()
{
    std::lock_guard<std::mutex> lock(Mutex);
    // Returns a copy taken under the lock, so the caller can walk it while the threads keep
    // appending.
    return Received;
}

int PasswordGuessers::Count(const QString& rText, qint64 iFrom, qint64 iTo)
{
    return CountIf([&](const Answer& r) { return r.iAt >= iFrom && r.iAt < iTo && r.Text == rText; });
}

int PasswordGuessers::CountContaining(const QString& rText, qint64 iFrom, qint64 iTo)
{
    return CountIf([&](const Answer& r) { return r.iAt >= iFrom && r.iAt < iTo && r.Text.contains(rText); });
}

int PasswordGuessers::CountIf(const std::function<bool(const Answer&)>& rTakes)
{
    std::lock_guard<std::mutex> lock(Mutex);
    int iCount = 0;
    for (const Answer& rAnswer : Received)
        iCount += rTakes(rAnswer) ? 1 : 0;
    return iCount;
}

void PasswordGuessers::Run(quint16 uiPort)
{
    OxPasswordInfoCmd wrong;
    wrong.SetPassword(QStringLiteral("wrong1"));
    while (!bStop) {
        // The atomic increment gives every check across all threads its own index for the address
        // function.
        const QHostAddress local = AddressOf(iNext++);
        DaemonClient client;
        if (!client.ConnectFrom(uiPort, local, AddressRangeNamespace::ServerFor(local))) {
            ++iFailures;
            continue;
        }
        const auto pReply = client.Ask(wrong);
        if (!pReply) {
            ++iFailures;
            continue;
        }
        // Failed checks never reach Received. The lock covers only the append, so connecting and
        // asking run in parallel.
        std::lock_guard<std::mutex> lock(Mutex);
        Received.push_back({Clock.elapsed(), pReply->GetExecInfo()});
    }
}
