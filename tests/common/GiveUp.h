#pragma once

// How long a test waits for a fact before it calls the fact missing. It is
// never what a test asserts: a wait ends as soon as the fact holds, so the
// give-up can be generous for a busy machine and for the sanitizer builds,
// which run everything several times slower (the build sets the scale).
constexpr int GiveUpMs(int iMs)
{
    return iMs * 2 * QUENVAR_TEST_TIME_SCALE;
}

// How often a loop that waits for a fact looks again; how long it waits in
// all is its give-up, GiveUpMs.
constexpr int PollStepMs = 100;
