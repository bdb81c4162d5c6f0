#ifndef RECORDERPROGRAM_H
#define RECORDERPROGRAM_H

// A notification program for tests: a shell script that records the
// arguments of each run, NUL-terminated, in a file of its own ("args.<pid>"
// beside it), so a test sees exactly what the daemon started it with.

#include <QList>
#include <QString>
#include <QStringList>

namespace RecorderProgram {

// Writes the script into the folder; its path, or empty when it could not
// be written.
QString Write(const QString& rDir);

// The argument lists recorded in the folder so far, one per run.
QList<QStringList> Recorded(const QString& rDir);

} // namespace RecorderProgram

#endif
