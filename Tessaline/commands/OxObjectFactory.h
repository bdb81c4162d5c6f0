#ifndef OXOBJECTFACTORY_H
#define OXOBJECTFACTORY_H

#include "OxModelFactory.h"

class OxTestCmd;
class OxConfigCmd;
class OxMicrocodeCmd;
class OxPeekPokeCmd;
class OxNotifyPolicyCmd;
class OxPasswordInfoCmd;
class OxRebuildDriveCmd;
class OxMountDriveCmd;
class OxScanDevicesCmd;
class OxEventLogCmd;
class OxExitDaemonCmd;
class OxNotifyEvent;
class OxEmailNotifyCmd;
class OxTestEmailCmd;
class OxEmailStatusCmd;

// Makes every object that is read from XML or copied from another object:
// the objects of the model, through the model factory it derives from, and
// the commands. One instance exists per process; a program that needs its
// own classes in place of the library's installs a subclass before
// anything asks for the factory (its own static getter installs it).
class OxObjectFactory : public OxModelFactory
{
public:
    OxObjectFactory() = default;
    OxObjectFactory(const OxObjectFactory&) = delete;
    OxObjectFactory& operator=(const OxObjectFactory&) = delete;

    // The process-wide instance; it replaces a plain model factory made
    // before anything asked for a command.
    static OxObjectFactory* GetFactory();

    virtual OxTestCmd* CreateTestCmd();
    virtual OxTestCmd* CopyTestCmd(const OxTestCmd* pSource);
    virtual OxConfigCmd* CreateConfigCmd();
    virtual OxConfigCmd* CopyConfigCmd(const OxConfigCmd* pSource);
    virtual OxMicrocodeCmd* CreateMicrocodeCmd();
    virtual OxMicrocodeCmd* CopyMicrocodeCmd(const OxMicrocodeCmd* pSource);
    virtual OxPeekPokeCmd* CreatePeekPokeCmd();
    virtual OxPeekPokeCmd* CopyPeekPokeCmd(const OxPeekPokeCmd* pSource);
    virtual OxNotifyPolicyCmd* CreateNotifyPolicyCmd();
    virtual OxNotifyPolicyCmd* CopyNotifyPolicyCmd(const OxNotifyPolicyCmd* pSource);
    virtual OxPasswordInfoCmd* CreatePasswordInfoCmd();
    virtual OxPasswordInfoCmd* CopyPasswordInfoCmd(const OxPasswordInfoCmd* pSource);
    virtual OxRebuildDriveCmd* CreateRebuildDriveCmd();
    virtual OxRebuildDriveCmd* CopyRebuildDriveCmd(const OxRebuildDriveCmd* pSource);
    virtual OxMountDriveCmd* CreateMountDriveCmd();
    virtual OxMountDriveCmd* CopyMountDriveCmd(const OxMountDriveCmd* pSource);
    virtual OxScanDevicesCmd* CreateScanDevicesCmd();
    virtual OxScanDevicesCmd* CopyScanDevicesCmd(const OxScanDevicesCmd* pSource);
    virtual OxEventLogCmd* CreateEventLogCmd();
    virtual OxEventLogCmd* CopyEventLogCmd(const OxEventLogCmd* pSource);
    virtual OxExitDaemonCmd* CreateExitDaemonCmd();
    virtual OxExitDaemonCmd* CopyExitDaemonCmd(const OxExitDaemonCmd* pSource);
    virtual OxNotifyEvent* CreateNotifyEvent();
    virtual OxNotifyEvent* CopyNotifyEvent(const OxNotifyEvent* pSource);
    virtual OxEmailNotifyCmd* CreateEmailNotifyCmd();
    virtual OxEmailNotifyCmd* CopyEmailNotifyCmd(const OxEmailNotifyCmd* pSource);
    virtual OxTestEmailCmd* CreateTestEmailCmd();
    virtual OxTestEmailCmd* CopyTestEmailCmd(const OxTestEmailCmd* pSource);
    virtual OxEmailStatusCmd* CreateEmailStatusCmd();
    virtual OxEmailStatusCmd* CopyEmailStatusCmd(const OxEmailStatusCmd* pSource);

    ~OxObjectFactory() override;
};

#endif
