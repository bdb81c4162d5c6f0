/*
 * Implements the partial volume: four partition slots, where each filled slot and its partition's
 * pPartialVolume link are kept in step by every method that changes a slot. The unit's place in
 * the logical volume's sector space is derived rather than stored. Its start follows the previous
 * partial volume's end, and its end adds the partitions' sizes, halved for the mirrored modes. The
 * start tag is read through the attribute table and each PP child through StartSubElement, which
 * links a partition the box's drive already holds at the given start sector. Writing emits the
 * same attributes and one PP element for each filled slot.
 */
#include "OxPartialVolume.h"

#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxModelFactory.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxXmlValue.h"
#include "OxXmlWriter.h"

using namespace OxXmlValue;

namespace {

// Table accessors that ignore the object and return a value from the span worked out before the
// attributes are written.
quint64 StartOf(const OxPartialVolume&, const OxPartialVolume::Span& rSpan)
{
    return rSpan.uiStartLBA;
}

quint64 EndOf(const OxPartialVolume&, const OxPartialVolume::Span& rSpan)
{
    return rSpan.uiEndLBA;
}

// A partition reference (<PP>) and its attributes, named once for
// writing and reading.
constexpr QStringView kPartitionElement = u"PP";
// The only PP attributes StartSubElement looks at; any other attribute of a PP element is passed
// over.
constexpr QStringView kPositionName = u"PVPosn";
constexpr QStringView kDriveName = u"DriveId";
constexpr QStringView kStartName = u"StartLBA";
constexpr QStringView kStartHexName = u"StartLBA_hex";

} // namespace

OxPartialVolume::Span::Span(const OxPartialVolume& rPartialVolume)
    : uiStartLBA(rPartialVolume.GetStartLBA()), uiEndLBA(rPartialVolume.GetEndLBA())
{
}

OxPartialVolume::OxPartialVolume() = default;

OxPartialVolume::OxPartialVolume(const OxPartialVolume& rOther)
    : OxObject(rOther), id(rOther.id), mode(rOther.mode)
{
}

// Leaves the logical volume's list first, so that no list keeps this pointer. Each owned partition
// then has its slot and its back link cleared before it is deleted, so that its destructor finds
// no partial volume to reach back into.
OxPartialVolume::~OxPartialVolume()
{
    if (pLogicalVolume)
        pLogicalVolume->RemovePartialVolume(this);
    for (OxPhysPartition*& pPartition : PP) {
        OxPhysPartition* pOwned = pPartition;
        pPartition = nullptr;
        if (pOwned) {
            pOwned->pPartialVolume = nullptr;
            delete pOwned;
        }
    }
}

int OxPartialVolume::GetType() const
{
    return OxPartialVolumeType;
}

QString OxPartialVolume::GetClassName() const
{
    return QStringLiteral("OxPartialVolume");
}

// The raw text is reported only when the partial volume already sits in a logical volume of a box;
// in every case the value goes through SetID.
void OxPartialVolume::ReadID(const QString& rText)
{
    if (OxBox* pBox = GetBox())
        pBox->NoteIdText(QStringLiteral("OxPartialVolume id"), rText);
    SetID(ReadId(rText));
}

struct OxPartialVolume::AttributeEntries
{
    using T = AttributeTable;
    using K = OxAttributeKind;
    static constexpr std::array Entries{
        // Within a logical volume, a taken id is refused.
        T::Access<K::Id, &OxPartialVolume::id, &OxPartialVolume::ReadID, &Verbatim>(u"id"),
        // Written signed and read unsigned.
        T::Access<K::Int, &OxPartialVolume::mode, &OxPartialVolume::SetMode, &ReadUInt>(u"mode"),
        // The place follows from the partitions: written, never read.
        T::Written<K::ULongLong, &StartOf>(u"StartLBA"),
        T::Written<K::ULongLong, &EndOf>(u"EndLBA"),
        T::Written<K::Hex, &StartOf>(u"StartLBA_hex"),
        T::Written<K::Hex, &EndOf>(u"EndLBA_hex"),
        // Read as a flag and stored as it is, though never written.
        T::NotWritten<K::Flag, &OxPartialVolume::Modified>(u"Modified"),
    };
};

