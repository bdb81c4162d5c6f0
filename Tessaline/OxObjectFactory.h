#ifndef OXOBJECTFACTORY_H
#define OXOBJECTFACTORY_H

class OxConfiguration;
class OxSystem;
class OxBox;
class OxPhysDrive;
class OxLogicalVolume;
class OxPartialVolume;
class OxPhysPartition;
class OxHotSparePartition;
class OxBlob;
class OxEvent;
class OxEventLog;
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

// Makes every object that is read from XML or copied from another object.
// One instance exists per process; a program that needs its own classes in
// place of the library's installs a subclass before anything asks for the
// factory (its own static getter fills pFactoryInstance when it is empty).
//
// A create operation returns a new default object; with a parent it is
// given the next free number and offered to the parent, and is returned
// whether or not the parent took it (the caller owns it when it did not).
// A copy operation returns a new object made by the class's copy
// constructor, attached to no container (null for a null source).
class OxObjectFactory
{
public:
    OxObjectFactory() = default;
    OxObjectFactory(const OxObjectFactory&) = delete;
    OxObjectFactory& operator=(const OxObjectFactory&) = delete;

    static OxObjectFactory* GetFactory();

    virtual OxConfiguration* CreateConfiguration();
    virtual OxConfiguration* CopyConfiguration(const OxConfiguration* pSource);
    virtual OxSystem* CreateSystem(OxConfiguration* pConfiguration = nullptr);
    virtual OxSystem* CopySystem(const OxSystem* pSource);
    virtual OxBox* CreateBox(OxSystem* pSystem = nullptr);
    virtual OxBox* CopyBox(const OxBox* pSource);
    virtual OxPhysDrive* CreatePhysDrive(OxBox* pBox = nullptr);
    virtual OxPhysDrive* CopyPhysDrive(const OxPhysDrive* pSource);
    virtual OxLogicalVolume* CreateLogicalVolume(OxBox* pBox = nullptr);
    virtual OxLogicalVolume* CopyLogicalVolume(const OxLogicalVolume* pSource);
    virtual OxPartialVolume* CreatePartialVolume(OxLogicalVolume* pVolume = nullptr);
    virtual OxPartialVolume* CopyPartialVolume(const OxPartialVolume* pSource);
    virtual OxPhysPartition* CreatePhysPartition(OxPhysDrive* pDrive = nullptr);
    virtual OxPhysPartition* CopyPhysPartition(const OxPhysPartition* pSource);
    virtual OxHotSparePartition* CreateHotSparePartition(OxPhysDrive* pDrive = nullptr);
    virtual OxHotSparePartition* CopyHotSparePartition(const OxHotSparePartition* pSource);
    virtual OxBlob* CreateBlob();
    virtual OxBlob* CopyBlob(const OxBlob* pSource);
    virtual OxEvent* CreateEvent();
    virtual OxEvent* CopyEvent(const OxEvent* pSource);
    virtual OxEventLog* CreateEventLog();
    virtual OxEventLog* CopyEventLog(const OxEventLog* pSource);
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

    virtual ~OxObjectFactory();

protected:
    // The process-wide instance; empty until the first getter runs. It is
    // never deleted: it lives until the process ends.
    static OxObjectFactory* pFactoryInstance;
};

#endif
