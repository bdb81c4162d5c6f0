// quenvar-manager: shows and configures the boxes that a Quenvar daemon
// watches. Arguments: the daemon's host and port (default localhost 51115);
// --help and --version print and end.

#include <QApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "DebugLog.h"
#include "ProductIdentityGui.h"
#include "UserConfigFile.h"
#include "UserConfigHandler.h"
#include "guiCommandLine.h"
#include "guiDaemonAddress.h"
#include "guiPolicyConfirm.h"
#include "guiSplash.h"
#include "guiSystemDisplay.h"

namespace {

void Print(std::FILE* pStream, const QString& rText)
{
    std::fputs(rText.toLocal8Bit().constData(), pStream);
    std::fflush(pStream);
}

// While the application is made: the toolkit ends a program whose display
// cannot be opened with a fatal message and an abort, which tells a user
// nothing about what to do.
QString NoDisplayProgram;
QtMessageHandler PreviousHandler = nullptr;

void NoDisplayHandler(QtMsgType type, const QMessageLogContext& rContext, const QString& rMessage)
{
    if (type != QtFatalMsg) {
        if (PreviousHandler)
            PreviousHandler(type, rContext, rMessage);
        return;
    }
    Print(stderr, NoDisplayText(NoDisplayProgram));
    std::_Exit(1);
}

QStringList ArgumentsAfterProgram(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    const QString program = QString::fromLocal8Bit(argv[0]).section(QLatin1Char('/'), -1);
    // Before the application starts, so that they need no display.
    switch (FindInfoOption(ArgumentsAfterProgram(argc, argv))) {
    case guiCommandLineRequest::PrintUsage:
        Print(stdout, UsageText(program));
        return 0;
    case guiCommandLineRequest::PrintVersion:
        Print(stdout, VersionText(program));
        return 0;
    default:
        break;
    }
    // An option the program does not know is said before the toolkit
    // starts, as the toolkit ends a program that has no display to open.
    QString unknown;
    if (FindUnknownOption(ArgumentsAfterProgram(argc, argv), unknown)
        == guiCommandLineRequest::Refuse) {
        Print(stderr, UnknownOptionText(program, unknown));
        return 2;
    }

    NoDisplayProgram = program;
    PreviousHandler = qInstallMessageHandler(NoDisplayHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(PreviousHandler);
    // Qt has taken its own options out of the arguments by now: what looks
    // like an option is none of the program's.
    QStringList positional;
    if (CheckArguments(ArgumentsAfterProgram(argc, argv), positional, unknown)
        == guiCommandLineRequest::Refuse) {
        Print(stderr, UnknownOptionText(program, unknown));
        return 2;
    }
    // Qt takes the user's locale for the C library too; numbers read with it
    // (firmware versions) keep the C notation.
    std::setlocale(LC_NUMERIC, "C");
    InstallGuiSupport();
    InstallPolicyConfirmHandler();

    UserConfigHandler configHandler;
    const int configStatus = ReadUserConfig(configHandler, true);

    guiSplash splash;
    splash.show();

    TheDebugLog.SetEchoToStderr(false);
    TheDebugLog.SetMaxLevel(20);
    TheDebugLog.SetShowInWindow(false);
    TheDebugLog.SetDisabled(true);

    const guiDaemonAddress address = ParseDaemonAddress(positional);

    auto pWindow = std::make_unique<guiSystemDisplay>(configHandler.GetErrorElement(), nullptr,
                                                      address.strHost, address.usPort,
                                                      configStatus);
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    pWindow->show();
    splash.raise();

    const int result = app.exec();
    pWindow.reset();
    return result;
}
