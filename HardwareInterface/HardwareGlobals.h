#ifndef HARDWAREGLOBALS_H
#define HARDWAREGLOBALS_H

#include <QString>

// Free functions of the hardware interface.

// The operating system's sleep, used for the chip's 1 ms reply pause.
void SleepMilliseconds(int ms);

// A process-wide text set from the daemon's "-mode" option; nothing reads it.
void SetHardwareMode(const QString& rMode);
QString GetHardwareMode();

// The global verbose flag ("-show-debug"): turns on the diagnostic output
// of the whole program.
void SetVerboseFlag(bool bVerbose);
bool GetVerboseFlag();

#endif
