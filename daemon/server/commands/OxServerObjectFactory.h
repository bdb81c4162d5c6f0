#ifndef OXSERVEROBJECTFACTORY_H
#define OXSERVEROBJECTFACTORY_H

#include "OxObjectFactory.h"

// The daemon's object factory: every command it reads from a client is the
// daemon's own subclass, whose execution does the real work. Installed by
// main before anything else asks for a factory; everything that is not one
// of the twelve commands, or a mail status that a client sends, is made as
// the library makes it.
class OxServerObjectFactory : public OxObjectFactory
{
public:
    // Makes the daemon's factory the process's one unless a factory exists
    // already; the process's factory.
    static OxObjectFactory* GetFactory();

    OxConfigCmd* CreateConfigCmd() override;
    OxConfigCmd* CopyConfigCmd(const OxConfigCmd* pSource) override;
    OxMicrocodeCmd* CreateMicrocodeCmd() override;
    OxMicrocodeCmd* CopyMicrocodeCmd(const OxMicrocodeCmd* pSource) override;
    OxPeekPokeCmd* CreatePeekPokeCmd() override;
    OxPeekPokeCmd* CopyPeekPokeCmd(const OxPeekPokeCmd* pSource) override;
    OxNotifyPolicyCmd* CreateNotifyPolicyCmd() override;
    OxNotifyPolicyCmd* CopyNotifyPolicyCmd(const OxNotifyPolicyCmd* pSource) override;
    OxPasswordInfoCmd* CreatePasswordInfoCmd() override;
    OxPasswordInfoCmd* CopyPasswordInfoCmd(const OxPasswordInfoCmd* pSource) override;
    OxRebuildDriveCmd* CreateRebuildDriveCmd() override;
    OxRebuildDriveCmd* CopyRebuildDriveCmd(const OxRebuildDriveCmd* pSource) override;
    OxMountDriveCmd* CreateMountDriveCmd() override;
    OxMountDriveCmd* CopyMountDriveCmd(const OxMountDriveCmd* pSource) override;
    OxScanDevicesCmd* CreateScanDevicesCmd() override;
    OxScanDevicesCmd* CopyScanDevicesCmd(const OxScanDevicesCmd* pSource) override;
    OxEventLogCmd* CreateEventLogCmd() override;
    OxEventLogCmd* CopyEventLogCmd(const OxEventLogCmd* pSource) override;
    OxExitDaemonCmd* CreateExitDaemonCmd() override;
    OxExitDaemonCmd* CopyExitDaemonCmd(const OxExitDaemonCmd* pSource) override;
    OxEmailNotifyCmd* CreateEmailNotifyCmd() override;
    OxEmailNotifyCmd* CopyEmailNotifyCmd(const OxEmailNotifyCmd* pSource) override;
    OxTestEmailCmd* CreateTestEmailCmd() override;
    OxTestEmailCmd* CopyTestEmailCmd(const OxTestEmailCmd* pSource) override;
    OxEmailStatusCmd* CreateEmailStatusCmd() override;
    OxEmailStatusCmd* CopyEmailStatusCmd(const OxEmailStatusCmd* pSource) override;
};

#endif
