/*
 * Implements the factory that makes and copies every command class, plus the notification rule.
 * Each class has a pair of virtual methods. Create returns a default-constructed object made with
 * new, and Copy hands the source to CopyOf. Because both are virtual, a program that installs a
 * subclass can hand out its own derived objects while callers keep asking through GetFactory. The
 * full includes are needed here because the header only forward-declares these classes.
 */
#include "OxObjectFactory.h"

#include "OxTestCmd.h"
#include "OxConfigCmd.h"
#include "OxMicrocodeCmd.h"
#include "OxPeekPokeCmd.h"
#include "OxNotifyPolicyCmd.h"
#include "OxPasswordInfoCmd.h"
#include "OxRebuildDriveCmd.h"
#include "OxMountDriveCmd.h"
#include "OxScanDevicesCmd.h"
#include "OxEventLogCmd.h"
#include "OxExitDaemonCmd.h"
#include "OxNotifyEvent.h"
#include "OxEmailNotifyCmd.h"
#include "OxTestEmailCmd.h"
#include "OxEmailStatusCmd.h"

OxObjectFactory* OxObjectFactory::GetFactory()
{
    // The instance comes from Installed, so an earlier installed subclass is what callers receive
    // through this static.
    return Installed<OxObjectFactory>();
}

OxObjectFactory::~OxObjectFactory() = default;

OxTestCmd* OxObjectFactory::CreateTestCmd()
{
    // A plain default-constructed command, so every field starts at the value its class declares.
    return new OxTestCmd;
}

OxTestCmd* OxObjectFactory::CopyTestCmd(const OxTestCmd* pSource)
{
    // Copy methods all delegate to CopyOf, so a subclass that overrides only a Create method still
    // copies through the same helper.
    return CopyOf(pSource);
}

OxConfigCmd* OxObjectFactory::CreateConfigCmd()
{
    return new OxConfigCmd;
}

OxConfigCmd* OxObjectFactory::CopyConfigCmd(const OxConfigCmd* pSource)
{
    return CopyOf(pSource);
}

OxMicrocodeCmd* OxObjectFactory::CreateMicrocodeCmd()
{
    return new OxMicrocodeCmd;
}

OxMicrocodeCmd* OxObjectFactory::CopyMicrocodeCmd(const OxMicrocodeCmd* pSource)
{
    return CopyOf(pSource);
}

OxPeekPokeCmd* OxObjectFactory::CreatePeekPokeCmd()
{
    return new OxPeekPokeCmd;
}

OxPeekPokeCmd* OxObjectFactory::CopyPeekPokeCmd(const OxPeekPokeCmd* pSource)
{
    return CopyOf(pSource);
}

OxNotifyPolicyCmd* OxObjectFactory::CreateNotifyPolicyCmd()
{
    // Starts with Install false and ManualRebuild, which makes it a request to read the policy,
    // not store it.
    return new OxNotifyPolicyCmd;
}

OxNotifyPolicyCmd* OxObjectFactory::CopyNotifyPolicyCmd(const OxNotifyPolicyCmd* pSource)
{
    return CopyOf(pSource);
}

OxPasswordInfoCmd* OxObjectFactory::CreatePasswordInfoCmd()
{
    return new OxPasswordInfoCmd;
}

OxPasswordInfoCmd* OxObjectFactory::CopyPasswordInfoCmd(const OxPasswordInfoCmd* pSource)
{
    return CopyOf(pSource);
}

OxRebuildDriveCmd* OxObjectFactory::CreateRebuildDriveCmd()
{
    return new OxRebuildDriveCmd;
}

OxRebuildDriveCmd* OxObjectFactory::CopyRebuildDriveCmd(const OxRebuildDriveCmd* pSource)
{
    return CopyOf(pSource);
}

OxMountDriveCmd* OxObjectFactory::CreateMountDriveCmd()
{
    // DriveID starts at -1 and BoxSerialNumber empty until the caller sets them.
    return new OxMountDriveCmd;
}

OxMountDriveCmd* OxObjectFactory::CopyMountDriveCmd(const OxMountDriveCmd* pSource)
{
    return CopyOf(pSource);
}

OxScanDevicesCmd* OxObjectFactory::CreateScanDevicesCmd()
{
    return new OxScanDevicesCmd;
}

OxScanDevicesCmd* OxObjectFactory::CopyScanDevicesCmd(const OxScanDevicesCmd* pSource)
{
    return CopyOf(pSource);
}

OxEventLogCmd* OxObjectFactory::CreateEventLogCmd()
{
    return new OxEventLogCmd;
}

OxEventLogCmd* OxObjectFactory::CopyEventLogCmd(const OxEventLogCmd* pSource)
{
    return CopyOf(pSource);
}

OxExitDaemonCmd* OxObjectFactory::CreateExitDaemonCmd()
{
    return new OxExitDaemonCmd;
}

OxExitDaemonCmd* OxObjectFactory::CopyExitDaemonCmd(const OxExitDaemonCmd* pSource)
{
    return CopyOf(pSource);
}

OxNotifyEvent* OxObjectFactory::CreateNotifyEvent()
{
    // The rule starts as EventUnknown with ScheduleNever, from its member initializers.
    return new OxNotifyEvent;
}

OxNotifyEvent* OxObjectFactory::CopyNotifyEvent(const OxNotifyEvent* pSource)
{
    return CopyOf(pSource);
}

OxEmailNotifyCmd* OxObjectFactory::CreateEmailNotifyCmd()
{
    return new OxEmailNotifyCmd;
}

OxEmailNotifyCmd* OxObjectFactory::CopyEmailNotifyCmd(const OxEmailNotifyCmd* pSource)
{
    return CopyOf(pSource);
}

OxTestEmailCmd* OxObjectFactory::CreateTestEmailCmd()
{
    return new OxTestEmailCmd;
}

OxTestEmailCmd* OxObjectFactory::CopyTestEmailCmd(const OxTestEmailCmd* pSource)
{
    return CopyOf(pSource);
}

OxEmailStatusCmd* OxObjectFactory::CreateEmailStatusCmd()
{
    return new OxEmailStatusCmd;
}

OxEmailStatusCmd* OxObjectFactory::CopyEmailStatusCmd(const OxEmailStatusCmd* pSource)
{
    return CopyOf(pSource);
}
