// The commands: their wire forms, default executions, firmware image checks,
// peek/poke data, password scrambling and notification rules.
#include <QCoreApplication>

#include "CommandTests.h"
#include "OxExitDaemonCmd.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // Child mode for the exit command: it must end this process itself.
    if (qEnvironmentVariableIsSet("QUENVAR_EXIT_CHILD")) {
        OxExitDaemonCmd exitCmd;
        std::printf("executing\n");
        exitCmd.ServerSideExecute(nullptr);
        std::printf("still running\n");
        return 0;
    }

    QCoreApplication app(argc, argv);
    int failures = 0;
    failures += RunWireFormTests(argc, argv);
    failures += RunExecutionTests(argc, argv);
    failures += RunFirmwareTests(argc, argv);
    failures += RunPeekPokeTests(argc, argv);
    failures += RunPasswordTests(argc, argv);
    failures += RunNotifyTests(argc, argv);
    return failures == 0 ? 0 : 1;
}
