#ifndef GUIFIGURES_H
#define GUIFIGURES_H

#include <QString>
#include <QtGlobal>

// Every size the volume windows show: a sector count in gigabytes, in the
// general number format with six significant digits, never in the user's
// locale ("250", "10.3", "2.19902e+12").
QString GigabyteFigure(quint64 sectors);

#endif
