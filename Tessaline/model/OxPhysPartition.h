#ifndef OXPHYSPARTITION_H
#define OXPHYSPARTITION_H

#include "OxAttributeTable.h"
#include "OxObject.h"
#include "OxUnits.h"

class OxBox;
class OxPhysDrive;
class OxPartialVolume;
class OxLogicalVolume;

// One contiguous area of a drive, held at one position of a partial volume.
// It is owned both by its drive and by its partial volume; whichever of the
// two is deleted first deletes it, and deleting it takes it off both.
// EndLBA is the first sector of its last 2^20-sector unit.
class OxPhysPartition : public OxObject
{
    friend class OxPhysDrive;
    friend class OxPartialVolume;

public:
    // The volume links read so far from one start tag; -1 until read.
    struct VolumeIds
    {
        int iPartialVolumeId = -1;
        int iLogicalVolumeId = -1;
    };
    using AttributeTable = OxAttributeTable<OxPhysPartition, VolumeIds>;
    // A partition's state as the chip's map table holds it.
    enum State : int {
        Normal = 0,
        Rebuilding = 1,
        Broken = 2
    };

    OxPhysPartition();
    // Copies the values only: no drive, no partial volume.
    OxPhysPartition(const OxPhysPartition& rOther);
    ~OxPhysPartition() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool SetModified(bool bFlag) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    // The attributes of the partition's start tag.
    static AttributeTable Attributes();
    virtual OxPhysPartition* Clone() const;
    virtual quint64 GetStartLBA() const;
    // On a drive the partition moves to its sorted place.
    virtual void SetStartLBA(quint64 uiStartLBA);
    virtual quint64 GetEndLBA() const;
    virtual void SetEndLBA(quint64 uiEndLBA);
    virtual quint64 GetSize() const;
    // Not broken, and on a drive that is plugged in.
    virtual bool IsUsable() const;
    // Puts the partition into the partial volume with those ids in its
    // drive's box; false when one of them is missing or the partial volume
    // cannot take it.
    virtual bool LinkToVolume(quint32 uiPartialVolumeId, quint32 uiLogicalVolumeId);

    OxPhysDrive* GetDrive() const { return pDrive; }
    int GetDriveID() const;
    OxBox* GetBox() const;
    OxPartialVolume* GetPartialVolume() const { return pPartialVolume; }
    OxLogicalVolume* GetLogicalVolume() const;
    void SetSize(quint64 uiSize);
    int GetStatus() const { return Status; }
    void SetStatus(int iStatus) { Status = iStatus; }
    double GetRebuildProgress() const { return RebuildProgress; }
    void SetRebuildProgress(double dProgress) { RebuildProgress = dProgress; }
    // The other half of a mirror pair (positions 0/1, 2/3) of a mode 2 or 4
    // partial volume; null otherwise.
    OxPhysPartition* GetMirrorPartner() const;

protected:
    // The attributes of a hot-spare area's start tag: the partition's
    // without the gigabyte values and the volume links. A hot-spare area
    // reads the partition's.
    static AttributeTable HotSpareAttributes();
    void WriteHotSpareAttributes(OxXmlWriter& rWriter) const;

    // The hot-spare area recomputes its place whenever it is asked for it,
    // also through const access.
    mutable quint64 StartLBA = 0;
    mutable quint64 EndLBA = 0;

private:
    // The entries of the tables above, in groups, and the tables.
    struct AttributeGroups;
    // Whenever either id is read and both are then other than -1, the
    // partition is linked into that partial volume.
    void ReadPartialVolumeID(int iId, VolumeIds& rIds);
    // The sector numbers as read, told to the box (OxBox::NoteSectorText).
    void ReadStartLBA(const QString& rText);
    void ReadEndLBA(const QString& rText);
    void ReadLogicalVolumeID(int iId, VolumeIds& rIds);
    void LinkWhenBothRead(const VolumeIds& rIds);

    OxPhysDrive* pDrive = nullptr;
    OxPartialVolume* pPartialVolume = nullptr;
    int Status = 0;
    double RebuildProgress = 0.0;
};

#endif
