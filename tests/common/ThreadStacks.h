#ifndef THREADSTACKS_H
#define THREADSTACKS_H

#include <QString>

class QProcess;

// For a test that finds a process slower to end than it should be: the
// stacks of all its threads, as gdb prints them, say what it waits for.
namespace ThreadStacks {

// The stacks of every thread of the running process; a line saying why
// when gdb is not installed or cannot attach.
QString Of(qint64 iPid);

// Waits up to iTimeoutMs for the process to end; when it is still running
// after iReportAfterMs, its threads' stacks are printed first (once).
bool WaitForEnd(QProcess& rProcess, int iTimeoutMs, int iReportAfterMs = 5000);

} // namespace ThreadStacks

#endif
