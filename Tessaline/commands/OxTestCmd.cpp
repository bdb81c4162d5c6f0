/*
 * Answers with a system: the object the command already carries, or else a new empty system that
 * is attached to it. The exec info suffix "(B)" tells the two paths apart. WriteXML writes the
 * result attributes, then the base class's body.
 */
#include "OxTestCmd.h"

#include "OxObjectFactory.h"
#include "OxSystem.h"
#include "OxXmlWriter.h"

OxTestCmd::~OxTestCmd() = default;

int OxTestCmd::GetType() const
{
    return OxTestCmdType;
}

QString OxTestCmd::GetClassName() const
{
    return QStringLiteral("OxTestCmd");
}

QTextStream& OxTestCmd::WriteXML(QTextStream& rStream)
{
    {
        OxXmlWriter writer(rStream);
        writer.Markup(u"<OxTestCmd");
        WriteResultAttributes(writer).Markup(u">\n");
    }
    OxCommand::WriteXML(rStream);
    rStream << "</OxTestCmd>\n";
    return rStream;
}

OxCommand::ExecResult OxTestCmd::ServerSideExecute(OxServerConnex*)
{
    // A command that already holds an object keeps it and succeeds unchanged.
    if (GetObject()) {
        SetExecInfo(QStringLiteral("OxTestCmd::ServerSideExecute()"));
        return ExecSuccess;
    }
    SetObject(OxObjectFactory::GetFactory()->CreateSystem(nullptr), true);
    SetExecInfo(QStringLiteral("OxTestCmd::ServerSideExecute(B)"));
    return ExecSuccess;
}
