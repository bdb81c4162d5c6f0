#include "OxExitDaemonCmd.h"

#include <cstdio>
#include <cstdlib>

#include "OxXmlWriter.h"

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
    // A request, and a stop that is carried out, never carry anything; a
    // refusal says what and why, as every other command's does, in the
    // result attributes its reader takes.
    if (GetResult() == ExecSuccess) {
        rStream << "<OxExitDaemonCmd />\n";
        return rStream;
    }
    OxXmlWriter writer(rStream);
    writer.Markup(u"<OxExitDaemonCmd");
    WriteResultAttributes(writer).Markup(u"/>\n");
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
