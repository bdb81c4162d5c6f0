/*
 * Implements the physical drive, which owns its partitions in a list ordered by start sector,
 * holds at most one hot-spare area, and links each partition back through its pDrive field. Adding
 * a partition takes it off any other drive and inserts it by start. Growing the hot-spare area
 * re-sorts the list, because the area's start moves. The free-space search walks the ordinary
 * partitions in list order and may give up the hot-spare area to make room. The modified flag
 * climbs to the box and descends to the partitions.
 */
#include "OxPhysDrive.h"

#include "OxAssert.h"
#include "OxBox.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxModelFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysPartition.h"
#include "OxUnits.h"
#include "OxXmlWriter.h"

#include <QSet>

#include <algorithm>

namespace {

double CapacityGB(const OxPhysDrive& rDrive)
{
    return SectorsToGB(rDrive.GetCapacity());
}

double ActualCapacityGB(const OxPhysDrive& rDrive)
{
    return SectorsToGB(rDrive.GetActualCapacity());
}

} // namespace

OxPhysDrive::OxPhysDrive() = default;

// The id is not among the copied fields; the box, the partitions and the walk cursor are not
// copied either.
OxPhysDrive::OxPhysDrive(const OxPhysDrive& rOther)
    : OxObject(rOther),
      SerialNumber(rOther.SerialNumber),
      ExpectedSerialNumber(rOther.ExpectedSerialNumber),
      ModelName(rOther.ModelName),
      PluggedIn(rOther.PluggedIn),
      ReadyForAction(rOther.ReadyForAction),
      Capacity(rOther.Capacity),
      ActualCapacity(rOther.ActualCapacity)
{
}

OxPhysDrive::~OxPhysDrive()
{
    // Each partition loses its drive link first, so that its destructor
    // only takes it out of its partial volume.
    while (!Partitions.isEmpty()) {
        // Taking each partition off the list before deleting it leaves no pointer to a deleted
        // partition in the list.
        OxPhysPartition* pPartition = Partitions.takeFirst();
        pPartition->pDrive = nullptr;
        delete pPartition;
    }
    // The drive leaves the box only after its partitions are gone.
    if (pBox)
        pBox->RemoveDrive(this);
}

int OxPhysDrive::GetType() const
{
    return OxPhysDriveType;
}

QString OxPhysDrive::GetClassName() const
{
    return QStringLiteral("OxPhysDrive");
}

// The raw text is reported only when the drive sits in a box; SetID then applies the box's rule on
// taken ids.
void OxPhysDrive::ReadID(const QString& rText)
{
    if (pBox)
        pBox->NoteIdText(QStringLiteral("OxPhysDrive id"), rText);
    SetID(OxXmlValue::ReadId(rText));
}

struct OxPhysDrive::AttributeEntries
{
    using T = OxAttributeTable<OxPhysDrive>;
    using K = OxAttributeKind;
    static constexpr std::array Entries{
        // A taken id is refused.
        T::Access<K::Id, &OxPhysDrive::id, &OxPhysDrive::ReadID, &OxXmlValue::Verbatim>(u"id"),
        T::Member<K::CodeList, &OxPhysDrive::SerialNumber>(u"SerialNumber"),
        T::Member<K::CodeList, &OxPhysDrive::ExpectedSerialNumber>(u"ExpectedSerialNumber"),
        T::Member<K::CodeList, &OxPhysDrive::ModelName>(u"ModelName"),
        T::Member<K::Flag, &OxPhysDrive::PluggedIn>(u"PluggedIn"),
        T::Member<K::Flag, &OxPhysDrive::ReadyForAction>(u"ReadyForAction"),
        T::Member<K::ULongLong, &OxPhysDrive::Capacity>(u"Capacity"),
        T::Member<K::ULongLong, &OxPhysDrive::ActualCapacity>(u"ActualCapacity"),
        // For people reading the text: they follow from the sector counts.
        T::Written<K::GB, &CapacityGB>(u"Capacity_GB"),
        T::Written<K::GB, &ActualCapacityGB>(u"ActualCapacity_GB"),
        // Stored as it is: nothing is passed up or down.
        T::Member<K::Flag, &OxPhysDrive::Modified>(u"Modified"),
    };
};

