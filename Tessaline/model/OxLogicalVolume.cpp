/*
 * Models a logical volume that owns its partial volumes in a child list keyed by id and capped at
 * MaxNumPartialVolumes, sits in at most one box, and may be protected by one hot-spare drive. The
 * volume and the drive's hot-spare area each keep their side of that link, and SetHotSpareDrive
 * changes both. One static attribute table serves WriteXML, ReadAttributes and Attributes.
 */
#include "OxLogicalVolume.h"

#include "OxAssert.h"
#include "OxBox.h"
#include "OxHotSparePartition.h"
#include "OxModelFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxXmlWriter.h"

namespace {

// Written only when the volume has a hot-spare drive.
std::optional<int> HotSpareIdOf(const OxLogicalVolume& rVolume)
{
    if (const OxPhysDrive* pSpare = rVolume.GetHotSpareDrive())
        return pSpare->GetID();
    return std::nullopt;
}

} // namespace

OxLogicalVolume::OxLogicalVolume()
    : PartialVolumes(this, &OxPartialVolume::pLogicalVolume, &OxPartialVolume::GetID,
                     MaxNumPartialVolumes)
{
}

// The copy keeps the id and any unresolved hot-spare id, but no box, no drive link and no partial
// volumes; Clone adds copies of the partial volumes.
OxLogicalVolume::OxLogicalVolume(const OxLogicalVolume& rOther)
    : OxObject(rOther),
      id(rOther.id),
      PartialVolumes(this, &OxPartialVolume::pLogicalVolume, &OxPartialVolume::GetID,
                     MaxNumPartialVolumes),
      bUnknownHotSpare(rOther.bUnknownHotSpare),
      iUnknownHotSpareId(rOther.iUnknownHotSpareId)
{
}

OxLogicalVolume::~OxLogicalVolume()
{
    // The hot-spare link goes first. Then the partial volumes are taken off one by one before
    // deletion, so none reaches back into the list, and the box lets go last.
    if (pHotSpareDrive)
        pHotSpareDrive->RemoveVolumeFromHotSpare(this);
    pHotSpareDrive = nullptr;
    while (OxPartialVolume* pPartialVolume = PartialVolumes.First()) {
        PartialVolumes.Take(pPartialVolume);
        delete pPartialVolume;
    }
    if (pBox)
        pBox->RemoveVolume(this);
}

int OxLogicalVolume::GetType() const
{
    return OxLogicalVolumeType;
}

QString OxLogicalVolume::GetClassName() const
{
    return QStringLiteral("OxLogicalVolume");
}

struct OxLogicalVolume::AttributeEntries
{
    using T = OxAttributeTable<OxLogicalVolume>;
    using K = OxAttributeKind;
    static constexpr std::array Entries{
        // Within a box, a taken id is refused.
        T::Access<K::Id, &OxLogicalVolume::id, &OxLogicalVolume::ReadID, &OxXmlValue::Verbatim>(u"id"),
        T::Access<K::Id, &HotSpareIdOf, &OxLogicalVolume::ReadHotSpare, &OxXmlValue::Verbatim>(u"hotspare"),
        // Stored as it is: nothing is passed up or down.
        T::Member<K::Flag, &OxLogicalVolume::Modified>(u"Modified"),
    };
};

QTextStream& OxLogicalVolume::WriteXML(QTextStream& rStream)
{
    OxXmlWriter writer(rStream);
    writer.Markup(u"\t\t<OxLogicalVolume");
    AttributeTable::Write<AttributeEntries::Entries>(writer, *this);
    writer.Markup(u">\n");
    // The writer's text is flushed before the partial volumes write straight to the stream, so the
    // start tag comes out ahead of them.
    writer.Flush();
    for (OxPartialVolume* pPartialVolume : PartialVolumes.Children())
        pPartialVolume->WriteXML(rStream);
    writer.Markup(u"\t\t</OxLogicalVolume>\n\n");
    return rStream;
}

bool OxLogicalVolume::SetModified(bool bFlag)
{
    // When OxObject::SetModified reports false, nothing is passed on. Setting the flag passes it
    // up to the box; clearing it passes it down to every partial volume.
    if (!OxObject::SetModified(bFlag))
        return false;
    if (bFlag) {
        if (pBox)
            pBox->SetModified(true);
    } else {
        for (OxPartialVolume* pPartialVolume : PartialVolumes.Children())
            pPartialVolume->SetModified(false);
    }
    return true;
}

bool OxLogicalVolume::ReadAttributes(const QXmlAttributes& rAttributes)
{
    AttributeTable::Read<AttributeEntries::Entries>(*this, rAttributes);
    return true;
}

OxLogicalVolume::AttributeTable OxLogicalVolume::Attributes()
{
    return AttributeTable(AttributeEntries::Entries);
}

void OxLogicalVolume::ReadID(const QString& rText)
{
    if (pBox)
        pBox->NoteIdText(QStringLiteral("OxLogicalVolume id"), rText);
    SetID(OxXmlValue::ReadId(rText));
}

