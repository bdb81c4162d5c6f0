#ifndef OXMONITORSERVICE_H
#define OXMONITORSERVICE_H

#include <QString>

#include <functional>

class OxDatabase;
class OxServer;

// What the monitor is handed besides the keeper of the boxes when it is
// made, and all it knows of the daemon around it: the settings it reads
// (the rebuild policy and the notification program, which the main thread
// may change at any time), the state every pushed configuration carries,
// the main thread's two connections (for an operation the main thread
// calls) and the server its pushes and mails are posted to. A member left
// empty reads as no daemon: the manual policy, no program, no connection,
// no server.
struct OxMonitorService
{
    std::function<int()> RebuildPolicy;
    std::function<QString()> NotifyProgram;
    std::function<QString()> EventsNotRecorded;
    std::function<QString()> SettingsProblem;
    std::function<OxDatabase*()> EventsDB;
    std::function<OxDatabase*()> ConfigDB;
    std::function<OxServer*()> Server;
};

#endif
