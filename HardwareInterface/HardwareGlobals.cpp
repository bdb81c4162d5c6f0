/*
 * Holds two process-wide settings behind free functions: a verbose flag kept atomic, and a mode
 * text whose mutex and string are function-local statics built on first use; the sleep ignores
 * zero or negative waits.
 */
#include "HardwareGlobals.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <atomic>

namespace {

std::atomic<bool> g_bVerbose{false};

QMutex& ModeMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& ModeText()
{
    static QString mode;
    return mode;
}

} // namespace

void SleepMilliseconds(int ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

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
    g_bVerbose.store(bVerbose);
}

bool GetVerboseFlag()
{
    return g_bVerbose.load();
}
