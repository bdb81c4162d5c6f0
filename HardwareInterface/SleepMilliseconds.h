#ifndef SLEEPMILLISECONDS_H
#define SLEEPMILLISECONDS_H

// The operating system's sleep, used for the chip's 1 ms reply pause and the
// daemon's wait while a box restarts; nothing for ms of 0 or less.
void SleepMilliseconds(int ms);

#endif
