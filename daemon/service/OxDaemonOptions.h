#ifndef OXDAEMONOPTIONS_H
#define OXDAEMONOPTIONS_H

#include <QString>
#include <QStringList>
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
    // What the walk passed over in silence: one text for every value read
    // as 0 because it is not a number (or missing), so that a mistyped value
    // does not go unseen. A word no option knows never gets this far: main
    // refuses it (FindUnknownWord).
    QStringList Warnings;

    static OxDaemonOptions Parse(int argc, char** argv);

    // The warnings for the words after the program name: the run options
    // above, and the two that main reads itself ("-mode" with its value,
    // "-full-close").
    static QStringList CheckWords(const QStringList& rWords);
    // The first of the words that is neither an option nor the value of the
    // option before it, as a text that names it; empty when there is none.
    // Such a word ends the program with the usage before anything is
    // opened: a mistyped option would otherwise start a daemon on the
    // system's disks that was meant to do something else.
    static QString FindUnknownWord(const QStringList& rWords);

    // True when the first argument asks for the usage: "-h", "-help" or
    // "--help". It is answered before anything else runs or prints.
    static bool IsHelpRequest(int argc, char** argv);
    // The usage: every command and option with its value and default, the
    // environment variables, the files, the signals and the exit status.
    static QString UsageText(const QString& rProgram);
};

#endif