QTextStream& OxPhysDrive::WriteXML(QTextStream& rStream)
{
    {
        OxXmlWriter writer(rStream);
        writer.Markup(u"\t\t<OxPhysDrive");
        AttributeTable::Write<AttributeEntries::Entries>(writer, *this);
        writer.Markup(u">\n\n");
    }
    for (OxPhysPartition* pPartition : Partitions)
        pPartition->WriteXML(rStream);
    rStream << "\t\t</OxPhysDrive>\n\n";
    return rStream;
}

bool OxPhysDrive::SetModified(bool bFlag)
{
    if (!OxObject::SetModified(bFlag))
        return false;
    if (bFlag) {
        if (pBox)
            pBox->SetModified(true);
    } else {
        // Iterates over a copy, so a partition that changes the drive's list while its flag is
        // cleared cannot disturb the loop.
        const QList<OxPhysPartition*> partitions = Partitions;
        for (OxPhysPartition* pPartition : partitions)
            pPartition->SetModified(false);
    }
    return true;
}

bool OxPhysDrive::ReadAttributes(const QXmlAttributes& rAttributes)
{
    AttributeTable::Read<AttributeEntries::Entries>(*this, rAttributes);
    return true;
}

OxPhysDrive::AttributeTable OxPhysDrive::Attributes()
{
    return AttributeTable(AttributeEntries::Entries);
}

// Each cloned partition goes through AddPartition, which links it to the clone and keeps the start
// order.
OxPhysDrive* OxPhysDrive::Clone() const
{
    OxPhysDrive* pClone = OxModelFactory::GetFactory()->CopyPhysDrive(this);
    for (const OxPhysPartition* pPartition : Partitions)
        pClone->AddPartition(pPartition->Clone());
    return pClone;
}

// Setting the current id again succeeds without asking the box.
bool OxPhysDrive::SetID(int iId)
{
    if (iId == id)
        return true;
    if (!pBox) {
        id = iId;
        return true;
    }
    return pBox->Drives.ChangeKey(this, iId, [this, iId] { id = iId; }, false);
}

quint32 OxPhysDrive::GetNumPartitions() const
{
    return static_cast<quint32>(Partitions.size());
}

OxPhysPartition* OxPhysDrive::GetPartitionAt(quint32 uiIndex) const
{
    return uiIndex < static_cast<quint32>(Partitions.size()) ? Partitions.at(uiIndex) : nullptr;
}

// Returns the first match in start order, a hot-spare area included.
OxPhysPartition* OxPhysDrive::FindPartition(quint64 uiStartLBA) const
{
    for (OxPhysPartition* pPartition : Partitions)
        if (pPartition->GetStartLBA() == uiStartLBA)
            return pPartition;
    return nullptr;
}

int OxPhysDrive::GetPartitionIndex(const OxPhysPartition* pPartition) const
{
    if (!pPartition)
        return -1;
    for (int i = 0; i < Partitions.size(); ++i)
        if (Partitions.at(i) == pPartition)
            return i;
    return -1;
}

// The cursor is a single member, so two walks over the same drive cannot run at once.
OxPhysPartition* OxPhysDrive::GetFirstPartition()
{
    iCurrentPartition = 0;
    return GetPartitionAt(0);
}

OxPhysPartition* OxPhysDrive::GetNextPartition()
{
    // With two partitions the walk gives index 0, then 1, then null; once past the end, further
    // calls keep returning null.
    if (iCurrentPartition < 0 || iCurrentPartition >= Partitions.size())
        return nullptr;
    ++iCurrentPartition;
    return GetPartitionAt(static_cast<quint32>(iCurrentPartition));
}

// Null and a second hot-spare area are refused, and so is a new ordinary partition once the limit
// is reached. A refused partition stays on its old drive.
bool OxPhysDrive::AddPartition(OxPhysPartition* pPartition)
{
    if (!pPartition)
        return false;
    // One area serves every volume that names the drive as its spare: a
    // second one would protect volumes that the first one's removal leaves
    // behind.
    OxHotSparePartition* pHotSpare = GetHotSparePartition(false);
    const bool bHotSpare = pPartition->GetType() == OxHotSparePartitionType;
    if (bHotSpare && pHotSpare && pHotSpare != pPartition)
        return false;
    // A partition already on this drive does not count as new, so re-adding it at the limit is
    // allowed and only re-sorts it.
    if (!bHotSpare && pPartition->pDrive != this) {
        const qsizetype ordinary = Partitions.size() - (pHotSpare ? 1 : 0);
        if (ordinary >= qsizetype(MaxNumPartitions))
            return false;
    }
    // This also covers a partition already on this drive; it is taken out and reinserted at its
    // current start.
    if (pPartition->pDrive)
        pPartition->pDrive->RemovePartition(pPartition);
    // The drive link is set first so that a hot-spare area is compared at
    // its place at this drive's end.
    pPartition->pDrive = this;
    const quint64 start = pPartition->GetStartLBA();
    int index = 0;
    // Inserts after every equal start: with starts 0, 100, 100 and 500, a new 100 goes at index 3,
    // so equal starts keep their arrival order.
    while (index < Partitions.size() && Partitions.at(index)->GetStartLBA() <= start)
        ++index;
    Partitions.insert(index, pPartition);
    if (pPartition->IsModified())
        SetModified(true);
    return true;
}

