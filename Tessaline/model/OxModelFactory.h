#ifndef OXMODELFACTORY_H
#define OXMODELFACTORY_H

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

// Makes the objects of the configuration and the event log, whether read
// from XML, copied by Clone or built by the hardware layer and the policy.
// One instance exists per process. The object factory of the commands
// derives from it and adds the commands; a program that needs its own
// classes installs a subclass of that before anything asks for a command.
//
// A create operation returns a new default object; with a parent it is
// given the next free number and offered to the parent, and is returned
// whether or not the parent took it (the caller owns it when it did not).
// A copy operation returns a new object made by the class's copy
// constructor, attached to no container (null for a null source).
class OxModelFactory
{
public:
    OxModelFactory() = default;
    OxModelFactory(const OxModelFactory&) = delete;
    OxModelFactory& operator=(const OxModelFactory&) = delete;

    // The process-wide instance; a plain model factory when nothing else
    // was installed first.
    static OxModelFactory* GetFactory();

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

    virtual ~OxModelFactory();

protected:
    // The installed instance if it is a Factory (or derives from one);
    // otherwise a new Factory takes its place. A factory of a lower layer
    // holds no state and makes nothing of the caller's classes, so one
    // made before the program asked for its own is simply replaced. Called
    // in the main thread before a second thread exists, so it needs no
    // lock.
    template <class Factory>
    static Factory* Installed()
    {
        if (auto* pFactory = dynamic_cast<Factory*>(pFactoryInstance))
            return pFactory;
        auto* pFactory = new Factory;
        delete pFactoryInstance;
        pFactoryInstance = pFactory;
        return pFactory;
    }

    // A new object made by the class's copy constructor; null for null.
    template <typename T>
    static T* CopyOf(const T* pSource)
    {
        return pSource ? new T(*pSource) : nullptr;
    }

    // The process-wide instance; empty until the first getter runs. It is
    // deleted only when a program's own factory replaces it, and otherwise
    // lives until the process ends.
    static OxModelFactory* pFactoryInstance;
};

#endif
