/*
 * Reads the manager's command line in two passes and produces its texts for help, version and
 * errors. Before the application starts, FindInfoOption looks for help or version, and
 * FindUnknownOption refuses any dash argument that is not a toolkit option, passing over the
 * values of toolkit options. After the toolkit has removed its own options, CheckArguments refuses
 * any dash argument that remains and collects the positional host and port. A "--" ends option
 * reading in all three.
 */
#include "guiCommandLine.h"

#include "ProductIdentity.h"

namespace {

const QString EndOfOptions = QStringLiteral("--");

// The two-dash form of an option is the one-dash form.
bool IsOption(const QString& rArgument, const char* pShort, const char* pLong)
{
    // Dropping one leading dash turns "--help" into "-help", so every option is compared in its
    // one-dash form; "-h" and "--h" both match pShort.
    const QString option = rArgument.startsWith(EndOfOptions) ? rArgument.mid(1) : rArgument;
    return option == QLatin1String(pShort) || option == QLatin1String(pLong);
}

bool LooksLikeOption(const QString& rArgument)
{
    // A lone "-" has size 1 and so is not an option; it counts as a positional argument.
    return rArgument.size() > 1 && rArgument.startsWith(QLatin1Char('-'));
}

// The options the toolkit takes out of the command line when the
// application starts (its own and those of its window systems), with one or
// two dashes. Which of them it takes depends on the window system; what it
// leaves is refused once it has started.
const char* const ToolkitOptionsWithValue[] = {
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle", "-session", "-style", "-stylesheet", "-display",
    "-geometry", "-title", "-icon", "-name", "-visual", "-cmap", "-ncols",
};
const char* const ToolkitOptions[] = {
    "-reverse", "-widgetcount", "-sync", "-nograb", "-dograb", "-testability",
};
// Options written with their value after "=".
const char* const ToolkitOptionPrefixes[] = {
    "-style=", "-stylesheet=", "-qmljsdebugger=",
};

// 0: not the toolkit's; 1: the toolkit's; 2: the toolkit's, with the next
// argument as its value.
int ToolkitOptionLength(const QString& rArgument)
{
    // The same one-dash form is used here: "--style" matches "-style" and gives 2, while
    // "--style=fusion" matches the prefix "-style=" and gives 1, with no separate value.
    const QString option = rArgument.startsWith(EndOfOptions) ? rArgument.mid(1) : rArgument;
    for (const char* pName : ToolkitOptionsWithValue)
        if (option == QLatin1String(pName))
            return 2;
    for (const char* pName : ToolkitOptions)
        if (option == QLatin1String(pName))
            return 1;
    for (const char* pPrefix : ToolkitOptionPrefixes)
        if (option.startsWith(QLatin1String(pPrefix)))
            return 1;
    return 0;
}

} // namespace

guiCommandLineRequest FindInfoOption(const QStringList& rArguments)
{
    for (const QString& rArgument : rArguments) {
        // Anything after "--" is never taken as help or version, even "--help".
        if (rArgument == EndOfOptions)
            break;
        if (IsOption(rArgument, "-h", "-help"))
            return guiCommandLineRequest::PrintUsage;
        if (IsOption(rArgument, "-v", "-version"))
            return guiCommandLineRequest::PrintVersion;
    }
    return guiCommandLineRequest::Run;
}

guiCommandLineRequest FindUnknownOption(const QStringList& rArguments, QString& rUnknown)
{
    for (int i = 0; i < rArguments.size(); ++i) {
        const QString& rArgument = rArguments[i];
        if (rArgument == EndOfOptions)
            break;
        if (!LooksLikeOption(rArgument))
            continue;
        const int length = ToolkitOptionLength(rArgument);
        if (length == 0) {
            rUnknown = rArgument;
            return guiCommandLineRequest::Refuse;
        }
        // Together with the loop's ++i, a length of 2 skips the option's value. For "-platform
        // offscreen", the word "offscreen" is passed over, and it would be passed over even if it
        // began with "-".
        i += length - 1;
    }
    return guiCommandLineRequest::Run;
}

guiCommandLineRequest CheckArguments(const QStringList& rArguments, QStringList& rPositional,
                                     QString& rUnknown)
{
    // Cleared first so that the list holds only this call's arguments; on Refuse it keeps those
    // collected before the unknown option.
    rPositional.clear();
    bool bOptionsEnded = false;
    for (const QString& rArgument : rArguments) {
        // Only the first "--" is removed; any later "--" becomes a positional argument like any
        // other.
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
                          "taken as well.\n"
                          "Environment:\n"
                          "  QUENVAR_MANAGER_SCREENSHOT=FILE  save a picture of the main window "
                          "(PNG) to FILE\n"
                          "      once the boxes are shown, or once the daemon could not be "
                          "reached, and end;\n"
                          "      with QT_QPA_PLATFORM=offscreen it needs no display\n")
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

QString NoDisplayText(const QString& rProgram)
{
    return QStringLiteral("%1: no display was found (DISPLAY and WAYLAND_DISPLAY are not set, or the display "
                          "cannot be opened).\nRun it on a desktop, or draw its window into a picture with "
                          "-platform offscreen and QUENVAR_MANAGER_SCREENSHOT=FILE (see %1 --help).\n")
        .arg(rProgram);
}
