#include "SleepMilliseconds.h"

#include <QThread>

// Blocks only the calling thread, through QThread::msleep.
void SleepMilliseconds(int ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}