// Empty slots are skipped, but each PP carries its real slot number, so a unit holding slots 0 and
// 2 is read back with the same gap.
QTextStream& OxPartialVolume::WriteXML(QTextStream& rStream)
{
    OxXmlWriter writer(rStream);
    writer.Markup(u"\t\t\t<OxPartialVolume");
    AttributeTable::Write<AttributeEntries::Entries>(writer, *this);
    writer.Markup(u">\n");
    for (int position = 0; position < NumPositions; ++position) {
        const OxPhysPartition* pPartition = PP[position];
        if (!pPartition)
            continue;
        // The start is written in decimal and hex, but StartSubElement reads only the decimal one
        // back.
        const quint64 partitionStart = pPartition->GetStartLBA();
        writer.Markup(u"\t\t\t\t<")
            .Text(kPartitionElement)
            .Markup(u" ")
            .IdAttribute(kPositionName, position)
            .IdAttribute(kDriveName, pPartition->GetDriveID())
            .UnsignedAttribute(kStartName, partitionStart)
            .HexAttribute(kStartHexName, partitionStart)
            .Markup(u"/>\n");
    }
    writer.Markup(u"\t\t\t</OxPartialVolume>\n\n");
    return rStream;
}

// Passes on only a real change: true climbs to the logical volume and false descends to the
// partitions. A chain therefore stops at the first object that already had the value.
bool OxPartialVolume::SetModified(bool bFlag)
{
    if (!OxObject::SetModified(bFlag))
        return false;
    if (bFlag) {
        if (pLogicalVolume)
            pLogicalVolume->SetModified(true);
    } else {
        for (OxPhysPartition* pPartition : PP)
            if (pPartition)
                pPartition->SetModified(false);
    }
    return true;
}

// Returns true whatever the table read, so the parse continues.
bool OxPartialVolume::ReadAttributes(const QXmlAttributes& rAttributes)
{
    AttributeTable::Read<AttributeEntries::Entries>(*this, rAttributes);
    return true;
}

OxPartialVolume::AttributeTable OxPartialVolume::Attributes()
{
    return AttributeTable(AttributeEntries::Entries);
}

bool OxPartialVolume::StartSubElement(const QString& rQName, const QXmlAttributes& rAttributes)
{
    // Any other child element is accepted and ignored.
    if (rQName != kPartitionElement)
        return true;

    // Partition starts are whole units, so this value stands for "absent".
    const quint64 absentStart = Q_UINT64_C(4294967295);
    int driveId = -1;
    quint64 start = absentStart;
    int position = -1;
    for (int i = 0; i < rAttributes.count(); ++i) {
        const QString name = rAttributes.qName(i);
        const QString value = rAttributes.value(i);
        if (name == kDriveName)
            driveId = ReadId(value);
        else if (name == kStartName)
            start = ReadULongLong(value);
        else if (name == kPositionName)
            position = ReadId(value);
    }
    // A PP element that lacks the drive or the start links nothing. A missing position stays -1,
    // and SetPartition then appends, so with slots 0 and 1 filled the partition lands in slot 2.
    if (driveId == -1 || start == absentStart)
        return true;
    OxBox* pBox = GetBox();
    if (!pBox)
        return true;
    // The texts are reported only once the drive id and start were found and a box exists.
    for (int i = 0; i < rAttributes.count(); ++i) {
        const QString name = rAttributes.qName(i);
        if (name == kDriveName || name == kPositionName)
            pBox->NoteIdText(QStringLiteral("PP ") + name, rAttributes.value(i));
        else if (name == kStartName)
            pBox->NoteSectorText(QStringLiteral("PP ") + name, rAttributes.value(i));
    }
    OxPhysDrive* pDrive = pBox->GetDrive(driveId);
    if (!pDrive)
        return true;
    // A hot-spare area never sits in a partial volume, so it is passed
    // over (its start would be worked out from every volume it protects).
    for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
        OxPhysPartition* pPartition = pDrive->GetPartitionAt(i);
        if (pPartition->GetType() == OxHotSparePartitionType)
            continue;
        // Only the first ordinary partition at that start is considered. If another partial volume
        // already holds it, the partition stays there and this PP is dropped.
        if (pPartition->GetStartLBA() == start) {
            if (!pPartition->GetPartialVolume())
                SetPartition(pPartition, position);
            break;
        }
    }
    return true;
}

