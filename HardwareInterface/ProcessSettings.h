#ifndef PROCESSSETTINGS_H
#define PROCESSSETTINGS_H

#include <QString>

// Settings that hold for the whole process, set once from the daemon's
// options.

// A process-wide text set from the daemon's "-mode" option; nothing reads it.
void SetHardwareMode(const QString& rMode);
QString GetHardwareMode();

// The global verbose flag ("-show-debug"): turns on the diagnostic output
// of the whole program.
void SetVerboseFlag(bool bVerbose);
bool GetVerboseFlag();

#endif
