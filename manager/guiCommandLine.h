#ifndef GUICOMMANDLINE_H
#define GUICOMMANDLINE_H

#include <QString>
#include <QStringList>

// What the manager's command line asks of the program besides the daemon's
// address (guiDaemonAddress).
enum class guiCommandLineRequest {
    Run,
    // Print the usage (--help) or the version (--version) and end.
    PrintUsage,
    PrintVersion,
    // An option the program does not know: end with status 2.
    Refuse
};

// The options that need no window, looked for among all the arguments
// after the program name before the application starts (so they work
// without a display): "-h", "-help", "--help", "-v", "-version",
// "--version". Arguments after "--" are never options.
guiCommandLineRequest FindInfoOption(const QStringList& rArguments);

// Looked for before the application starts, so that a mistyped option is
// said without a display: the first argument before any "--" that starts
// with "-" and is none of the toolkit's own options (rUnknown receives it).
// The value that follows a toolkit option is passed over.
guiCommandLineRequest FindUnknownOption(const QStringList& rArguments, QString& rUnknown);

// The arguments left once the application has taken its own options: an
// argument that starts with "-" before any "--" is an unknown option
// (rUnknown receives it); the others, with "--" removed, go to
// rPositional.
guiCommandLineRequest CheckArguments(const QStringList& rArguments, QStringList& rPositional,
                                     QString& rUnknown);

QString UsageText(const QString& rProgram);
QString VersionText(const QString& rProgram);
QString UnknownOptionText(const QString& rProgram, const QString& rOption);
// Said when the toolkit finds no display to open its windows on.
QString NoDisplayText(const QString& rProgram);

#endif
