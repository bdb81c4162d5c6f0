#ifndef DAEMONTRANSLATION_H
#define DAEMONTRANSLATION_H

#include <QString>

// The daemon's user-visible texts pass through Qt's translation function,
// all in one context.
QString DaemonTr(const char* pText);
// The product name (which the user configuration file may change), passed
// through the translation function.
QString TranslatedProductName();

#endif
