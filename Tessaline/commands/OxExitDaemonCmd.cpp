#include "OxExitDaemonCmd.h"

#include <cstdio>
#include <cstdlib>

OxExitDaemonCmd::~OxExitDaemonCmd() = default;

int OxExitDaemonCmd::GetType() const
{
    return OxExitDaemonCmdType;
}

QString OxExitDaemonCmd::GetClassName() const
{
    return QStringLiteral("OxExitDaemonCmd");
}

QTextStream& OxExitDaemonCmd::WriteXML(QTextStream& rStream)
{
    rStream << "<OxExitDaemonCmd />\n";
    return rStream;
}

OxCommand::ExecResult OxExitDaemonCmd::ServerSideExecute(OxServerConnex*)
{
    SetExecInfo(QStringLiteral("OxExitDaemonCmd::ServerSideExecute()"));
    // At once: no destructors of static objects run while other threads may
    // still use them; only what was already written is flushed.
    std::fflush(nullptr);
    std::_Exit(-1);
}

bool OxExitDaemonCmd::NeedsPassword() const
{
    return true;
}
