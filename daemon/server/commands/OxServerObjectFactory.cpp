/*
 * Builds the daemon's command subclasses in place of the library's. Each Create returns a fresh
 * server command, and each Copy turns a library command into the server one through its converting
 * constructor. The object that executes is therefore the one whose ServerSideExecute does the
 * daemon's work. Every pair below follows the same shape, one line each.
 */
#include "OxServerObjectFactory.h"

#include "OxServerConfigCmd.h"
#include "OxServerMicrocodeCmd.h"
#include "OxServerPeekPokeCmd.h"
#include "OxServerNotifyPolicyCmd.h"
#include "OxServerPasswordInfoCmd.h"
#include "OxServerRebuildDriveCmd.h"
#include "OxServerMountDriveCmd.h"
#include "OxServerScanDevicesCmd.h"
#include "OxServerEventLogCmd.h"
#include "OxServerExitDaemonCmd.h"
#include "OxServerEmailNotifyCmd.h"
#include "OxServerTestEmailCmd.h"
#include "OxServerEmailStatusCmd.h"

namespace {

// Only the Base part of the source is copied, through Server's explicit constructor from Base, and
// fields a subclass of the source adds are not carried over. A null source yields null instead of
// being dereferenced.
template <typename Server, typename Base>
Server* ServerCopyOf(const Base* pSource)
{
    return pSource ? new Server(*pSource) : nullptr;
}

} // namespace

OxObjectFactory* OxServerObjectFactory::GetFactory()
{
    // Called by main before a second thread exists.
    return Installed<OxServerObjectFactory>();
}

// Each Create hands back a new, default-built server command, and the matching Copy gives the same
// type from a library command. Both ways in therefore end in the daemon's subclass.
OxConfigCmd* OxServerObjectFactory::CreateConfigCmd()
{
    return new OxServerConfigCmd;
}

OxConfigCmd* OxServerObjectFactory::CopyConfigCmd(const OxConfigCmd* pSource)
{
    return ServerCopyOf<OxServerConfigCmd>(pSource);
}

OxMicrocodeCmd* OxServerObjectFactory::CreateMicrocodeCmd()
{
    return new OxServerMicrocodeCmd;
}

OxMicrocodeCmd* OxServerObjectFactory::CopyMicrocodeCmd(const OxMicrocodeCmd* pSource)
{
    return ServerCopyOf<OxServerMicrocodeCmd>(pSource);
}

OxPeekPokeCmd* OxServerObjectFactory::CreatePeekPokeCmd()
{
    return new OxServerPeekPokeCmd;
}

OxPeekPokeCmd* OxServerObjectFactory::CopyPeekPokeCmd(const OxPeekPokeCmd* pSource)
{
    return ServerCopyOf<OxServerPeekPokeCmd>(pSource);
}

OxNotifyPolicyCmd* OxServerObjectFactory::CreateNotifyPolicyCmd()
{
    return new OxServerNotifyPolicyCmd;
}

OxNotifyPolicyCmd* OxServerObjectFactory::CopyNotifyPolicyCmd(const OxNotifyPolicyCmd* pSource)
{
    return ServerCopyOf<OxServerNotifyPolicyCmd>(pSource);
}

OxPasswordInfoCmd* OxServerObjectFactory::CreatePasswordInfoCmd()
{
    return new OxServerPasswordInfoCmd;
}

OxPasswordInfoCmd* OxServerObjectFactory::CopyPasswordInfoCmd(const OxPasswordInfoCmd* pSource)
{
    return ServerCopyOf<OxServerPasswordInfoCmd>(pSource);
}

OxRebuildDriveCmd* OxServerObjectFactory::CreateRebuildDriveCmd()
{
    return new OxServerRebuildDriveCmd;
}

OxRebuildDriveCmd* OxServerObjectFactory::CopyRebuildDriveCmd(const OxRebuildDriveCmd* pSource)
{
    return ServerCopyOf<OxServerRebuildDriveCmd>(pSource);
}

OxMountDriveCmd* OxServerObjectFactory::CreateMountDriveCmd()
{
    return new OxServerMountDriveCmd;
}

OxMountDriveCmd* OxServerObjectFactory::CopyMountDriveCmd(const OxMountDriveCmd* pSource)
{
    return ServerCopyOf<OxServerMountDriveCmd>(pSource);
}

OxScanDevicesCmd* OxServerObjectFactory::CreateScanDevicesCmd()
{
    return new OxServerScanDevicesCmd;
}

OxScanDevicesCmd* OxServerObjectFactory::CopyScanDevicesCmd(const OxScanDevicesCmd* pSource)
{
    return ServerCopyOf<OxServerScanDevicesCmd>(pSource);
}

OxEventLogCmd* OxServerObjectFactory::CreateEventLogCmd()
{
    return new OxServerEventLogCmd;
}

OxEventLogCmd* OxServerObjectFactory::CopyEventLogCmd(const OxEventLogCmd* pSource)
{
    return ServerCopyOf<OxServerEventLogCmd>(pSource);
}

OxExitDaemonCmd* OxServerObjectFactory::CreateExitDaemonCmd()
{
    return new OxServerExitDaemonCmd;
}

// A copied exit command becomes the server one. Its refusal without a password is reported to the
// daemon server, and its execution ends the process.
OxExitDaemonCmd* OxServerObjectFactory::CopyExitDaemonCmd(const OxExitDaemonCmd* pSource)
{
    return ServerCopyOf<OxServerExitDaemonCmd>(pSource);
}

OxEmailNotifyCmd* OxServerObjectFactory::CreateEmailNotifyCmd()
{
    return new OxServerEmailNotifyCmd;
}

OxEmailNotifyCmd* OxServerObjectFactory::CopyEmailNotifyCmd(const OxEmailNotifyCmd* pSource)
{
    return ServerCopyOf<OxServerEmailNotifyCmd>(pSource);
}

OxTestEmailCmd* OxServerObjectFactory::CreateTestEmailCmd()
{
    return new OxServerTestEmailCmd;
}

OxTestEmailCmd* OxServerObjectFactory::CopyTestEmailCmd(const OxTestEmailCmd* pSource)
{
    return ServerCopyOf<OxServerTestEmailCmd>(pSource);
}

OxEmailStatusCmd* OxServerObjectFactory::CreateEmailStatusCmd()
{
    return new OxServerEmailStatusCmd;
}

// Mail status commands also become the server type, whose execution prints nothing that a client
// sent.
OxEmailStatusCmd* OxServerObjectFactory::CopyEmailStatusCmd(const OxEmailStatusCmd* pSource)
{
    return ServerCopyOf<OxServerEmailStatusCmd>(pSource);
}
