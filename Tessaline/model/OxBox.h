#ifndef OXBOX_H
#define OXBOX_H

#include "OxAttributeTable.h"
#include "OxChildList.h"
#include "OxObject.h"

#include <QList>

class OxSystem;
class OxPhysDrive;
class OxPhysPartition;
class OxLogicalVolume;

// Number of drive slots of a box; a drive's id is its slot number.
constexpr quint32 MAX_NUM_DRIVES = 5;

// One storage enclosure: the chip's identity and state, the drives in its
// slots and the logical volumes built from their partitions. It owns its
// drives and volumes.
class OxBox : public OxObject
{
    friend class OxSystem;
    friend class OxPhysDrive;
    friend class OxLogicalVolume;

public:
    // The chip's map table names a volume in four bits, so no box it
    // describes holds more volumes than this.
    static constexpr quint32 MaxNumVolumes = 16;

    OxBox();
    // Copies the values only: no system, no drives, no volumes.
    OxBox(const OxBox& rOther);
    ~OxBox() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool SetModified(bool bFlag) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    using AttributeTable = OxAttributeTable<OxBox>;
    // The attributes of the box's start tag.
    static AttributeTable Attributes();
    // Deep copy: drives with their partitions, volumes with their partial
    // volumes, and the links between them, on the copy's own objects.
    virtual OxBox* Clone() const;
    // Called before a drive leaves the box: no volume keeps it as hot-spare
    // drive and its hot-spare partition protects nothing any more.
    virtual void UnlinkDrive(OxPhysDrive* pDrive);
    // Called before a volume leaves the box: its partitions leave the
    // box's drives and its hot-spare drive forgets it.
    virtual void UnlinkVolume(OxLogicalVolume* pVolume);

    OxSystem* GetSystem() const { return pSystem; }
    int GetID() const { return id; }
    // Refuses an id that another box of the same system holds.
    bool SetID(int iId);
    QString GetSerialNumber() const { return SerialNumber; }
    void SetSerialNumber(const QString& rSerial) { SerialNumber = rSerial; }
    QString GetMicrocodeVersion0() const { return MicrocodeVersion0; }
    void SetMicrocodeVersion0(const QString& rVersion) { MicrocodeVersion0 = rVersion; }
    QString GetMicrocodeVersion1() const { return MicrocodeVersion1; }
    void SetMicrocodeVersion1(const QString& rVersion) { MicrocodeVersion1 = rVersion; }
    QString GetICRevisionNum() const { return ICRevisionNum; }
    void SetICRevisionNum(const QString& rRevision) { ICRevisionNum = rRevision; }
    int GetTemperature() const { return Temperature; }
    void SetTemperature(int iTemperature) { Temperature = iTemperature; }
    bool IsSystemFanSpeedOK() const { return SystemFanSpeedOK; }
    void SetSystemFanSpeedOK(bool bOK) { SystemFanSpeedOK = bOK; }
    bool IsPowerSupplyFanSpeedOK() const { return PowerSupplyFanSpeedOK; }
    void SetPowerSupplyFanSpeedOK(bool bOK) { PowerSupplyFanSpeedOK = bOK; }
    quint8 GetCommandID() const { return cCommandID; }
    void SetCommandID(quint8 cId) { cCommandID = cId; }

    // Change mask: bit 0 status, bit 1 configuration, bits 2 to 6 a drive
    // unplugged from slot 0 to 4, bits 7 to 11 a drive inserted.
    quint32 GetHowChanged() const { return HowChanged; }
    bool IsUnchanged() const { return HowChanged == 0; }
    void ClearHowChanged() { HowChanged = 0; }
    bool IsStatusChanged() const;
    void SetStatusChanged();
    bool IsConfigChanged() const;
    void SetConfigChanged();
    bool IsAnyDriveUnplugged() const;
    bool IsDriveUnplugged(quint32 uiSlot) const;
    void SetDriveUnplugged(quint32 uiSlot);
    bool IsAnyDriveInserted() const;
    bool IsDriveInserted(quint32 uiSlot) const;
    void SetDriveInserted(quint32 uiSlot);

    quint32 GetNumDrives() const;
    quint32 GetNumPluggedInDrives() const;
    OxPhysDrive* GetDrive(int iId) const;
    OxPhysDrive* GetDriveAt(quint32 uiIndex) const;
    OxPhysDrive* FindDrive(const QString& rSerialNumber) const;
    bool AddDrive(OxPhysDrive* pDrive);
    OxPhysDrive* RemoveDrive(OxPhysDrive* pDrive);
    OxPhysDrive* RemoveDrive(int iId);
    void DeleteAllDrives();
    OxPhysDrive* GetFirstDrive();
    OxPhysDrive* GetNextDrive();

    quint32 GetNumVolumes() const;
    OxLogicalVolume* GetVolumeAt(quint32 uiIndex) const;
    OxLogicalVolume* GetVolume(int iId) const;
    bool AddVolume(OxLogicalVolume* pVolume);
    // pError (when given) receives 0, or why the volume was refused: 1 null,
    // 2 another box's volume, 3 the box has no volumes, 4 not in the list.
    OxLogicalVolume* RemoveVolume(OxLogicalVolume* pVolume, int* pError = nullptr);
    OxLogicalVolume* RemoveVolume(int iId);
    OxLogicalVolume* RemoveVolumeAt(int iIndex);
    void DeleteAllVolumes();
    OxLogicalVolume* GetFirstVolume();
    OxLogicalVolume* GetNextVolume();

    OxPhysPartition* GetRebuildingPartition() const;

    // An id of the box's layout read from a text that is no id (a minus
    // sign, letters, out of range) reads as 0, which is not what was sent.
    // The readers tell the box of every id text they read; it keeps where
    // the first one that is no id stood ("OxLogicalVolume hotspare"), so
    // that the layout check can refuse the box.
    void NoteIdText(const QString& rPlace, const QString& rText);
    QString GetUnreadableId() const { return UnreadableId; }
    // The same for the sector numbers of the partitions ("OxPhysPartition
    // EndLBA"): a text that is no whole number from 0 would read as sector 0.
    void NoteSectorText(const QString& rPlace, const QString& rText);
    QString GetUnreadableSector() const { return UnreadableSector; }

private:
    // The entries of the attribute table.
    struct AttributeEntries;

    // Every drive, ordered by id (list order among equal ids). Drives are
    // reached this way wherever the box walks them by id, so a drive
    // whose id lies outside 0..n-1 is still written, cloned and cleared.
    QList<OxPhysDrive*> DrivesById() const;

    OxSystem* pSystem = nullptr;
    int id = -1;
    QString SerialNumber;
    quint32 HowChanged = 0;
    quint8 cCommandID = 0;
    QString MicrocodeVersion0;
    QString MicrocodeVersion1;
    QString ICRevisionNum;
    int Temperature = 0;
    bool SystemFanSpeedOK = true;
    bool PowerSupplyFanSpeedOK = true;
    OxChildList<OxBox, OxPhysDrive, int> Drives;
    OxChildList<OxBox, OxLogicalVolume, int> Volumes;
    QString UnreadableId;
    QString UnreadableSector;
    int iCurrentDrive = -1;
    int iCurrentVolume = -1;
};

#endif
