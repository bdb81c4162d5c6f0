#ifndef PROCESSMEMORY_H
#define PROCESSMEMORY_H

#include <QByteArray>
#include <QHash>
#include <QtGlobal>

// Resident memory of a process as the kernel reports it in
// /proc/<pid>/status, for tests that bound what a peer can make a process
// hold. Under the sanitizers memory use says nothing about the program
// (shadow memory, quarantined frees), so tests skip such bounds there.
namespace ProcessMemory {

// VmRSS and VmHWM (the peak) in bytes; -1 when they cannot be read. A pid
// of 0 means this process.
qint64 Resident(qint64 iPid = 0);
qint64 PeakResident(qint64 iPid = 0);
// CPU time (user and system) spent by the process, in milliseconds.
qint64 CpuMilliseconds(qint64 iPid = 0);
// What a thread of a process has used, and at what priority.
struct ThreadUse
{
    // Its name (comm), as a thread names itself.
    QByteArray Name;
    // CPU time (user and system), milliseconds.
    qint64 iCpu = 0;
    // Its nice value: higher runs at a lower priority.
    int iNice = 0;
    // Its scheduling policy (SCHED_OTHER, SCHED_BATCH, ...).
    int iPolicy = 0;
    // How often it has gone to sleep of its own accord (its voluntary
    // context switches): a thread that waits for work between jobs adds
    // one for each job.
    qint64 iWaits = 0;
};
// The threads of the process by their ids; empty when they cannot be read.
QHash<qint64, ThreadUse> Threads(qint64 iPid = 0);
// False in sanitizer builds.
bool IsMeaningful();

} // namespace ProcessMemory

#endif
