/*
 * Carries out the daemon's configuration command. Without an attached object, it keeps the
 * snapshot's cached XML and the rebuild policy, and WriteXML answers with that text between the
 * command's tags. With an OxSystem or OxBox on an authorised connection, it installs that
 * configuration and detaches the object before it reports the outcome.
 */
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
    // An empty text falls back to the base writer, as when no snapshot held any box.
    if (SnapshotXML.isEmpty())
        return OxConfigCmd::WriteXML(rStream);
    WriteStartTag(rStream);
    rStream << SnapshotXML;
    WriteEndTag(rStream);
    return rStream;
}

OxCommand::ExecResult OxServerConfigCmd::ServerSideExecute(OxServerConnex* pConnection)
{
    OX_ASSERT(pDaemon != 0);
    OxObject* pAttached = GetObject();
    if (!pAttached) {
        SnapshotXML = pDaemon->GetSystemSnapshotXML();
        // The manager shows the policy of the configuration it reads.
        SetRebuildPolicy(static_cast<OxCommand::RebuildPolicy>(pDaemon->GetRebuildPolicy()));
        SetExecInfo(DaemonTr("Retrieved configuration."));
        return ExecSuccess;
    }
    // Any other attached type is refused before authorisation is checked.
    if (pAttached->GetType() != OxSystemType && pAttached->GetType() != OxBoxType) {
        SetObject(nullptr, true);
        SetExecInfo(DaemonTr("OxSystem or OxBox object expected"));
        return ExecInvalidInput;
    }
    if (!IsAuthorised(pConnection)) {
        SetObject(nullptr, true);
        SetExecInfo(DaemonTr("Restricted operation - no password supplied."));
        return ExecRestricted;
    }
    QString refusal;
    const bool bInstalled = pDaemon->InstallConfiguration(pAttached, &refusal);
    // Detached whether or not the installation succeeded.
    SetObject(nullptr, true);
    // A layout the box cannot hold was refused before anything was written.
    if (!bInstalled && !refusal.isEmpty()) {
        SetExecInfo(refusal);
        return ExecInvalidInput;
    }
    if (!bInstalled) {
        SetExecInfo(DaemonTr("Could not install configuration."));
        return ExecFailed;
    }
    SetExecInfo(DaemonTr("System snapshot obtained."));
    return ExecSuccess;
}
