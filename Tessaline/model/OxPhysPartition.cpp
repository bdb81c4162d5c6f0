/*
 * Handles one drive partition: reading and writing its XML tag through an attribute table, keeping
 * it in sorted place on its drive, and linking it into a partial volume. Normal partitions use the
 * full entry set, while hot-spare areas use a smaller set that shares the place and condition
 * groups. A change of start sector on a drive goes through the drive's remove and add, so the
 * drive's sort order holds. The destructor takes the partition off both its drive and its partial
 * volume. A set modified flag is passed up to both.
 */
#include "OxPhysPartition.h"

#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxModelFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxXmlValue.h"
#include "OxXmlWriter.h"

namespace {

// Written only, for readers of the text: each gigabyte value is converted from the stored sector
// numbers, so it never disagrees with StartLBA and EndLBA.
double StartGB(const OxPhysPartition& rPartition)
{
    return SectorsToGB(rPartition.GetStartLBA());
}

double EndGB(const OxPhysPartition& rPartition)
{
    return SectorsToGB(rPartition.GetEndLBA());
}

double CapacityGB(const OxPhysPartition& rPartition)
{
    return SectorsToGB(rPartition.GetSize());
}

// Gives -1 when the partition is in no volume, the same value VolumeIds uses for an id not yet
// read.
int LogicalVolumeIdOf(const OxPhysPartition& rPartition)
{
    const OxLogicalVolume* pVolume = rPartition.GetLogicalVolume();
    return pVolume ? pVolume->GetID() : -1;
}

int PartialVolumeIdOf(const OxPhysPartition& rPartition)
{
    const OxPartialVolume* pPartialVolume = rPartition.GetPartialVolume();
    return pPartialVolume ? pPartialVolume->GetID() : -1;
}

} // namespace

// Place and Condition are shared by both tables, so a hot-spare area's tag carries the same place
// and state attributes as a partition's, without the gigabyte values and the volume links.
struct OxPhysPartition::AttributeGroups
{
    using T = AttributeTable;
    using K = OxAttributeKind;
    // Through the setters: a partition on its drive moves to its sorted
    // place.
    static constexpr std::array<T::Entry, 2> Place{
        T::Access<K::ULongLong, &OxPhysPartition::GetStartLBA, &OxPhysPartition::ReadStartLBA,
                  &OxXmlValue::Verbatim>(u"StartLBA"),
        T::Access<K::ULongLong, &OxPhysPartition::GetEndLBA, &OxPhysPartition::ReadEndLBA,
                  &OxXmlValue::Verbatim>(u"EndLBA"),
    };
    // For people reading the text: they follow from the place.
    static constexpr std::array<T::Entry, 3> Gigabytes{
        T::Written<K::GB, &StartGB>(u"StartLBA_GB"),
        T::Written<K::GB, &EndGB>(u"EndLBA_GB"),
        T::Written<K::GB, &CapacityGB>(u"Capacity_GB"),
    };
    static constexpr std::array<T::Entry, 3> Condition{
        // Written signed and read unsigned, so a negative status reads as 0.
        T::Member<K::Int, &OxPhysPartition::Status, &OxXmlValue::ReadUInt>(u"Status"),
        T::Member<K::GB, &OxPhysPartition::RebuildProgress>(u"RebuildProgress"),
        // Stored as it is: nothing is passed up or down.
        T::Member<K::Flag, &OxPhysPartition::Modified>(u"Modified"),
    };
    static constexpr std::array<T::Entry, 2> Links{
        T::Access<K::Id, &LogicalVolumeIdOf, &OxPhysPartition::ReadLogicalVolumeID>(
            u"LogicalVolumeID"),
        T::Access<K::Id, &PartialVolumeIdOf, &OxPhysPartition::ReadPartialVolumeID>(
            u"PartialVolumeID"),
    };

    static constexpr auto Entries = T::Join(Place, Gigabytes, Condition, Links);
    static constexpr auto HotSpareEntries = T::Join(Place, Condition);
};

OxPhysPartition::OxPhysPartition() = default;

OxPhysPartition::OxPhysPartition(const OxPhysPartition& rOther)
    : OxObject(rOther),
      StartLBA(rOther.StartLBA),
      EndLBA(rOther.EndLBA),
      Status(rOther.Status),
      RebuildProgress(rOther.RebuildProgress)
{
}

// Detaching from both holders keeps either of them from holding a pointer to the deleted
// partition, whichever of them deletes it.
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
    OxXmlWriter writer(rStream);
    // Three tabs indent the self-closing tag at partition depth inside its drive's element.
    writer.Markup(u"\t\t\t<OxPhysPartition");
    AttributeTable::Write<AttributeGroups::Entries>(writer, *this);
    writer.Markup(u"/>\n");
    return rStream;
}