OxBox* OxPartialVolume::GetBox() const
{
    return pLogicalVolume ? pLogicalVolume->GetBox() : nullptr;
}

// Within a logical volume the id changes only through the volume's child list, and the lambda
// stores it only when ChangeKey accepts the new key.
bool OxPartialVolume::SetID(int iId)
{
    if (!pLogicalVolume) {
        id = iId;
        return true;
    }
    return pLogicalVolume->PartialVolumes.ChangeKey(this, iId, [this, iId] { id = iId; }, true);
}

QString OxPartialVolume::GetModeName() const
{
    switch (mode) {
    case ModeBypass:
        return QStringLiteral("Bypass");
    case ModeRAID0:
        return QStringLiteral("RAID0/Fast/Striping");
    case ModeRAID1:
        return QStringLiteral("RAID1/Safe/Mirror");
    case ModeConcat:
        return QStringLiteral("Normal/Big/Concat");
    case ModeRAID10:
        return QStringLiteral("RAID10/SafeAndFast/MirrorPlusStriping");
    default:
        return QStringLiteral("Unknown");
    }
}

// Counts filled slots, not the highest one: slots 0 and 3 filled give 2.
quint32 OxPartialVolume::GetNumPartitions() const
{
    quint32 count = 0;
    for (const OxPhysPartition* pPartition : PP)
        if (pPartition)
            ++count;
    return count;
}

OxPhysPartition* OxPartialVolume::GetPartition(quint32 uiPosition) const
{
    return uiPosition < static_cast<quint32>(NumPositions) ? PP[uiPosition] : nullptr;
}

bool OxPartialVolume::SetPartition(OxPhysPartition* pPartition, int iPosition)
{
    // Position -1 means the next count: with one partition held, it becomes slot 1.
    if (iPosition == -1)
        iPosition = static_cast<int>(GetNumPartitions());
    if (iPosition < 0 || iPosition >= NumPositions)
        return false;
    // A hot-spare area belongs to its drive alone; inside a partial volume
    // its size would be computed from itself.
    if (pPartition && pPartition->GetType() == OxHotSparePartitionType)
        return false;

    // The previous occupant is only unlinked, not deleted; it stays on its drive.
    if (OxPhysPartition* pPrevious = PP[iPosition]) {
        if (pPrevious->pPartialVolume == this)
            pPrevious->pPartialVolume = nullptr;
        PP[iPosition] = nullptr;
    }
    if (pPartition) {
        // A partition held elsewhere is first removed there, including from another slot of this
        // unit, so it never sits in two places.
        if (pPartition->pPartialVolume)
            pPartition->pPartialVolume->RemovePartition(pPartition);
        PP[iPosition] = pPartition;
        pPartition->pPartialVolume = this;
        // Linking alone does not set the flag; it rises only when the partition was already
        // modified.
        if (pPartition->IsModified())
            SetModified(true);
    }
    return true;
}

// Clears every slot that holds the partition, then marks the unit modified; the partition is
// neither deleted nor taken off its drive.
void OxPartialVolume::RemovePartition(OxPhysPartition* pPartition)
{
    if (!pPartition)
        return;
    for (OxPhysPartition*& pHeld : PP)
        if (pHeld == pPartition)
            pHeld = nullptr;
    if (pPartition->pPartialVolume == this)
        pPartition->pPartialVolume = nullptr;
    SetModified(true);
}

// Hands the partition back unlinked but still on its drive; an empty or out-of-range slot gives
// null and changes nothing.
OxPhysPartition* OxPartialVolume::RemovePartitionAt(quint32 uiPosition)
{
    OxPhysPartition* pPartition = GetPartition(uiPosition);
    if (!pPartition)
        return nullptr;
    PP[uiPosition] = nullptr;
    if (pPartition->pPartialVolume == this)
        pPartition->pPartialVolume = nullptr;
    SetModified(true);
    return pPartition;
}

