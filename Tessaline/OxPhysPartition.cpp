/*
 * Models one partition on a physical drive: an LBA range with a status and rebuild progress. It is
 * linked upward to the drive that holds it and, when it belongs to a volume, to one position of a
 * partial volume. The destructor undoes both links, and marking the partition modified marks both
 * holders too. When it is read from XML, the partial-volume link is made by IDs, which needs the
 * partition to be on a drive already, since the box is found through the drive.
 */
#include "OxPhysPartition.h"

#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxXmlValue.h"
#include "OxXmlWriter.h"

using namespace OxXmlValue;

OxPhysPartition::OxPhysPartition() = default;

// The drive and partial volume pointers are not copied, so a copy starts attached to nothing.
OxPhysPartition::OxPhysPartition(const OxPhysPartition& rOther)
    : OxObject(rOther),
      StartLBA(rOther.StartLBA),
      EndLBA(rOther.EndLBA),
      Status(rOther.Status),
      RebuildProgress(rOther.RebuildProgress)
{
}

OxPhysPartition::~OxPhysPartition()
{
    if (pDrive)
        pDrive->RemovePartition(this);
    if (pPartialVolume)
        pPartialVolume->RemovePartition(this);
}

int OxPhysPartition::GetType() const
{
    return OxPhysPartitionType;
}

QString OxPhysPartition::GetClassName() const
{
    return QStringLiteral("OxPhysPartition");
}

QTextStream& OxPhysPartition::WriteXML(QTextStream& rStream)
{
    const OxLogicalVolume* pVolume = GetLogicalVolume();
    // -1 is written for either ID when the partition belongs to no volume.
    const int volumeId = pVolume ? pVolume->GetID() : -1;
    const int partialId = pPartialVolume ? pPartialVolume->GetID() : -1;
    OxXmlWriter writer(rStream);
    writer.Markup(u"\t\t\t<OxPhysPartition")
        .UnsignedAttribute(u"StartLBA", GetStartLBA())
        .UnsignedAttribute(u"EndLBA", GetEndLBA())
        .GBAttribute(u"StartLBA_GB", SectorsToGB(GetStartLBA()))
        .GBAttribute(u"EndLBA_GB", SectorsToGB(GetEndLBA()))
        .GBAttribute(u"Capacity_GB", SectorsToGB(GetSize()))
        .SignedAttribute(u"Status", Status)
        .GBAttribute(u"RebuildProgress", RebuildProgress)
        .FlagAttribute(u"Modified", Modified)
        .IdAttribute(u"LogicalVolumeID", volumeId)
        .IdAttribute(u"PartialVolumeID", partialId)
        .Markup(u"/>\n");
    return rStream;
}

bool OxPhysPartition::SetModified(bool bFlag)
{
    // When the base call returns false nothing is passed on; only setting the flag reaches the
    // drive and partial volume, while clearing it stays here.
    if (!OxObject::SetModified(bFlag))
        return false;
    if (bFlag) {
        if (pDrive)
            pDrive->SetModified(true);
        if (pPartialVolume)
            pPartialVolume->SetModified(true);
    }
    return true;
}

bool OxPhysPartition::ReadAttributes(const QXmlAttributes& rAttributes)
{
    int partialVolumeId = -1;
    int logicalVolumeId = -1;
    for (int i = 0; i < rAttributes.count(); ++i) {
        const QString name = rAttributes.qName(i);
        const QString value = rAttributes.value(i);
        bool idRead = false;
        if (name == QLatin1String("StartLBA")) {
            SetStartLBA(ReadULongLong(value));
        } else if (name == QLatin1String("EndLBA")) {
            SetEndLBA(ReadULongLong(value));
        } else if (name == QLatin1String("Status")) {
            Status = static_cast<int>(ReadUInt(value));
        } else if (name == QLatin1String("RebuildProgress")) {
            RebuildProgress = ReadLeadingDouble(value);
        } else if (name == QLatin1String("Modified")) {
            Modified = ReadFlag(value);
        } else if (name == QLatin1String("PartialVolumeID")) {
            partialVolumeId = ReadId(value);
            idRead = true;
        } else if (name == QLatin1String("LogicalVolumeID")) {
            logicalVolumeId = ReadId(value);
            idRead = true;
        }
        // The link is tried only once both IDs are known, so the two attributes may come in either
        // order; a failed link is ignored and the method still returns true.
        if (idRead && partialVolumeId != -1 && logicalVolumeId != -1)
            LinkToVolume(static_cast<quint32>(partialVolumeId),
                         static_cast<quint32>(logicalVolumeId));
    }
    return true;
}

