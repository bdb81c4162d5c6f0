#ifndef OXLOGICALVOLUME_H
#define OXLOGICALVOLUME_H

#include "OxAttributeTable.h"
#include "OxChildList.h"
#include "OxObject.h"

#include <QList>

class OxBox;
class OxPhysDrive;
class OxPartialVolume;
class OxPhysPartition;

// A volume the box presents to the host: a sequence of partial volumes
// (which it owns) and, optionally, a hot-spare drive.
class OxLogicalVolume : public OxObject
{
    friend class OxBox;
    friend class OxPartialVolume;
    friend class OxHotSparePartition;

public:
    // The chip's map table has 32 entries, one per partial volume, so no
    // volume it describes has more partial volumes than this.
    static constexpr quint32 MaxNumPartialVolumes = 32;

    OxLogicalVolume();
    // Copies the flag, the id and an unknown hot-spare id: no box, no
    // partial volumes, no hot spare.
    OxLogicalVolume(const OxLogicalVolume& rOther);
    ~OxLogicalVolume() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool SetModified(bool bFlag) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    using AttributeTable = OxAttributeTable<OxLogicalVolume>;
    // The attributes of the volume's start tag.
    static AttributeTable Attributes();

    OxBox* GetBox() const { return pBox; }
    int GetID() const { return id; }
    // Within a box, refuses any id the box's look-up finds, this volume's
    // own included.
    bool SetID(int iId);

    quint32 GetNumPartialVolumes() const;
    OxPartialVolume* GetPartialVolume(int iId) const;
    OxPartialVolume* GetPartialVolumeAt(quint32 uiIndex) const;
    bool AddPartialVolume(OxPartialVolume* pPartialVolume);
    OxPartialVolume* RemovePartialVolume(OxPartialVolume* pPartialVolume);
    OxPartialVolume* RemovePartialVolume(int iId);
    // Every partition of the volume that lies on a drive, in the order of
    // its partial volumes and, within each, of their positions. The one walk
    // the copy, the mirror rules and the rebuild target all take.
    QList<OxPhysPartition*> Partitions() const;
    quint64 GetCapacity() const;
    quint64 GetSizeOnDrive(const OxPhysDrive* pDrive) const;
    OxPhysDrive* GetHotSpareDrive() const { return pHotSpareDrive; }
    void SetHotSpareDrive(OxPhysDrive* pDrive);
    // Whether the volume was read with a hot-spare drive id that no drive of
    // its box has, and that id. Such a volume has no hot-spare drive; this
    // keeps what was asked for, so that a configuration check can refuse it
    // instead of the protection going missing without a word.
    bool HasUnknownHotSpare() const { return bUnknownHotSpare; }
    int GetUnknownHotSpareID() const { return iUnknownHotSpareId; }
    // Copy with clones of the partial volumes, still without partitions and
    // hot-spare drive (the box's Clone links them).
    OxLogicalVolume* Clone() const;

private:
    // The entries of the attribute table.
    struct AttributeEntries;

    // The id and the hot-spare drive named by a tag (the box's drive of
    // that id), from their texts, which the box is told of.
    void ReadID(const QString& rText);
    void ReadHotSpare(const QString& rText);

    OxBox* pBox = nullptr;
    int id = -1;
    OxChildList<OxLogicalVolume, OxPartialVolume, int> PartialVolumes;
    OxPhysDrive* pHotSpareDrive = nullptr;
    bool bUnknownHotSpare = false;
    int iUnknownHotSpareId = 0;
};

#endif
