#ifndef SIMTOOL_H
#define SIMTOOL_H

#include <QStringList>
#include <QTextStream>

struct SimBoxState;

// The box tool "quenvar-boxsim": creates simulated boxes and changes them
// while a host may be using them. Run returns the process exit status:
// 0 done, 1 the box could not be read or written (or the host's write
// reached no half), 2 bad arguments.
class SimTool
{
public:
    static int Run(const QStringList& rArguments, QTextStream& rOut, QTextStream& rErr);
    static QString Usage();

private:
    static int Dispatch(const QStringList& a, QTextStream& out);
    static int Create(const QStringList& a, QTextStream& out);
    static int Environment(const QStringList& a, QTextStream& out);
    static int CopyCommand(const QStringList& a, QTextStream& out);
    static int FaultCommand(const QStringList& a, QTextStream& out);
    // Drives in and out of slots, through the folder's pool
    // (SimToolDrives.cpp).
    static int PutDrive(const QStringList& a, QTextStream& out);
    static int PullDrive(const QStringList& a, QTextStream& out);
    static int SwapDrives(const QStringList& a, QTextStream& out);
    static int Write(const QStringList& a, QTextStream& out);
    // What a box holds (SimToolShow.cpp).
    static int ShowBox(const QStringList& a, QTextStream& out);
    static int ShowPool(const QStringList& a, QTextStream& out);
    static void Show(const QString& rPath, const SimBoxState& st, QTextStream& out);
    static void ShowData(const QString& rPath, const SimBoxState& st, QTextStream& out);
};

#endif
