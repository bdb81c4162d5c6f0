/*
 * Writes the event-log request with its result attributes on the start tag. The default execution
 * succeeds without attaching anything.
 */
#include "OxEventLogCmd.h"
#include "OxXmlWriter.h"

OxEventLogCmd::~OxEventLogCmd() = default;

int OxEventLogCmd::GetType() const
{
    return OxEventLogCmdType;
}

QString OxEventLogCmd::GetClassName() const
{
    return QStringLiteral("OxEventLogCmd");
}

QTextStream& OxEventLogCmd::WriteXML(QTextStream& rStream)
{
    {
        OxXmlWriter writer(rStream);
        writer.Markup(u"<OxEventLogCmd ");
        WriteResultAttributes(writer).Markup(u">\n");
    }
    // The base class's output goes between the start and end tags.
    OxCommand::WriteXML(rStream);
    rStream << "</OxEventLogCmd>\n";
    return rStream;
}

OxCommand::ExecResult OxEventLogCmd::ServerSideExecute(OxServerConnex*)
{
    // The daemon attaches its log; the library has none to give.
    SetExecInfo(QStringLiteral("OxEventLogCmd::ServerSideExecute()"));
    return ExecSuccess;
}
