#ifndef PASSWORDGUESSERS_H
#define PASSWORDGUESSERS_H

#include <QElapsedTimer>
#include <QHostAddress>
#include <QString>

#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

// Guessers of the daemon's password on threads of their own: each sends
// wrong passwords one after another, each on a connection of its own from
// the address that the address function gives for the n-th check of all,
// as fast as they are answered, until Stop. What they were answered is
// kept with when (milliseconds from the start).
class PasswordGuessers
{
public:
    struct Answer
    {
        qint64 iAt;
        QString Text;
    };

    PasswordGuessers(quint16 uiPort, int iThreads, std::function<QHostAddress(int)> addressOf);
    ~PasswordGuessers();
    PasswordGuessers(const PasswordGuessers&) = delete;
    PasswordGuessers& operator=(const PasswordGuessers&) = delete;

    void Stop();
    qint64 Elapsed() const { return Clock.elapsed(); }
    std::vector<Answer> Answers();
    // Answers in [iFrom, iTo) whose text is rText.
    int Count(const QString& rText, qint64 iFrom = 0, qint64 iTo = std::numeric_limits<qint64>::max());
    // Answers in [iFrom, iTo) whose text contains rText.
    int CountContaining(const QString& rText, qint64 iFrom = 0, qint64 iTo = std::numeric_limits<qint64>::max());
    // Checks that found no connection, or no answer.
    int Failures() const { return iFailures; }

private:
    void Run(quint16 uiPort);
    int CountIf(const std::function<bool(const Answer&)>& rTakes);

    std::function<QHostAddress(int)> AddressOf;
    QElapsedTimer Clock;
    std::atomic<bool> bStop{false};
    std::atomic<int> iNext{0};
    std::atomic<int> iFailures{0};
    std::mutex Mutex;
    std::vector<Answer> Received;
    std::vector<std::thread> Threads;
};

#endif
