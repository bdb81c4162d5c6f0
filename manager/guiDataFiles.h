#ifndef GUIDATAFILES_H
#define GUIDATAFILES_H

#include <QPixmap>
#include <QString>

// Files the manager ships beside its program (the tool-bar pictures under
// "icons/" and the help file) are known by a relative name. They are looked
// for in the working directory first, so that a user's own copy wins, then
// beside the program (the build folder), then in the installed data folder.

// The path of the first existing file of that name; empty when none exists.
QString FindDataFile(const QString& rName);

// The picture of that name; a null picture when it is not found.
QPixmap FindPicture(const QString& rName);

#endif
