/*
 * Resolves a data file's relative name by checking the working directory, then the program's
 * folder, then the data folder relative to the program, and loads pictures from it.
 */
#include "guiDataFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef QUENVAR_DATA_RELATIVE
// The data folder's place relative to the program's folder; the build can set another.
#define QUENVAR_DATA_RELATIVE "../share/quenvar"
#endif

QString FindDataFile(const QString& rName)
{
    if (rName.isEmpty())
        return QString();
    if (QFileInfo(rName).isFile())
        return QFileInfo(rName).absoluteFilePath();
    // An absolute name that is not an existing file is not searched for elsewhere.
    if (QFileInfo(rName).isAbsolute())
        return QString();
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QStringList folders = {
        programDir.absolutePath(),
        programDir.absoluteFilePath(QStringLiteral(QUENVAR_DATA_RELATIVE)),
    };
    for (const QString& folder : folders) {
        const QFileInfo candidate(QDir(folder), rName);
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return QString();
}

QPixmap FindPicture(const QString& rName)
{
    const QString path = FindDataFile(rName);
    // An empty path is checked first, so no picture is loaded from it.
    if (path.isEmpty())
        return QPixmap();
    return QPixmap(path);
}
