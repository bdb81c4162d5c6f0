/*
 * A logical volume inside a box. It owns its partial volumes, may be linked to one hot-spare
 * drive, and relies on pBox and each partial volume's pLogicalVolume as back pointers. Adding,
 * removing and destruction keep both sides of every link in step, and the hot-spare link goes
 * through SetHotSpareDrive so the drive side matches. Setting the Modified flag marks the box,
 * while clearing it clears the partial volumes.
 */
#include "OxLogicalVolume.h"

#include "OxAssert.h"
#include "OxBox.h"
#include "OxHotSparePartition.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxXmlValue.h"

using namespace OxXmlValue;

OxLogicalVolume::OxLogicalVolume() = default;

// Only the id and the base state are copied; partial volumes, box and hot spare are not, and Clone
// adds copies of the partial volumes.
OxLogicalVolume::OxLogicalVolume(const OxLogicalVolume& rOther)
    : OxObject(rOther), id(rOther.id)
{
}

OxLogicalVolume::~OxLogicalVolume()
{
    // The drive is unlinked first, then each partial volume is deleted with its back pointer
    // already cleared, and finally the box drops this volume.
    if (pHotSpareDrive)
        pHotSpareDrive->RemoveVolumeFromHotSpare(this);
    pHotSpareDrive = nullptr;
    while (!PartialVolumes.isEmpty()) {
        OxPartialVolume* pPartialVolume = PartialVolumes.takeFirst();
        pPartialVolume->pLogicalVolume = nullptr;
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

QTextStream& OxLogicalVolume::WriteXML(QTextStream& rStream)
{
    rStream << "\t\t<OxLogicalVolume" << Attribute("id", IdText(id));
    if (pHotSpareDrive)
        rStream << Attribute("hotspare", IdText(pHotSpareDrive->GetID()));
    // The hotspare attribute, written only when a drive is linked, holds that drive's id.
    rStream << Attribute("Modified", FlagText(Modified)) << ">\n";
    for (OxPartialVolume* pPartialVolume : PartialVolumes)
        pPartialVolume->WriteXML(rStream);
    rStream << "\t\t</OxLogicalVolume>\n\n";
    return rStream;
}

bool OxLogicalVolume::SetModified(bool bFlag)
{
    // When the base refuses the change, nothing is passed on to the box or the partial volumes.
    if (!OxObject::SetModified(bFlag))
        return false;
    if (bFlag) {
        if (pBox)
            pBox->SetModified(true);
    } else {
        for (OxPartialVolume* pPartialVolume : PartialVolumes)
            pPartialVolume->SetModified(false);
    }
    return true;
}

bool OxLogicalVolume::ReadAttributes(const QXmlAttributes& rAttributes)
{
    for (int i = 0; i < rAttributes.count(); ++i) {
        const QString name = rAttributes.qName(i);
        const QString value = rAttributes.value(i);
        if (name == QLatin1String("id")) {
            // SetID refuses an id the box already uses and keeps the old one, while reading still
            // succeeds.
            SetID(ReadId(value));
        } else if (name == QLatin1String("hotspare")) {
            // The box's drives are read before its volumes, so the drive is
            // there; linking through SetHotSpareDrive keeps both sides in step.
            if (pBox)
                SetHotSpareDrive(pBox->GetDrive(ReadId(value)));
        } else if (name == QLatin1String("Modified")) {
            // The flag is set directly rather than through SetModified, so reading does not mark
            // the box.
            Modified = ReadFlag(value);
        }
    }
    return true;
}

bool OxLogicalVolume::SetID(int iId)
{
    // Without a box, any id is taken.
    if (pBox && pBox->GetVolume(iId))
        return false;
    id = iId;
    return true;
}

quint32 OxLogicalVolume::GetNumPartialVolumes() const
{
    return static_cast<quint32>(PartialVolumes.size());
}

OxPartialVolume* OxLogicalVolume::GetPartialVolume(int iId) const
{
    for (OxPartialVolume* pPartialVolume : PartialVolumes)
        if (pPartialVolume->GetID() == iId)
            return pPartialVolume;
    return nullptr;
}

OxPartialVolume* OxLogicalVolume::GetPartialVolumeAt(quint32 uiIndex) const
{
    return uiIndex < static_cast<quint32>(PartialVolumes.size()) ? PartialVolumes.at(uiIndex)
                                                                  : nullptr;
}

bool OxLogicalVolume::AddPartialVolume(OxPartialVolume* pPartialVolume)
{
    if (!pPartialVolume)
        return false;
    OxPartialVolume* pHolder = GetPartialVolume(pPartialVolume->GetID());
    // Adding a partial volume that is already here succeeds with no change, while a different one
    // with the same id is refused.
    if (pHolder == pPartialVolume)
        return true;
    if (pHolder)
        return false;
    // It leaves its previous logical volume first, so it is listed in only one.
    if (pPartialVolume->pLogicalVolume)
        pPartialVolume->pLogicalVolume->RemovePartialVolume(pPartialVolume);
    PartialVolumes.append(pPartialVolume);
    pPartialVolume->pLogicalVolume = this;
    // A modified partial volume marks this volume, and through it the box.
    if (pPartialVolume->IsModified())
        SetModified(true);
    return true;
}

OxPartialVolume* OxLogicalVolume::RemovePartialVolume(OxPartialVolume* pPartialVolume)
{
    if (!pPartialVolume || !PartialVolumes.contains(pPartialVolume))
        return nullptr;
    // The partial volume goes back to the caller and is not deleted.
    PartialVolumes.removeOne(pPartialVolume);
    if (pPartialVolume->pLogicalVolume == this)
        pPartialVolume->pLogicalVolume = nullptr;
    if (pHotSpareDrive) {
        // The area may have shrunk.
        OxHotSparePartition* pHSPP = pHotSpareDrive->GetHotSparePartition(false);
        OX_ASSERT(pHSPP != 0);
        pHSPP->UpdatePosition();
    }
    // The volume is marked modified on every successful removal.
    SetModified(true);
    return pPartialVolume;
}

OxPartialVolume* OxLogicalVolume::RemovePartialVolume(int iId)
{
    return RemovePartialVolume(GetPartialVolume(iId));
}

quint64 OxLogicalVolume::GetCapacity() const
{
    // The capacity is zero when there are no partial volumes.
    quint64 capacity = 0;
    for (const OxPartialVolume* pPartialVolume : PartialVolumes)
        capacity += pPartialVolume->GetCapacity();
    return capacity;
}

quint64 OxLogicalVolume::GetSizeOnDrive(const OxPhysDrive* pDrive) const
{
    return pDrive ? pDrive->GetVolumeSize(this) : 0;
}

void OxLogicalVolume::SetHotSpareDrive(OxPhysDrive* pDrive)
{
    if (pDrive == pHotSpareDrive)
        return;
    // The old drive is unlinked before the new one is linked; a null drive only clears the link.
    if (pHotSpareDrive)
        pHotSpareDrive->RemoveVolumeFromHotSpare(this);
    pHotSpareDrive = pDrive;
    if (pDrive)
        pDrive->AddVolumeToHotSpare(this);
}

OxLogicalVolume* OxLogicalVolume::Clone() const
{
    OxLogicalVolume* pClone = OxObjectFactory::GetFactory()->CopyLogicalVolume(this);
    for (const OxPartialVolume* pPV : PartialVolumes) {
        OX_ASSERT(pPV != 0);
        // Each partial volume is cloned and added, so the clone owns its own copies.
        pClone->AddPartialVolume(pPV->Clone());
    }
    return pClone;
}
