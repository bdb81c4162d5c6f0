#ifndef OXPHYSDRIVE_H
#define OXPHYSDRIVE_H

#include "OxAttributeTable.h"
#include "OxObject.h"

#include <QList>

class OxBox;
class OxPhysPartition;
class OxHotSparePartition;
class OxLogicalVolume;

// The drive in one slot of a box. It owns its partitions and keeps them
// sorted by start sector (a hot-spare partition at its computed place at
// the drive end).
class OxPhysDrive : public OxObject
{
    friend class OxBox;
    friend class OxPhysPartition;

public:
    // The chip's map table has 32 entries of at most four partitions each,
    // so no drive it describes holds more partitions than this besides its
    // one hot-spare area.
    static constexpr quint32 MaxNumPartitions = 128;

    OxPhysDrive();
    // Copies the values only: id -1, no box, no partitions.
    OxPhysDrive(const OxPhysDrive& rOther);
    ~OxPhysDrive() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool SetModified(bool bFlag) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    using AttributeTable = OxAttributeTable<OxPhysDrive>;
    // The attributes of the drive's start tag.
    static AttributeTable Attributes();
    // Copy with clones of the partitions; id -1 and no box.
    virtual OxPhysDrive* Clone() const;

    OxBox* GetBox() const { return pBox; }
    int GetID() const { return id; }
    // Refuses an id that another drive of the same box holds.
    bool SetID(int iId);
    QString GetSerialNumber() const { return SerialNumber; }
    void SetSerialNumber(const QString& rSerial) { SerialNumber = rSerial; }
    QString GetExpectedSerialNumber() const { return ExpectedSerialNumber; }
    void SetExpectedSerialNumber(const QString& rSerial) { ExpectedSerialNumber = rSerial; }
    QString GetModelName() const { return ModelName; }
    void SetModelName(const QString& rModel) { ModelName = rModel; }
    bool IsPluggedIn() const { return PluggedIn; }
    void SetPluggedIn(bool bPluggedIn) { PluggedIn = bPluggedIn; }
    bool IsReadyForAction() const { return ReadyForAction; }
    void SetReadyForAction(bool bReady) { ReadyForAction = bReady; }
    quint64 GetCapacity() const { return Capacity; }
    void SetCapacity(quint64 uiCapacity) { Capacity = uiCapacity; }
    quint64 GetActualCapacity() const { return ActualCapacity; }
    void SetActualCapacity(quint64 uiCapacity) { ActualCapacity = uiCapacity; }

    quint32 GetNumPartitions() const;
    OxPhysPartition* GetPartitionAt(quint32 uiIndex) const;
    OxPhysPartition* FindPartition(quint64 uiStartLBA) const;
    int GetPartitionIndex(const OxPhysPartition* pPartition) const;
    OxPhysPartition* GetFirstPartition();
    OxPhysPartition* GetNextPartition();
    // Refuses null, a second hot-spare area and a partition beyond
    // MaxNumPartitions.
    bool AddPartition(OxPhysPartition* pPartition);
    OxPhysPartition* RemovePartition(OxPhysPartition* pPartition);

    quint32 GetNumVolumes() const;
    quint64 GetVolumeSize(const OxLogicalVolume* pVolume) const;
    quint64 GetFreeCapacity(bool bActual) const;
    quint64 GetCapacityAfterLastPartition() const;
    // Looks for the first gap of at least uiSize sectors from sector 0;
    // with bMayTakeHotSpare the hot-spare area may be given up for it.
    bool FindFreeSpace(quint64 uiSize, quint64& rStart, bool bMayTakeHotSpare,
                       bool bUseActualCapacity);

    // The drive's hot-spare area (a drive holds at most one), made when
    // missing and bCreate is set.
    OxHotSparePartition* GetHotSparePartition(bool bCreate);
    quint64 GetHotSpareSize() const;
    bool AddVolumeToHotSpare(OxLogicalVolume* pVolume);
    void RemoveVolumeFromHotSpare(OxLogicalVolume* pVolume);

    double GetRebuildProgress() const;
    OxPhysPartition* GetRebuildingPartition() const;

private:
    // The entries of the attribute table.
    struct AttributeEntries;

    // The id from its text, which the box is told of.
    void ReadID(const QString& rText);

    // Puts the partition list back in start order (stable, so partitions
    // with equal starts keep their order).
    void SortPartitions();
    // The hot-spare area that protects the volume; null when none does.
    OxHotSparePartition* FindHotSpareOf(const OxLogicalVolume* pVolume) const;

    OxBox* pBox = nullptr;
    int id = -1;
    QString SerialNumber;
    QString ExpectedSerialNumber;
    QString ModelName;
    bool PluggedIn = false;
    bool ReadyForAction = false;
    quint64 Capacity = 0;
    quint64 ActualCapacity = 0;
    QList<OxPhysPartition*> Partitions;
    int iCurrentPartition = -1;
};

#endif