void OxLogicalVolume::ReadHotSpare(const QString& rText)
{
    // The box's drives are read before its volumes, so the drive is there;
    // linking through SetHotSpareDrive keeps both sides in step.
    if (!pBox)
        return;
    pBox->NoteIdText(QStringLiteral("OxLogicalVolume hotspare"), rText);
    const int iDriveId = OxXmlValue::ReadId(rText);
    OxPhysDrive* pSpare = pBox->GetDrive(iDriveId);
    // SetHotSpareDrive clears the unknown-id fields, so they are set after it. With hotspare 7 and
    // no drive 7 in the box, no drive is linked, the flag is set and 7 is kept.
    SetHotSpareDrive(pSpare);
    bUnknownHotSpare = pSpare == nullptr;
    iUnknownHotSpareId = pSpare ? 0 : iDriveId;
}

bool OxLogicalVolume::SetID(int iId)
{
    if (!pBox) {
        id = iId;
        return true;
    }
    // Inside a box, the box's volume list re-keys the volume and stores the id through the lambda;
    // outside a box the id is stored directly.
    return pBox->Volumes.ChangeKey(this, iId, [this, iId] { id = iId; }, true);
}

quint32 OxLogicalVolume::GetNumPartialVolumes() const
{
    return PartialVolumes.Count();
}

OxPartialVolume* OxLogicalVolume::GetPartialVolume(int iId) const
{
    return PartialVolumes.Find(iId);
}

OxPartialVolume* OxLogicalVolume::GetPartialVolumeAt(quint32 uiIndex) const
{
    return PartialVolumes.At(uiIndex);
}

bool OxLogicalVolume::AddPartialVolume(OxPartialVolume* pPartialVolume)
{
    // The callback removes a partial volume through RemovePartialVolume, so the hot-spare area and
    // the modified flag follow as they do on any removal.
    return PartialVolumes.Add(
        pPartialVolume,
        [](OxLogicalVolume* pFormer, OxPartialVolume* p) { pFormer->RemovePartialVolume(p); },
        true);
}

OxPartialVolume* OxLogicalVolume::RemovePartialVolume(OxPartialVolume* pPartialVolume)
{
    // The partial volume is not deleted; the caller gets it back. The hot-spare area is placed
    // anew, since its size comes from the partitions of the volumes it protects.
    if (!PartialVolumes.Take(pPartialVolume))
        return nullptr;
    if (pHotSpareDrive) {
        // The area may have shrunk.
        OxHotSparePartition* pHSPP = pHotSpareDrive->GetHotSparePartition(false);
        OX_ASSERT(pHSPP != 0);
        pHSPP->UpdatePosition();
    }
    SetModified(true);
    return pPartialVolume;
}

OxPartialVolume* OxLogicalVolume::RemovePartialVolume(int iId)
{
    return RemovePartialVolume(GetPartialVolume(iId));
}

QList<OxPhysPartition*> OxLogicalVolume::Partitions() const
{
    QList<OxPhysPartition*> partitions;
    for (quint32 i = 0; i < GetNumPartialVolumes(); ++i) {
        const OxPartialVolume* pPartialVolume = GetPartialVolumeAt(i);
        if (!pPartialVolume)
            continue;
        // Empty positions and partitions on no drive are skipped.
        for (quint32 p = 0; p < quint32(OxPartialVolume::NumPositions); ++p)
            if (OxPhysPartition* pPartition = pPartialVolume->GetPartition(p); pPartition && pPartition->GetDrive())
                partitions.append(pPartition);
    }
    return partitions;
}

quint64 OxLogicalVolume::GetCapacity() const
{
    quint64 capacity = 0;
    for (const OxPartialVolume* pPartialVolume : PartialVolumes.Children())
        capacity += pPartialVolume->GetCapacity();
    return capacity;
}

quint64 OxLogicalVolume::GetSizeOnDrive(const OxPhysDrive* pDrive) const
{
    // A null drive gives 0; otherwise the drive reports the size this volume takes on it.
    return pDrive ? pDrive->GetVolumeSize(this) : 0;
}

void OxLogicalVolume::SetHotSpareDrive(OxPhysDrive* pDrive)
{
    // Every call, even one that repeats the current drive, clears the record of an unknown
    // hot-spare id.
    bUnknownHotSpare = false;
    iUnknownHotSpareId = 0;
    if (pDrive == pHotSpareDrive)
        return;
    if (pHotSpareDrive)
        pHotSpareDrive->RemoveVolumeFromHotSpare(this);
    // The new drive is stored before it is told, so a call back from AddVolumeToHotSpare finds the
    // same drive and returns at once.
    pHotSpareDrive = pDrive;
    if (pDrive)
        pDrive->AddVolumeToHotSpare(this);
}

OxLogicalVolume* OxLogicalVolume::Clone() const
{
    // The factory copy holds no partial volumes; each one is cloned and added here, in order.
    OxLogicalVolume* pClone = OxModelFactory::GetFactory()->CopyLogicalVolume(this);
    for (const OxPartialVolume* pPV : PartialVolumes.Children()) {
        OX_ASSERT(pPV != 0);
        pClone->AddPartialVolume(pPV->Clone());
    }
    return pClone;
}