// Refuses a partition of another drive. The partition is not deleted, keeps its partial volume,
// and the drive is not marked modified.
OxPhysPartition* OxPhysDrive::RemovePartition(OxPhysPartition* pPartition)
{
    if (!pPartition || Partitions.isEmpty() || pPartition->pDrive != this)
        return nullptr;
    Partitions.removeOne(pPartition);
    pPartition->pDrive = nullptr;
    return pPartition;
}

// The sort is stable, so partitions with equal starts keep their order.
void OxPhysDrive::SortPartitions()
{
    std::stable_sort(Partitions.begin(), Partitions.end(),
                     [](const OxPhysPartition* a, const OxPhysPartition* b) {
                         return a->GetStartLBA() < b->GetStartLBA();
                     });
}

// Counts distinct logical volumes, so three partitions of one volume count once.
quint32 OxPhysDrive::GetNumVolumes() const
{
    QSet<const OxLogicalVolume*> volumes;
    for (const OxPhysPartition* pPartition : Partitions)
        if (const OxLogicalVolume* pVolume = pPartition->GetLogicalVolume())
            volumes.insert(pVolume);
    return static_cast<quint32>(volumes.size());
}

// Adds the raw sizes of that volume's partitions on this drive; mirrored modes are not halved
// here.
quint64 OxPhysDrive::GetVolumeSize(const OxLogicalVolume* pVolume) const
{
    quint64 size = 0;
    if (!pVolume)
        return 0;
    for (const OxPhysPartition* pPartition : Partitions)
        if (pPartition->GetLogicalVolume() == pVolume)
            size += pPartition->GetSize();
    return size;
}

// The hot-spare area counts as used. Usage beyond the capacity gives 0 instead of wrapping:
// capacity 1000 with 1200 used gives 0.
quint64 OxPhysDrive::GetFreeCapacity(bool bActual) const
{
    quint64 used = 0;
    for (const OxPhysPartition* pPartition : Partitions)
        used += pPartition->GetSize();
    const quint64 capacity = bActual ? ActualCapacity : Capacity;
    return used > capacity ? 0 : capacity - used;
}

// Takes the highest end among ordinary partitions, not the end of the last list entry: capacity
// 1000 with the highest end at 800 leaves 200.
quint64 OxPhysDrive::GetCapacityAfterLastPartition() const
{
    bool found = false;
    quint64 highestEnd = 0;
    for (const OxPhysPartition* pPartition : Partitions) {
        if (pPartition->GetType() == OxHotSparePartitionType)
            continue;
        if (!found || pPartition->GetEndLBA() > highestEnd)
            highestEnd = pPartition->GetEndLBA();
        found = true;
    }
    if (!found)
        return Capacity;
    // A partition reaching beyond the capacity leaves nothing after it.
    return highestEnd > Capacity ? 0 : Capacity - highestEnd;
}

