#ifndef OXOBJECT_H
#define OXOBJECT_H

#include <QString>
#include <QTextStream>
#include <QXmlAttributes>

// Type codes by which both programs tell objects apart; 0 and 12 are unused.
enum ObjectType {
    OxConfigurationType = 1,
    OxSystemType = 2,
    OxBoxType = 3,
    OxPhysDriveType = 4,
    OxPhysPartitionType = 5,
    OxHotSparePartitionType = 6,
    OxLogicalVolumeType = 7,
    OxPartialVolumeType = 8,
    OxBlobType = 9,
    OxEventType = 10,
    OxEventLogType = 11,
    OxTestCmdType = 13,
    OxConfigCmdType = 14,
    OxMicrocodeCmdType = 15,
    OxNotifyPolicyCmdType = 16,
    OxPasswordInfoCmdType = 17,
    OxRebuildDriveCmdType = 18,
    OxMountDriveCmdType = 19,
    OxScanDevicesCmdType = 20,
    OxEventLogCmdType = 21,
    OxExitDaemonCmdType = 22,
    OxPeekPokeCmdType = 23,
    OxEmailNotifyCmdType = 24,
    OxTestEmailCmdType = 25,
    OxEmailStatusCmdType = 26,
    OxNotifyEventType = 27
};

// Root of every configuration object and every command.
class OxObject
{
public:
    OxObject() = default;
    OxObject(const OxObject& rOther) = default;
    OxObject& operator=(const OxObject&) = delete;

    virtual ~OxObject();
    virtual int GetType() const = 0;
    virtual QString GetClassName() const = 0;
    virtual bool IsCommand() const;
    virtual QTextStream& WriteXML(QTextStream& rStream) = 0;
    // Stores the flag; returns false (and does nothing) when it already had
    // that value. Containers pass a change on to their parents or children.
    virtual bool SetModified(bool bFlag);
    virtual OxObject* GetSelf();
    virtual bool ReadAttributes(const QXmlAttributes& rAttributes);
    virtual bool StartSubElement(const QString& rQName, const QXmlAttributes& rAttributes);

    bool IsModified() const { return Modified; }

protected:
    bool Modified = false;
};

#endif
