#ifndef OXPARTIALVOLUME_H
#define OXPARTIALVOLUME_H

#include "OxAttributeTable.h"
#include "OxObject.h"

class OxBox;
class OxLogicalVolume;
class OxPhysPartition;

// A RAID unit of up to four partitions (which it owns) with one mode; the
// partial volumes of a logical volume follow one another in the volume's
// sector space in id order.
class OxPartialVolume : public OxObject
{
    friend class OxLogicalVolume;
    friend class OxPhysPartition;

public:
    enum PartialVolumeMode : quint32 {
        ModeBypass = 0,
        ModeRAID0 = 1,
        ModeRAID1 = 2,
        ModeConcat = 3,
        ModeRAID10 = 4
    };
    static constexpr int NumPositions = 4;

    // The sectors the partial volume spans, worked out once for every
    // attribute that shows them.
    struct Span
    {
        explicit Span(const OxPartialVolume& rPartialVolume);
        quint64 uiStartLBA;
        quint64 uiEndLBA;
    };
    using AttributeTable = OxAttributeTable<OxPartialVolume, OxNoReadState, Span>;

    OxPartialVolume();
    // Copies the flag, the id and the mode: no logical volume, no partitions.
    OxPartialVolume(const OxPartialVolume& rOther);
    ~OxPartialVolume() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool SetModified(bool bFlag) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    // The attributes of the partial volume's start tag.
    static AttributeTable Attributes();
    // A PP element puts one of the box's partitions back at its position.
    bool StartSubElement(const QString& rQName, const QXmlAttributes& rAttributes) override;

    OxLogicalVolume* GetLogicalVolume() const { return pLogicalVolume; }
    OxBox* GetBox() const;
    int GetID() const { return id; }
    bool SetID(int iId);
    quint32 GetMode() const { return mode; }
    void SetMode(quint32 uiMode) { mode = uiMode; }
    // "Bypass", "RAID0/Fast/Striping", ... or "Unknown".
    QString GetModeName() const;

    quint32 GetNumPartitions() const;
    OxPhysPartition* GetPartition(quint32 uiPosition) const;
    // Position -1 is the number of occupied positions. Refuses a position
    // outside 0..3 and a hot-spare partition.
    bool SetPartition(OxPhysPartition* pPartition, int iPosition);
    void RemovePartition(OxPhysPartition* pPartition);
    OxPhysPartition* RemovePartitionAt(quint32 uiPosition);
    void ReplacePartition(OxPhysPartition* pOld, OxPhysPartition* pReplacement);
    OxPartialVolume* GetPreviousPartialVolume() const;
    quint64 GetStartLBA() const;
    quint64 GetEndLBA() const;
    quint64 GetCapacity() const;
    OxPartialVolume* Clone() const;

private:
    // The entries of the attribute table.
    struct AttributeEntries;

    // The id from its text, which the box is told of.
    void ReadID(const QString& rText);

    OxLogicalVolume* pLogicalVolume = nullptr;
    int id = -1;
    OxPhysPartition* PP[NumPositions] = {nullptr, nullptr, nullptr, nullptr};
    quint32 mode = ModeBypass;
};

#endif