void OxPartialVolume::ReplacePartition(OxPhysPartition* pOld, OxPhysPartition* pReplacement)
{
    // A null or identical old partition and a hot-spare replacement leave everything as it was.
    if (!pOld || pOld == pReplacement)
        return;
    if (pReplacement && pReplacement->GetType() == OxHotSparePartitionType)
        return;
    int position = -1;
    // Checks that pOld is held before anything changes, so a refused replace never moves the
    // replacement out of its current unit.
    for (int i = 0; i < NumPositions; ++i)
        if (PP[i] == pOld)
            position = i;
    if (position < 0)
        return;
    // A replacement still held elsewhere leaves that place first, so that no
    // partial volume keeps a partition that links to another one.
    if (pReplacement && pReplacement->pPartialVolume)
        pReplacement->pPartialVolume->RemovePartition(pReplacement);
    // Only the first slot that holds pOld is changed; the old partition is unlinked but not
    // deleted.
    for (OxPhysPartition*& pHeld : PP) {
        if (pHeld != pOld)
            continue;
        pHeld = pReplacement;
        if (pOld->pPartialVolume == this)
            pOld->pPartialVolume = nullptr;
        if (pReplacement)
            pReplacement->pPartialVolume = this;
        SetModified(true);
        return;
    }
}

// Looks up ids 0 to count-1 and returns the unit met just before this one. The first unit gets
// null, as does a unit that is never met.
OxPartialVolume* OxPartialVolume::GetPreviousPartialVolume() const
{
    if (!pLogicalVolume)
        return nullptr;
    OxPartialVolume* pPrevious = nullptr;
    const int count = static_cast<int>(pLogicalVolume->GetNumPartialVolumes());
    for (int i = 0; i < count; ++i) {
        OxPartialVolume* pPV = pLogicalVolume->GetPartialVolume(i);
        if (!pPV)
            continue;
        if (pPV == this)
            return pPrevious;
        pPrevious = pPV;
    }
    return nullptr;
}

// Example: two 1000-sector partitions give 2000 in RAID0 or concat and 1000 in RAID1; the shift
// rounds an odd sum down.
quint64 OxPartialVolume::GetCapacity() const
{
    quint64 sum = 0;
    for (const OxPhysPartition* pPartition : PP)
        if (pPartition)
            sum += pPartition->GetSize();
    if (mode == ModeRAID1 || mode == ModeRAID10)
        sum >>= 1;
    return sum;
}

// Recurses through every earlier unit, so the cost grows with the unit's place.
quint64 OxPartialVolume::GetStartLBA() const
{
    if (GetNumPartitions() == 0)
        return 0;
    const OxPartialVolume* pPrevious = GetPreviousPartialVolume();
    if (!pPrevious)
        return 0;
    // An empty previous unit ends at 0, so the next one starts at one layout unit.
    return pPrevious->GetEndLBA() + OX_LAYOUT_UNIT;
}

// The end is the start of the last layout unit: start 0 with capacity 2000 gives 2000 minus one
// unit.
quint64 OxPartialVolume::GetEndLBA() const
{
    const quint32 count = GetNumPartitions();
    if (count == 0)
        return 0;
    if (count == 1) {
        const OxPhysPartition* pFirst = PP[0];
        if (!pFirst)
            return 0;
        // A zero-sized lone partition ends where it starts.
        if (pFirst->GetSize() == 0)
            return GetStartLBA();
        return GetStartLBA() + pFirst->GetSize() - OX_LAYOUT_UNIT;
    }
    // With several partitions the span is the capacity, so a mirror covers half the sectors its
    // partitions hold.
    return GetStartLBA() + GetCapacity() - OX_LAYOUT_UNIT;
}

// The clone carries the flag, id and mode, but no partitions and no logical volume.
OxPartialVolume* OxPartialVolume::Clone() const
{
    return OxModelFactory::GetFactory()->CopyPartialVolume(this);
}
