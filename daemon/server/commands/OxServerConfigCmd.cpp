#include "OxServerConfigCmd.h"

#include <QTextStream>

#include "DaemonTranslation.h"
#include "OxAssert.h"
#include "OxDaemon.h"
#include "OxSystem.h"
#include "ServerCommandSupport.h"

OxServerConfigCmd::~OxServerConfigCmd() = default;

QTextStream& OxServerConfigCmd::WriteXML(QTextStream& rStream)
{
    if (SnapshotXML.isEmpty())
        return OxConfigCmd::WriteXML(rStream);
    WriteStartTag(rStream);
    rStream << SnapshotXML;
    WriteEndTag(rStream);
    return rStream;
}

OxCommand::ExecResult OxServerConfigCmd::RefuseWithoutPassword(OxServerConnex*)
{
    // Only an install (a system or a box attached) needs the password, so a
    // wrong object is refused as such whoever sends it. The layout is not
    // sent back.
    SetObject(nullptr, true);
    SetExecInfo(DaemonTr("Restricted operation - no password supplied."));
    return ExecRestricted;
}

OxCommand::ExecResult OxServerConfigCmd::ServerSideExecute(OxServerConnex*)
{
    OX_ASSERT(pDaemon != 0);
    OxObject* pAttached = GetObject();
    if (!pAttached) {
        SnapshotXML = pDaemon->GetSystemSnapshotXML();
        // The manager shows the policy of the configuration it reads.
        SetRebuildPolicy(static_cast<OxCommand::RebuildPolicy>(pDaemon->GetRebuildPolicy()));
        // And whether what happens to its boxes is being recorded.
        SetEventsNotRecorded(pDaemon->GetEventsNotRecorded());
        SetSettingsProblem(pDaemon->GetSettingsProblem());
        SetExecInfo(DaemonTr("Retrieved configuration."));
        return ExecSuccess;
    }
    if (pAttached->GetType() != OxSystemType && pAttached->GetType() != OxBoxType) {
        SetObject(nullptr, true);
        SetExecInfo(DaemonTr("OxSystem or OxBox object expected"));
        return ExecInvalidInput;
    }
    QString why;
    const bool bInstalled = pDaemon->InstallConfiguration(pAttached, &why);
    SetObject(nullptr, true);
    if (!bInstalled) {
        // The reason follows on its own line: a layout the box cannot hold,
        // refused before anything was written, or what a write left behind.
        SetExecInfo(why.isEmpty() ? DaemonTr("Could not install configuration.")
                                  : DaemonTr("Could not install configuration.") + QLatin1Char('\n') + why);
        return ExecFailed;
    }
    // What the install did beyond the layout (a copy it stopped) follows on
    // its own line.
    SetExecInfo(why.isEmpty() ? DaemonTr("System snapshot obtained.")
                              : DaemonTr("System snapshot obtained.") + QLatin1Char('\n') + why);
    return ExecSuccess;
}
