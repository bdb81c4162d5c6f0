/*
 * Runs a local event loop that checks the condition every millisecond and quits when it holds, or
 * when a single-shot timer fires at the give-up.
 */
#include "EventLoopWait.h"

#include <QEventLoop>
#include <QTimer>

bool RunUntil(const std::function<bool()>& rDone, int iTimeout)
{
    // A condition already true returns without entering the loop.
    if (rDone())
        return true;
    QEventLoop loop;
    QTimer look;
    look.setInterval(1);
    QObject::connect(&look, &QTimer::timeout, &loop, [&]() {
        if (rDone())
            loop.quit();
    });
    QTimer::singleShot(iTimeout, &loop, &QEventLoop::quit);
    look.start();
    loop.exec();
    // The condition is checked once more, so one that came true just as the timer fired still
    // counts.
    return rDone();
}
