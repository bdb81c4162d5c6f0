#pragma once

#include <QtGlobal>

// How long a test waits for a fact before it calls the fact missing. It is
// never what a test asserts: a wait ends as soon as the fact holds, so the
// give-up can be generous for a busy machine and for the sanitizer builds,
// which run everything several times slower (the build sets the scale).
constexpr int GiveUpMs(int iMs)
{
    return iMs * 2 * QUENVAR_TEST_TIME_SCALE;
}

// The floor under a check that compares speeds within one run (a median
// wait beside other clients against the median of the same request alone,
// measured just before): a few of a busy machine's scheduler slices, which
// say nothing of the daemon, must not fail it. The slower builds stretch
// them as they stretch everything else.
constexpr qint64 SpeedFloorMs(int iMs)
{
    return qint64(iMs) * QUENVAR_TEST_TIME_SCALE;
}

// How often a loop that waits for a fact looks again; how long it waits in
// all is its give-up, GiveUpMs.
constexpr int PollStepMs = 100;
