#ifndef GUICOMMANDLINE_H
#define GUICOMMANDLINE_H

#include <QString>
#include <QStringList>

// Where the manager finds the daemon: "localhost" port 51115, or the host
// and port given as the first two arguments after the program name.
struct guiDaemonAddress
{
    QString strHost;
    quint16 usPort;
};

// rArguments are the arguments after the program name. A port that is not a
// decimal number from 0 to 65535 gives port 0.
guiDaemonAddress ParseDaemonAddress(const QStringList& rArguments);

// What the command line asks of the program besides the daemon's address.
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

// The arguments left once the application has taken its own options: an
// argument that starts with "-" before any "--" is an unknown option
// (rUnknown receives it); the others, with "--" removed, go to
// rPositional.
guiCommandLineRequest CheckArguments(const QStringList& rArguments, QStringList& rPositional,
                                     QString& rUnknown);

QString UsageText(const QString& rProgram);
QString VersionText(const QString& rProgram);
QString UnknownOptionText(const QString& rProgram, const QString& rOption);

#endif
