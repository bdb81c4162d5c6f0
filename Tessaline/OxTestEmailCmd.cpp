/*
 * Implements a test-mail command whose daemon side only prints the carried settings on standard
 * output and reports success. It is written as one empty element that carries the settings
 * attributes and the result attributes.
 */
#include "OxTestEmailCmd.h"
#include "OxXmlWriter.h"

OxTestEmailCmd::~OxTestEmailCmd() = default;

int OxTestEmailCmd::GetType() const
{
    return OxTestEmailCmdType;
}

QString OxTestEmailCmd::GetClassName() const
{
    return QStringLiteral("OxTestEmailCmd");
}

QTextStream& OxTestEmailCmd::WriteXML(QTextStream& rStream)
{
    OxXmlWriter writer(rStream);
    writer.Markup(u"<OxTestEmailCmd");
    WriteSettingsAttributes(writer);
    // The writer hands its buffered pieces to the stream when it is destroyed at the end of this
    // function.
    WriteResultAttributes(writer).Markup(u"/>\n");
    return rStream;
}

bool OxTestEmailCmd::ReadAttributes(const QXmlAttributes& rAttributes)
{
    ReadSettingsAttributes(rAttributes);
    // The settings are read first; the result attributes are then read by OxCommand, and its
    // answer is returned.
    return OxCommand::ReadAttributes(rAttributes);
}

OxCommand::ExecResult OxTestEmailCmd::ServerSideExecute(OxServerConnex*)
{
    QTextStream out(stdout);
    out << "OxTestEmailCmd: " << DescribeSettings() << '\n';
    out.flush();
    SetExecInfo(QStringLiteral("OxTestEmailCmd::ServerSideExecute(B)"));
    return ExecSuccess;
}
