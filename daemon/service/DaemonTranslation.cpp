/*
 * Passes the daemon's texts and its product name through Qt's translation, all in the "OxDaemon"
 * context.
 */
#include "DaemonTranslation.h"

#include <QCoreApplication>

#include "ProductIdentity.h"

QString DaemonTr(const char* pText)
{
    return QCoreApplication::translate("OxDaemon", pText);
}

QString TranslatedProductName()
{
    const QByteArray name = GetProductName().toUtf8();
    // The name is converted to UTF-8 to serve as the source text. name keeps those bytes alive
    // during the call.
    return QCoreApplication::translate("OxDaemon", name.constData());
}
