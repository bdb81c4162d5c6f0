// quenvar-manager: shows and configures the boxes that a Quenvar daemon
// watches. Arguments: the daemon's host and port (default localhost 51115).

#include <QApplication>

#include <clocale>
#include <memory>

#include "DebugLog.h"
#include "ProductIdentityGui.h"
#include "UserConfigFile.h"
#include "UserConfigHandler.h"
#include "guiCommandLine.h"
#include "guiPolicyConfirm.h"
#include "guiSplash.h"
#include "guiSystemDisplay.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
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

    // Qt has taken its own options out of the arguments by now.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const guiDaemonAddress address = ParseDaemonAddress(arguments);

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
