/*
 * Scans every argument, the program name included, for the five options and fills a struct whose
 * defaults mark what was not given; when an option appears twice, the later value wins.
 */
#include "OxDaemonOptions.h"

#include <QString>

#include <cstring>

namespace {

QString ValueAfter(int argc, char** argv, int i)
{
    // An option that is the last argument has no value, and the null string converts to 0, as does
    // text that is not a number.
    return i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString();
}

} // namespace

OxDaemonOptions OxDaemonOptions::Parse(int argc, char** argv)
{
    OxDaemonOptions options;
    // The value after an option is not skipped, so it is also compared as an option in its turn.
    for (int i = 0; i < argc; ++i) {
        const char* pArgument = argv[i];
        if (std::strcmp(pArgument, "-num-devices-to-scan") == 0) {
            // The flag is set even when the value reads 0, so a given 0 differs from an absent
            // option.
            options.bNumDevicesGiven = true;
            options.uiNumDevicesToScan = ValueAfter(argc, argv, i).toUInt();
        } else if (std::strcmp(pArgument, "-polling-time") == 0) {
            options.iPollingTime = ValueAfter(argc, argv, i).toInt();
        } else if (std::strcmp(pArgument, "-num-skip-cycles") == 0) {
            options.iSkipCycles = ValueAfter(argc, argv, i).toInt();
        } else if (std::strcmp(pArgument, "-show-debug") == 0) {
            options.bShowDebug = true;
        } else if (std::strcmp(pArgument, "-use-HLBA") == 0) {
            options.bUseHLBA = true;
        }
    }
    return options;
}
