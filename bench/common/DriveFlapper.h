#ifndef DRIVEFLAPPER_H
#define DRIVEFLAPPER_H

#include <QString>

#include <atomic>
#include <functional>
#include <thread>

// Pulls drive 1 of a simulated box and puts it back (10G) again and again
// on a thread of its own, iInterval ms apart, until destroyed; each change
// reaches the daemon's clients as a push. rAfter, when given, runs after
// each pause.
class DriveFlapper
{
public:
    DriveFlapper(const QString& rBox, int iInterval, std::function<void()> after = {});
    ~DriveFlapper();
    int Flaps() const { return iFlaps; }

private:
    std::atomic<bool> bStop {false};
    std::atomic<int> iFlaps {0};
    std::thread Thread;
};

#endif
