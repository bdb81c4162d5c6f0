/*
 * Writes a shell script that records the arguments of each of its runs, and reads those records
 * back. The script writes into args.<pid>.tmp and then renames that to args.<pid>, so a file
 * without the suffix is always complete; Recorded skips the .tmp files and turns each finished
 * file into one argument list.
 */
#include "RecorderProgram.h"

#include <QDir>
#include <QFile>

namespace RecorderProgram {

QString Write(const QString& rDir)
{
    const QString path = rDir + QStringLiteral("/recorder");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // printf repeats its format once per argument, so each argument ends in a NUL, a byte no
    // argument can contain.
    file.write("#!/bin/sh\n"
               "out=\"$(dirname \"$0\")/args.$$\"\n"
               "printf '%s\\0' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    // The owner's execute bit lets the daemon start the script directly through its #! line.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QList<QStringList> Recorded(const QString& rDir)
{
    QList<QStringList> runs;
    const QStringList names = QDir(rDir).entryList({QStringLiteral("args.*")}, QDir::Files);
    for (const QString& rName : names) {
        // A run still writing its file.
        if (rName.endsWith(QStringLiteral(".tmp")))
            continue;
        QFile file(rDir + QLatin1Char('/') + rName);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QList<QByteArray> pieces = file.readAll().split('\0');
        // Since every argument ends in a NUL, the split leaves one empty piece after the last; for
        // "a\0b\0" the pieces are a, b and an empty one, which is dropped.
        pieces.removeLast();
        QStringList arguments;
        for (const QByteArray& rPiece : pieces)
            arguments.append(QString::fromUtf8(rPiece));
        runs.append(arguments);
    }
    return runs;
}

} // namespace RecorderProgram
