#ifndef OXCODELIST_H
#define OXCODELIST_H

#include <QString>

// Free texts travel as the decimal values of their UTF-16 code units
// joined by ", " ("AB" is "65, 66"), so the XML stays plain ASCII.
QString StringToCodeList(const QString& rText);
QString CodeListToString(const QString& rCodeList);

#endif
