#ifndef SIMTOOL_H
#define SIMTOOL_H

#include <QStringList>
#include <QTextStream>

// The box tool "quenvar-boxsim": creates simulated boxes and changes them
// while a host may be using them. Run returns the process exit status:
// 0 done, 1 the box could not be read or written, 2 bad arguments.
class SimTool
{
public:
    static int Run(const QStringList& rArguments, QTextStream& rOut, QTextStream& rErr);
    static QString Usage();
};

#endif