// Only a set flag spreads, to the drive and to the partial volume; clearing it touches this object
// alone. When the base refuses the change, nothing is passed on.
bool OxPhysPartition::SetModified(bool bFlag)
{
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
    AttributeTable::Read<AttributeGroups::Entries>(*this, rAttributes);
    return true;
}

OxPhysPartition::AttributeTable OxPhysPartition::Attributes()
{
    return AttributeTable(AttributeGroups::Entries);
}

OxPhysPartition::AttributeTable OxPhysPartition::HotSpareAttributes()
{
    return AttributeTable(AttributeGroups::HotSpareEntries);
}

void OxPhysPartition::WriteHotSpareAttributes(OxXmlWriter& rWriter) const
{
    AttributeTable::Write<AttributeGroups::HotSpareEntries>(rWriter, *this);
}

void OxPhysPartition::ReadPartialVolumeID(int iId, VolumeIds& rIds)
{
    rIds.iPartialVolumeId = iId;
    LinkWhenBothRead(rIds);
}

// The box is reached through the drive, so the raw text is noted only for a partition already on a
// drive. The value then goes through SetStartLBA, which moves the partition to its sorted place.
void OxPhysPartition::ReadStartLBA(const QString& rText)
{
    if (OxBox* pBox = GetBox())
        pBox->NoteSectorText(QStringLiteral("OxPhysPartition StartLBA"), rText);
    SetStartLBA(OxXmlValue::ReadULongLong(rText));
}

void OxPhysPartition::ReadEndLBA(const QString& rText)
{
    if (OxBox* pBox = GetBox())
        pBox->NoteSectorText(QStringLiteral("OxPhysPartition EndLBA"), rText);
    SetEndLBA(OxXmlValue::ReadULongLong(rText));
}

void OxPhysPartition::ReadLogicalVolumeID(int iId, VolumeIds& rIds)
{
    rIds.iLogicalVolumeId = iId;
    LinkWhenBothRead(rIds);
}

void OxPhysPartition::LinkWhenBothRead(const VolumeIds& rIds)
{
    // The result is not used: when a box is read in its written order the
    // volumes come after the drives, and the partial volume's PP elements
    // make the link instead.
    if (rIds.iPartialVolumeId != -1 && rIds.iLogicalVolumeId != -1)
        LinkToVolume(static_cast<quint32>(rIds.iPartialVolumeId),
                     static_cast<quint32>(rIds.iLogicalVolumeId));
}

OxPhysPartition* OxPhysPartition::Clone() const
{
    return OxModelFactory::GetFactory()->CopyPhysPartition(this);
}

quint64 OxPhysPartition::GetStartLBA() const
{
    return StartLBA;
}

// The drive is held in a local so that the same drive takes the partition back once its start has
// changed. Changing StartLBA while the partition is still in the list would leave the drive's
// order wrong.
void OxPhysPartition::SetStartLBA(quint64 uiStartLBA)
{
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

// EndLBA is the first sector of the last unit, so one unit is added. For example, start 0 and end
// 0 give a size of exactly one unit.
quint64 OxPhysPartition::GetSize() const
{
    return EndLBA - StartLBA + OX_LAYOUT_UNIT;
}

// This is the inverse of GetSize. For example, a one-unit size gives EndLBA equal to StartLBA. The
// start is left unchanged, so the drive's order still holds.
void OxPhysPartition::SetSize(quint64 uiSize)
{
    EndLBA = StartLBA + uiSize - OX_LAYOUT_UNIT;
}

bool OxPhysPartition::IsUsable() const
{
    // A partition on no drive is never usable, whatever its status.
    return Status != Broken && pDrive && pDrive->IsPluggedIn();
}

bool OxPhysPartition::LinkToVolume(quint32 uiPartialVolumeId, quint32 uiLogicalVolumeId)
{
    OxBox* pBox = GetBox();
    if (!pBox)
        return false;
    // The ids arrive unsigned and are cast back to the int ids that the box and the volume look
    // up.
    OxLogicalVolume* pVolume = pBox->GetVolume(static_cast<int>(uiLogicalVolumeId));
    if (!pVolume)
        return false;
    OxPartialVolume* pTarget = pVolume->GetPartialVolume(static_cast<int>(uiPartialVolumeId));
    if (!pTarget)
        return false;
    // A partition already in the target partial volume counts as linked, so repeating the call
    // adds nothing.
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
    // Positions pair by their lowest bit: position 3 gives 2 and position 0 gives 1. The scan
    // finds this partition's own position first.
    for (quint32 position = 0; position < OxPartialVolume::NumPositions; ++position)
        if (pPartialVolume->GetPartition(position) == this)
            return pPartialVolume->GetPartition(position ^ 1u);
    return nullptr;
}
