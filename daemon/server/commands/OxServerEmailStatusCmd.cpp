#include "OxServerEmailStatusCmd.h"


OxServerEmailStatusCmd::~OxServerEmailStatusCmd() = default;

OxCommand::ExecResult OxServerEmailStatusCmd::ServerSideExecute(OxServerConnex*)
{
    // The library's execution, without printing the server a client named.
    if (GetSMTPServer().isEmpty())
        SetSMTPServer(QString::fromLatin1(DefaultServer));
    SetExecInfo(QStringLiteral("OxEmailStatusCmd::ServerSideExecute(B)"));
    return ExecSuccess;
}