OxPhysPartition* OxPhysPartition::Clone() const
{
    return OxObjectFactory::GetFactory()->CopyPhysPartition(this);
}

quint64 OxPhysPartition::GetStartLBA() const
{
    return StartLBA;
}

void OxPhysPartition::SetStartLBA(quint64 uiStartLBA)
{
    // The partition leaves its drive and is added again after the change, so the drive's
    // AddPartition sees the new start.
    if (OxPhysDrive* pHolder = pDrive) {
        pHolder->RemovePartition(this);
        StartLBA = uiStartLBA;
        pHolder->AddPartition(this);
    } else {
        StartLBA = uiStartLBA;
    }
}

quint64 OxPhysPartition::GetEndLBA() const
{
    return EndLBA;
}

void OxPhysPartition::SetEndLBA(quint64 uiEndLBA)
{
    EndLBA = uiEndLBA;
}

quint64 OxPhysPartition::GetSize() const
{
    // The range includes one layout unit at EndLBA: StartLBA 0 with EndLBA 0 gives a size of
    // OX_LAYOUT_UNIT.
    return EndLBA - StartLBA + OX_LAYOUT_UNIT;
}

void OxPhysPartition::SetSize(quint64 uiSize)
{
    // The inverse of GetSize: after SetSize(s), GetSize() returns s, with StartLBA unchanged.
    EndLBA = StartLBA + uiSize - OX_LAYOUT_UNIT;
}

bool OxPhysPartition::IsUsable() const
{
    // False for status 2, for a partition on no drive, or for a drive that is not plugged in.
    return Status != 2 && pDrive && pDrive->IsPluggedIn();
}

bool OxPhysPartition::LinkToVolume(quint32 uiPartialVolumeId, quint32 uiLogicalVolumeId)
{
    // Each lookup returns false when it finds nothing: the box through the drive, the volume in
    // that box, then the partial volume in that volume.
    OxBox* pBox = GetBox();
    if (!pBox)
        return false;
    OxLogicalVolume* pVolume = pBox->GetVolume(static_cast<int>(uiLogicalVolumeId));
    if (!pVolume)
        return false;
    OxPartialVolume* pTarget = pVolume->GetPartialVolume(static_cast<int>(uiPartialVolumeId));
    if (!pTarget)
        return false;
    if (pPartialVolume == pTarget)
        return true;
    // The link is made on both sides (at the next free position), so that
    // deleting the partial volume never leaves this partition pointing at it.
    return pTarget->SetPartition(this, -1);
}

int OxPhysPartition::GetDriveID() const
{
    return pDrive ? pDrive->GetID() : -1;
}

OxBox* OxPhysPartition::GetBox() const
{
    return pDrive ? pDrive->GetBox() : nullptr;
}

OxLogicalVolume* OxPhysPartition::GetLogicalVolume() const
{
    return pPartialVolume ? pPartialVolume->GetLogicalVolume() : nullptr;
}

OxPhysPartition* OxPhysPartition::GetMirrorPartner() const
{
    if (!pPartialVolume)
        return nullptr;
    const quint32 mode = pPartialVolume->GetMode();
    if (mode != OxPartialVolume::ModeRAID1 && mode != OxPartialVolume::ModeRAID10)
        return nullptr;
    // Positions pair up by their lowest bit, 0 with 1 and 2 with 3, so a partition at position 3
    // gets the one at 2; a partition found at no position has no partner.
    for (quint32 position = 0; position < OxPartialVolume::NumPositions; ++position)
        if (pPartialVolume->GetPartition(position) == this)
            return pPartialVolume->GetPartition(position ^ 1u);
    return nullptr;
}
