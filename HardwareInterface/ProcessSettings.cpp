/*
 * Keeps two process-wide settings readable from any thread: the mode text behind a mutex and the
 * verbose flag as an atomic.
 */
#include "ProcessSettings.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace {

std::atomic<bool> bVerboseFlag{false};

QMutex& ModeMutex()
{
    // Built on first use, so it does not depend on the order of static initialization.
    static QMutex mutex;
    return mutex;
}

QString& ModeText()
{
    static QString mode;
    return mode;
}

} // namespace

void SetHardwareMode(const QString& rMode)
{
    QMutexLocker lock(&ModeMutex());
    ModeText() = rMode;
}

QString GetHardwareMode()
{
    QMutexLocker lock(&ModeMutex());
    return ModeText();
}

void SetVerboseFlag(bool bVerbose)
{
    bVerboseFlag.store(bVerbose);
}

bool GetVerboseFlag()
{
    return bVerboseFlag.load();
}
