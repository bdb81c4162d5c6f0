/*
 * Implements a test command whose daemon side always reports success and records in ExecInfo which
 * branch ran. When the request carried no object, it attaches a new system from the factory.
 */
#include "OxTestCmd.h"

#include "OxObjectFactory.h"
#include "OxSystem.h"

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
    rStream << "<OxTestCmd";
    WriteResultAttributes(rStream);
    rStream << ">\n";
    // The attached object, if there is one, is written between the start tag and the end tag.
    OxCommand::WriteXML(rStream);
    rStream << "</OxTestCmd>\n";
    return rStream;
}

OxCommand::ExecResult OxTestCmd::ServerSideExecute(OxServerConnex*)
{
    if (GetObject()) {
        SetExecInfo(QStringLiteral("OxTestCmd::ServerSideExecute()"));
        return ExecSuccess;
    }
    // The previous object, which is null here, is dropped, and the new system then travels back in
    // the reply.
    SetObject(OxObjectFactory::GetFactory()->CreateSystem(nullptr), true);
    SetExecInfo(QStringLiteral("OxTestCmd::ServerSideExecute(B)"));
    return ExecSuccess;
}
