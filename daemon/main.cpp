// quenvar-daemon: owns the boxes, logs their events and serves the managers.

#include <cstdio>
#include <cstring>

#include <QFileInfo>
#include <QString>

#include "DebugLog.h"
#include "OxDaemon.h"
#include "OxDaemonOptions.h"
#include "OxServerObjectFactory.h"
#include "OxServiceNotify.h"
#include "OxSignalBridge.h"
#include "ProcessSettings.h"
#include "UserConfigFile.h"
#include "UserConfigHandler.h"

int main(int argc, char** argv)
{
    // The usage first and alone: nothing else has run, so nothing else has
    // printed (the user configuration file's messages come later).
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    if (OxDaemonOptions::IsHelpRequest(argc, argv)) {
        std::fputs(OxDaemonOptions::UsageText(program).toLocal8Bit().constData(), stdout);
        return 0;
    }
    // A word no option knows ends the program here, before a file, a port
    // or a disk is opened: a mistyped option must not start a daemon on the
    // system's disks.
    const QString unknown = OxDaemonOptions::FindUnknownWord(OxService::OptionWords(argc, argv));
    if (!unknown.isEmpty()) {
        const QString text = program + QStringLiteral(": ") + unknown + QStringLiteral("\n\n")
            + OxDaemonOptions::UsageText(program);
        std::fputs(text.toLocal8Bit().constData(), stderr);
        return 2;
    }

    // Before any thread starts: what the service manager handed this
    // process is kept from the programs it starts.
    OxServiceNotify::TakeFromEnvironment();
    // A stop that comes while the daemon starts up waits for the service
    // body to catch it, instead of ending the process half-way.
    OxSignalBridge::Hold();
    // Before anything makes an object: every command read from a client is
    // then the daemon's own.
    OxServerObjectFactory::GetFactory();
    TheDebugLog.SetDisabled(true);

    UserConfigHandler handler;
    const int configStatus = ReadUserConfig(handler, false);
    // The service body works with what the file sets; a control command
    // (the version, the unit) takes at most its title and needs no file, so
    // a folder without one is nothing to say there.
    const bool bMissingMatters = OxService::RunsServiceBody(argc, argv) || !(configStatus & UserConfigMissing);
    const QString message = bMissingMatters ? UserConfigConsoleMessage(configStatus) : QString();
    if (!message.isEmpty()) {
        std::fputs(message.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
    }

    OxDaemon daemon;
    pDaemon = &daemon;

    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-mode") == 0)
            SetHardwareMode(i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString());
        else if (std::strcmp(argv[i], "-full-close") == 0)
            daemon.SetFullClose(true);
    }

    const int result = daemon.Exec(argc, argv);
    pDaemon = nullptr;
    return result;
}
