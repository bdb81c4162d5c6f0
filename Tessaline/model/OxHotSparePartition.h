#ifndef OXHOTSPAREPARTITION_H
#define OXHOTSPAREPARTITION_H

#include "OxPhysPartition.h"

#include <QList>

class OxLogicalVolume;

// The area at the end of a drive that can take over the part of any one
// drive that the volumes it protects use. It never sits in a partial
// volume; its size and start follow from the protected volumes.
class OxHotSparePartition : public OxPhysPartition
{
    friend class OxBox;

public:
    OxHotSparePartition();
    // Copies the partition values; the copy protects no volume.
    OxHotSparePartition(const OxHotSparePartition& rOther);
    ~OxHotSparePartition() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    // The attributes of the hot-spare area's start tag; it reads them as a
    // partition does (OxPhysPartition::Attributes).
    static AttributeTable Attributes();
    // Accepts the Volumes elements and any other, keeping nothing: the
    // protection comes back through each volume's hotspare attribute.
    bool StartSubElement(const QString& rQName, const QXmlAttributes& rAttributes) override;
    OxPhysPartition* Clone() const override;
    quint64 GetStartLBA() const override;
    // The largest share any one drive (ids 0 to 4) holds of the protected
    // volumes.
    quint64 GetSize() const override;
    // The size with pVolume protected as well; GetSize for null.
    virtual quint64 GetRequiredSize(const OxLogicalVolume* pVolume) const;

    quint32 GetNumVolumes() const;
    OxLogicalVolume* GetVolumeAt(quint32 uiIndex) const;
    bool HasVolume(const OxLogicalVolume* pVolume) const;
    bool AddVolume(OxLogicalVolume* pVolume);
    void RemoveVolume(OxLogicalVolume* pVolume);
    // Places the area so that it ends with the drive's last whole unit.
    void UpdatePosition();

private:
    void PlaceAtDriveEnd() const;
    quint64 LargestDriveShare(const OxLogicalVolume* pExtra) const;

    QList<OxLogicalVolume*> Volumes;
};

#endif
