#include "guiCommandLine.h"

#include "ProductIdentity.h"

namespace {

const QString EndOfOptions = QStringLiteral("--");

// The two-dash form of an option is the one-dash form.
bool IsOption(const QString& rArgument, const char* pShort, const char* pLong)
{
    const QString option = rArgument.startsWith(EndOfOptions) ? rArgument.mid(1) : rArgument;
    return option == QLatin1String(pShort) || option == QLatin1String(pLong);
}

bool LooksLikeOption(const QString& rArgument)
{
    return rArgument.size() > 1 && rArgument.startsWith(QLatin1Char('-'));
}

} // namespace

guiCommandLineRequest FindInfoOption(const QStringList& rArguments)
{
    for (const QString& rArgument : rArguments) {
        if (rArgument == EndOfOptions)
            break;
        if (IsOption(rArgument, "-h", "-help"))
            return guiCommandLineRequest::PrintUsage;
        if (IsOption(rArgument, "-v", "-version"))
            return guiCommandLineRequest::PrintVersion;
    }
    return guiCommandLineRequest::Run;
}

guiCommandLineRequest CheckArguments(const QStringList& rArguments, QStringList& rPositional,
                                     QString& rUnknown)
{
    rPositional.clear();
    bool bOptionsEnded = false;
    for (const QString& rArgument : rArguments) {
        if (!bOptionsEnded && rArgument == EndOfOptions) {
            bOptionsEnded = true;
            continue;
        }
        if (!bOptionsEnded && LooksLikeOption(rArgument)) {
            rUnknown = rArgument;
            return guiCommandLineRequest::Refuse;
        }
        rPositional.append(rArgument);
    }
    return guiCommandLineRequest::Run;
}

QString UsageText(const QString& rProgram)
{
    return QStringLiteral("Usage: %1 [HOST [PORT]]\n"
                          "Shows and configures the boxes that a daemon on HOST (default "
                          "localhost) watches,\n"
                          "reached on TCP port PORT (default 51115).\n"
                          "  -h, --help     print this text and end\n"
                          "  -v, --version  print the version and end\n"
                          "The options of the Qt toolkit (such as -platform or -style) are "
                          "taken as well.\n")
        .arg(rProgram);
}

QString VersionText(const QString& rProgram)
{
    return QStringLiteral("%1 version %2\n").arg(rProgram, GetProductVersion());
}

QString UnknownOptionText(const QString& rProgram, const QString& rOption)
{
    return QStringLiteral("%1: unknown option '%2'\nTry '%1 --help' for more information.\n")
        .arg(rProgram, rOption);
}
