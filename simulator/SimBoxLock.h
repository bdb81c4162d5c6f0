#ifndef SIMBOXLOCK_H
#define SIMBOXLOCK_H

#include <QString>

// Exclusive lock on a box, held for the lifetime of the object. The lock
// lives on a separate "<box>.lock" file because the box file itself is
// replaced on every save.
class SimBoxLock
{
public:
    explicit SimBoxLock(const QString& rCanonicalBoxPath);
    ~SimBoxLock();
    SimBoxLock(const SimBoxLock&) = delete;
    SimBoxLock& operator=(const SimBoxLock&) = delete;

    bool IsLocked() const { return iFd >= 0; }

private:
    int iFd = -1;
};

#endif