// Gives the first gap, in start order, that fits the size; when none fits, it tries the space
// after the last partition. Example: with one partition ending at E, the candidate is E plus one
// layout unit, and it fits when the limit minus that candidate is at least the size.
bool OxPhysDrive::FindFreeSpace(quint64 uiSize, quint64& rStart, bool bMayTakeHotSpare,
                                bool bUseActualCapacity)
{
    quint64 candidate = 0;
    OxHotSparePartition* pHotSpare = nullptr;
    for (OxPhysPartition* pPartition : Partitions) {
        if (pPartition->GetType() == OxHotSparePartitionType) {
            // The area is counted as a hot spare only when its size fits within the nominal
            // capacity.
            if (GetHotSpareSize() <= Capacity)
                pHotSpare = static_cast<OxHotSparePartition*>(pPartition);
            continue;
        }
        const quint64 start = pPartition->GetStartLBA();
        // The start >= candidate guard keeps an overlapping partition from producing a wrapped,
        // huge gap.
        if (start >= candidate && start - candidate >= uiSize) {
            rStart = candidate;
            return true;
        }
        // Never step back: a partition inside an earlier one must not
        // open a gap that lies in used space.
        candidate = std::max(candidate, pPartition->GetEndLBA() + OX_LAYOUT_UNIT);
    }

    // When a hot-spare area is counted, the limit is its start, whichever capacity was asked for.
    quint64 limit = bUseActualCapacity ? ActualCapacity : Capacity;
    if (pHotSpare)
        limit = pHotSpare->GetStartLBA();
    if (candidate > limit)
        return false;
    if (limit - candidate >= uiSize) {
        rStart = candidate;
        return true;
    }
    // The area may be given up only when the request fits before the nominal capacity. The area
    // and its list of protected volumes are then deleted.
    if (bMayTakeHotSpare && pHotSpare && Capacity >= candidate && Capacity - candidate >= uiSize) {
        rStart = candidate;
        RemovePartition(pHotSpare);
        delete pHotSpare;
        return true;
    }
    return false;
}

// Returns the first hot-spare area in the list. Otherwise it may create one through the factory,
// which adds the new area to this drive.
OxHotSparePartition* OxPhysDrive::GetHotSparePartition(bool bCreate)
{
    for (OxPhysPartition* pPartition : Partitions)
        if (pPartition->GetType() == OxHotSparePartitionType)
            return static_cast<OxHotSparePartition*>(pPartition);
    if (!bCreate)
        return nullptr;
    return OxModelFactory::GetFactory()->CreateHotSparePartition(this);
}

// Zero when the drive has no hot-spare area.
quint64 OxPhysDrive::GetHotSpareSize() const
{
    for (const OxPhysPartition* pPartition : Partitions)
        if (pPartition->GetType() == OxHotSparePartitionType)
            return pPartition->GetSize();
    return 0;
}

bool OxPhysDrive::AddVolumeToHotSpare(OxLogicalVolume* pVolume)
{
    if (!pVolume)
        return false;
    // Creates the area on demand; the assertion expects creation to always yield one.
    OxHotSparePartition* pHotSpare = GetHotSparePartition(true);
    OX_ASSERT(pHotSpare != 0);
    pHotSpare->AddVolume(pVolume);
    // The area grew, so its start moved toward the drive start.
    SortPartitions();
    // The drive is marked only when the area reports that the volume changed it.
    if (pHotSpare->IsModified())
        SetModified(true);
    return true;
}

void OxPhysDrive::RemoveVolumeFromHotSpare(OxLogicalVolume* pVolume)
{
    if (!pVolume)
        return;
    // The area that really holds the volume: it must never keep a volume
    // that is about to be deleted.
    OxHotSparePartition* pHotSpare = FindHotSpareOf(pVolume);
    if (!pHotSpare)
        return;
    pHotSpare->RemoveVolume(pVolume);
    // When its last volume leaves, the area is taken off the drive and deleted.
    if (pHotSpare->GetNumVolumes() == 0) {
        RemovePartition(pHotSpare);
        delete pHotSpare;
    }
    SetModified(true);
}

// Searches every hot-spare area, not just the first one that GetHotSparePartition returns.
OxHotSparePartition* OxPhysDrive::FindHotSpareOf(const OxLogicalVolume* pVolume) const
{
    for (OxPhysPartition* pPartition : Partitions) {
        if (pPartition->GetType() != OxHotSparePartitionType)
            continue;
        auto* pHotSpare = static_cast<OxHotSparePartition*>(pPartition);
        if (pHotSpare->HasVolume(pVolume))
            return pHotSpare;
    }
    return nullptr;
}

// Only the first rebuilding partition is looked at; with none, the drive reports 100.0.
double OxPhysDrive::GetRebuildProgress() const
{
    if (const OxPhysPartition* pPartition = GetRebuildingPartition())
        return pPartition->GetRebuildProgress();
    return 100.0;
}

OxPhysPartition* OxPhysDrive::GetRebuildingPartition() const
{
    for (OxPhysPartition* pPartition : Partitions)
        if (pPartition->GetStatus() == OxPhysPartition::Rebuilding)
            return pPartition;
    return nullptr;
}
