#include "UserConfigFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QXmlInputSource>
#include <QXmlSimpleReader>

#include "ProductIdentity.h"
#include "UserConfigHandler.h"

int ReadUserConfig(UserConfigHandler& rHandler, bool bApplyPermissionFlags,
                   const QString& rPath)
{
    int status = 0;
    QFile file(rPath);
    if (!file.exists())
        status |= UserConfigMissing;

    QXmlInputSource source(&file);
    QXmlSimpleReader reader;
    reader.setContentHandler(&rHandler);
    if (!reader.parse(source))
        status |= UserConfigError;

    ApplyOemIdentity();
    const QString title = rHandler.GetStatusScreenTitleBar();
    if (!title.isEmpty())
        SetProductName(title);

    if (bApplyPermissionFlags) {
        // What was read before a fault stays applied.
        if (rHandler.GetAllowPolicyChanges() != -1)
            SetPolicyChangesAllowed(rHandler.GetAllowPolicyChanges() != 0);
        if (rHandler.GetAllowAdvancedConfig() != -1)
            SetAdvancedConfigAllowed(rHandler.GetAllowAdvancedConfig() != 0);
    }
    return status;
}

QString UserConfigConsoleMessage(int status, const QString& rPath)
{
    if (status & UserConfigMissing)
        return QStringLiteral("The file ") + rPath + QStringLiteral(" is missing. \n");
    if (status & UserConfigError)
        return QStringLiteral("There are errors reading ") + rPath
            + QStringLiteral(".  Some of the user defined configuration might not be set.\n");
    return QString();
}

QString UserConfigWarningMessage(int status, const QString& rErrorElement,
                                 const QString& rPath)
{
    if (status & UserConfigMissing)
        return QCoreApplication::translate("QObject", "The file ") + rPath
            + QCoreApplication::translate("QObject", " is missing.  ");
    if (status & UserConfigError)
        return QCoreApplication::translate("QObject", "Error discovered in ") + rPath
            + QCoreApplication::translate("QObject", " file at the tag ") + rErrorElement
            + QCoreApplication::translate("QObject", ", reverting back to Tarnwell defaults.");
    return QString();
}
