#ifndef EVENTLOOPWAIT_H
#define EVENTLOOPWAIT_H

#include <functional>

#include "GiveUp.h"

// Runs the event loop until the condition holds; false after iTimeout ms.
// Unlike QTest::qWaitFor, which sleeps between its looks, the loop wakes as
// soon as a socket has something, so what it times is the other side's time.
bool RunUntil(const std::function<bool()>& rDone, int iTimeout = GiveUpMs(60000));

#endif
