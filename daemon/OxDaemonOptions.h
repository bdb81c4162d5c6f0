#ifndef OXDAEMONOPTIONS_H
#define OXDAEMONOPTIONS_H

#include <QtGlobal>

// The options the service body reads from its argument list. Every argument
// is compared whole and with letter case, the program name included; the
// value after an option is read from the next argument, which is compared
// like any other in its turn; an option that is the last argument reads 0.
// A value that is not a number reads 0.
struct OxDaemonOptions
{
    // "-num-devices-to-scan": unset keeps the daemon's 30; the daemon takes
    // the value only when it is 280 or less.
    bool bNumDevicesGiven = false;
    quint32 uiNumDevicesToScan = 0;
    // "-polling-time": milliseconds between monitor cycles; used above 0.
    int iPollingTime = -1;
    // "-num-skip-cycles": cycles between two full snapshots; used from 0.
    int iSkipCycles = -1;
    // "-show-debug": the diagnostic output of the whole program.
    bool bShowDebug = false;
    // "-use-HLBA": the high probe locations.
    bool bUseHLBA = false;

    static OxDaemonOptions Parse(int argc, char** argv);
};

#endif
