/*
 * Answers with the result the command already holds.
 */
#include "OxServerEmailStatusCmd.h"

OxServerEmailStatusCmd::~OxServerEmailStatusCmd() = default;

OxCommand::ExecResult OxServerEmailStatusCmd::ServerSideExecute(OxServerConnex*)
{
    return eResult;
}
