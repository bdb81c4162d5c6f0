/*
 * Implements the storage box, which owns its drives and logical volumes through two child lists
 * keyed by id and capped at MAX_NUM_DRIVES and MaxNumVolumes. Removing a child always unlinks it
 * first (hot-spare links, partitions on the box's drives), then takes it off the list, then marks
 * the box modified. Clone builds a second box from copies and then re-points the copied partial
 * volumes and hot-spare links at the copy's own drives and partitions. HowChanged packs status,
 * configuration and per-slot plug events into one mask.
 */
#include "OxBox.h"

#include "OxAssert.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxModelFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"
#include "OxXmlWriter.h"

#include <algorithm>

namespace {
// With five slots, SlotBits is 0x1F, so unplug events take bits 2 to 6 (mask 0x7C) and insert
// events bits 7 to 11 (mask 0xF80); a drive inserted into slot 3 sets bit 10, 0x400.
const quint32 StatusChangedBit = 1u << 0;
const quint32 ConfigChangedBit = 1u << 1;
const int FirstUnpluggedBit = 2;
const int FirstInsertedBit = 7;
const quint32 SlotBits = (1u << MAX_NUM_DRIVES) - 1;

// Position of the partition among the drive's ordinary partitions. The
// hot-spare area is left out: its place depends on the volumes it
// protects, which a copy of the drive does not have yet.
int OrdinaryIndex(const OxPhysDrive* pDrive, const OxPhysPartition* pPartition)
{
    // Counts only non-hot-spare partitions, so a drive [A, spare, B] gives B index 1. The result
    // is -1 when the partition is not found or is the hot-spare partition itself.
    int index = 0;
    for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
        const OxPhysPartition* p = pDrive->GetPartitionAt(i);
        if (p->GetType() == OxHotSparePartitionType)
            continue;
        if (p == pPartition)
            return index;
        ++index;
    }
    return -1;
}

// Inverse of OrdinaryIndex on another drive; an index of -1 or past the last ordinary partition
// yields null, so an unmatched partition is simply left unlinked.
OxPhysPartition* OrdinaryAt(const OxPhysDrive* pDrive, int iIndex)
{
    int index = 0;
    for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
        OxPhysPartition* p = pDrive->GetPartitionAt(i);
        if (p->GetType() == OxHotSparePartitionType)
            continue;
        if (index == iIndex)
            return p;
        ++index;
    }
    return nullptr;
}
} // namespace

// Both child lists link a child back through its pBox field and key it by its id.
OxBox::OxBox()
    : MicrocodeVersion0(QStringLiteral("Unknown")),
      MicrocodeVersion1(QStringLiteral("Unknown")),
      Drives(this, &OxPhysDrive::pBox, &OxPhysDrive::GetID, MAX_NUM_DRIVES),
      Volumes(this, &OxLogicalVolume::pBox, &OxLogicalVolume::GetID, MaxNumVolumes)
{
}

// The child lists are built fresh and bound to the new box, so nothing links the copy to the
// source's drives or volumes.
OxBox::OxBox(const OxBox& rOther)
    : OxObject(rOther),
      id(rOther.id),
      SerialNumber(rOther.SerialNumber),
      HowChanged(rOther.HowChanged),
      cCommandID(rOther.cCommandID),
      MicrocodeVersion0(rOther.MicrocodeVersion0),
      MicrocodeVersion1(rOther.MicrocodeVersion1),
      ICRevisionNum(rOther.ICRevisionNum),
      Temperature(rOther.Temperature),
      SystemFanSpeedOK(rOther.SystemFanSpeedOK),
      PowerSupplyFanSpeedOK(rOther.PowerSupplyFanSpeedOK),
      Drives(this, &OxPhysDrive::pBox, &OxPhysDrive::GetID, MAX_NUM_DRIVES),
      Volumes(this, &OxLogicalVolume::pBox, &OxLogicalVolume::GetID, MaxNumVolumes)
{
}

OxBox::~OxBox()
{
    // The box leaves its system before its children are deleted.
    if (pSystem)
        pSystem->RemoveBox(this);
    // Drives go first: their partitions leave the partial volumes, which
    // are deleted with the volumes afterwards.
    DeleteAllDrives();
    DeleteAllVolumes();
}

int OxBox::GetType() const
{
    return OxBoxType;
}

QString OxBox::GetClassName() const
{
    return QStringLiteral("OxBox");
}

QList<OxPhysDrive*> OxBox::DrivesById() const
{
    // Sorts a copy, so the list order used by GetDriveAt and the volume order stay as they were.
    QList<OxPhysDrive*> sorted = Drives.Children();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const OxPhysDrive* a, const OxPhysDrive* b) {
                         return a->GetID() < b->GetID();
                     });
    return sorted;
}

void OxBox::NoteIdText(const QString& rPlace, const QString& rText)
{
    // Only the first unreadable place is kept; later ones do not overwrite it.
    if (UnreadableId.isEmpty() && !OxXmlValue::IsUIntText(rText))
        UnreadableId = rPlace;
}

void OxBox::NoteSectorText(const QString& rPlace, const QString& rText)
{
    if (UnreadableSector.isEmpty() && !OxXmlValue::IsULongLongText(rText))
        UnreadableSector = rPlace;
}

struct OxBox::AttributeEntries
{
    using T = OxAttributeTable<OxBox>;
    using K = OxAttributeKind;
    // ReadAttributes and WriteXML both take their attributes from this one table.
    static constexpr std::array Entries{
        // A taken id is refused.
        T::Access<K::Id, &OxBox::id, &OxBox::SetID>(u"id"),
        T::Member<K::CodeList, &OxBox::SerialNumber>(u"SerialNumber"),
        T::Member<K::UInt, &OxBox::HowChanged>(u"HowChanged"),
        // For the reader's information only.
        T::Written<K::UInt, &OxBox::cCommandID>(u"cCommandID"),
        T::Member<K::CodeList, &OxBox::MicrocodeVersion0>(u"MicrocodeVersion0"),
        T::Member<K::CodeList, &OxBox::MicrocodeVersion1>(u"MicrocodeVersion1"),
        T::Member<K::CodeList, &OxBox::ICRevisionNum>(u"ICRevisionNum"),
        T::Member<K::Int, &OxBox::Temperature>(u"Temperature"),
        T::Member<K::Flag, &OxBox::SystemFanSpeedOK>(u"SystemFanSpeedOK"),
        T::Member<K::Flag, &OxBox::PowerSupplyFanSpeedOK>(u"PowerSupplyFanSpeedOK"),
        // Stored as it is: nothing is passed up or down.
        T::Member<K::Flag, &OxBox::Modified>(u"Modified"),
    };
};

QTextStream& OxBox::WriteXML(QTextStream& rStream)
{
    {
        // The writer exists only for the start tag; its scope closes before the children write to
        // rStream themselves.
        OxXmlWriter writer(rStream);
        writer.Markup(u"\t<OxBox");
        AttributeTable::Write<AttributeEntries::Entries>(writer, *this);
        writer.Markup(u">\n");
    }
    // Drives are written in id order, volumes in list order.
    const QList<OxPhysDrive*> drives = DrivesById();
    for (OxPhysDrive* pDrive : drives)
        pDrive->WriteXML(rStream);
    for (OxLogicalVolume* pVolume : Volumes.Children())
        pVolume->WriteXML(rStream);
    rStream << "\t</OxBox>\n";
    return rStream;
}

bool OxBox::SetModified(bool bFlag)
{
    // When the base class refuses the change, nothing is passed on and false is returned.
    if (!OxObject::SetModified(bFlag))
        return false;
    // Setting the flag travels up to the system; clearing it travels down to every volume and
    // drive, never the other way.
    if (bFlag) {
        if (pSystem)
            pSystem->SetModified(true);
    } else {
        for (OxLogicalVolume* pVolume : Volumes.Children())
            pVolume->SetModified(false);
        const QList<OxPhysDrive*> drives = DrivesById();
        for (OxPhysDrive* pDrive : drives)
            pDrive->SetModified(false);
    }
    return true;
}

bool OxBox::ReadAttributes(const QXmlAttributes& rAttributes)
{
    // Always reports success, whatever the table read.
    AttributeTable::Read<AttributeEntries::Entries>(*this, rAttributes);
    return true;
}

OxBox::AttributeTable OxBox::Attributes()
{
    return AttributeTable(AttributeEntries::Entries);
}

OxBox* OxBox::Clone() const
{
    // The factory copy carries the values only; children are added below.
    OxBox* pClone = OxModelFactory::GetFactory()->CopyBox(this);

    const QList<OxPhysDrive*> drives = DrivesById();
    for (OxPhysDrive* pDrive : drives) {
        OxPhysDrive* pClonedDrive = pDrive->Clone();
        // The clone keeps the source's id, so GetDrive on the clone with a source drive's id finds
        // its copy when links are rebuilt below.
        pClonedDrive->id = pDrive->GetID();
        OX_ASSERT(pClonedDrive->GetBox() == 0);
        pClone->AddDrive(pClonedDrive);
        OX_ASSERT(pClonedDrive->GetBox() == pClone);
    }

    for (OxLogicalVolume* pVolume : Volumes.Children()) {
        OxLogicalVolume* pVolumeClone = pVolume->Clone();
        // A volume the clone refuses (taken id, full list) is deleted here and gets no
        // counterpart.
        if (!pClone->AddVolume(pVolumeClone))
            delete pVolumeClone;
    }

    // The clone's volumes were added in the source's list order, so the
    // volumes and their partial volumes pair up by list position.
    const quint32 numVolumes = std::min(Volumes.Count(), pClone->Volumes.Count());
    for (quint32 i = 0; i < numVolumes; ++i) {
        const OxLogicalVolume* pSourceVolume = Volumes.At(i);
        OxLogicalVolume* pCloneVolume = pClone->Volumes.At(i);
        const quint32 numPartials = std::min(pSourceVolume->GetNumPartialVolumes(),
                                             pCloneVolume->GetNumPartialVolumes());
        for (quint32 j = 0; j < numPartials; ++j) {
            const OxPartialVolume* pSourcePV = pSourceVolume->GetPartialVolumeAt(j);
            OxPartialVolume* pClonePV = pCloneVolume->GetPartialVolumeAt(j);
            // Each partition position is matched through its drive id and ordinary index; a
            // position whose source has no partition, no drive, or whose drive has no copy stays
            // empty on the clone.
            for (int k = 0; k < OxPartialVolume::NumPositions; ++k) {
                const OxPhysPartition* pSourcePartition = pSourcePV->GetPartition(k);
                if (!pSourcePartition || !pSourcePartition->GetDrive())
                    continue;
                const OxPhysDrive* pSourceDrive = pSourcePartition->GetDrive();
                const OxPhysDrive* pCloneDrive = pClone->GetDrive(pSourceDrive->GetID());
                if (!pCloneDrive)
                    continue;
                OxPhysPartition* pClonePartition =
                    OrdinaryAt(pCloneDrive, OrdinaryIndex(pSourceDrive, pSourcePartition));
                if (pClonePartition)
                    pClonePV->SetPartition(pClonePartition, k);
            }
        }
    }
    // Hot-spare drives are linked after all partitions are in place, matched by drive id.
    for (quint32 i = 0; i < numVolumes; ++i) {
        const OxPhysDrive* pSourceHotSpare = Volumes.At(i)->GetHotSpareDrive();
        if (!pSourceHotSpare)
            continue;
        OxPhysDrive* pCloneHotSpare = pClone->GetDrive(pSourceHotSpare->GetID());
        if (pCloneHotSpare)
            pClone->Volumes.At(i)->SetHotSpareDrive(pCloneHotSpare);
    }
    pClone->cCommandID = cCommandID;
    return pClone;
}

void OxBox::UnlinkDrive(OxPhysDrive* pDrive)
{
    // A null drive is ignored.
    if (!pDrive)
        return;
    for (OxLogicalVolume* pVolume : Volumes.Children())
        if (pVolume->pHotSpareDrive == pDrive)
            pVolume->pHotSpareDrive = nullptr;
    // Only a drive that has a hot-spare partition has volumes registered on it; its list may name
    // volumes of other boxes, which lose their link too.
    OxHotSparePartition* pHotSpare = pDrive->GetHotSparePartition(false);
    if (pHotSpare) {
        // A protected volume elsewhere must not keep a link either.
        for (OxLogicalVolume* pVolume : pHotSpare->Volumes)
            if (pVolume->pHotSpareDrive == pDrive)
                pVolume->pHotSpareDrive = nullptr;
        pHotSpare->Volumes.clear();
    }
}

void OxBox::UnlinkVolume(OxLogicalVolume* pVolume)
{
    if (!pVolume)
        return;
    // Partitions on a drive of another box, or without a drive, are left where they are.
    for (quint32 j = 0; j < pVolume->GetNumPartialVolumes(); ++j) {
        const OxPartialVolume* pPV = pVolume->GetPartialVolumeAt(j);
        for (int k = 0; k < OxPartialVolume::NumPositions; ++k) {
            OxPhysPartition* pPartition = pPV->GetPartition(k);
            if (!pPartition)
                continue;
            OxPhysDrive* pDrive = pPartition->GetDrive();
            if (pDrive && pDrive->GetBox() == this)
                pDrive->RemovePartition(pPartition);
        }
    }
    // The link is cleared on both sides: the drive forgets the volume and the volume the drive.
    if (OxPhysDrive* pHotSpare = pVolume->GetHotSpareDrive()) {
        pHotSpare->RemoveVolumeFromHotSpare(pVolume);
        pVolume->pHotSpareDrive = nullptr;
    }
}

bool OxBox::SetID(int iId)
{
    // An unchanged id succeeds without consulting the system.
    if (iId == id)
        return true;
    if (!pSystem) {
        id = iId;
        return true;
    }
    // The id is set only inside the lambda, which runs only when no other box of the system holds
    // iId.
    return pSystem->Boxes.ChangeKey(this, iId, [this, iId] { id = iId; }, false);
}

bool OxBox::IsStatusChanged() const
{
    return (HowChanged & StatusChangedBit) != 0;
}

void OxBox::SetStatusChanged()
{
    HowChanged |= StatusChangedBit;
}

bool OxBox::IsConfigChanged() const
{
    return (HowChanged & ConfigChangedBit) != 0;
}

void OxBox::SetConfigChanged()
{
    HowChanged |= ConfigChangedBit;
}

bool OxBox::IsAnyDriveUnplugged() const
{
    return (HowChanged & (SlotBits << FirstUnpluggedBit)) != 0;
}

bool OxBox::IsDriveUnplugged(quint32 uiSlot) const
{
    // A slot of 5 or more reads as not unplugged; slot 4 tests bit 6.
    return uiSlot < MAX_NUM_DRIVES && (HowChanged & (1u << (FirstUnpluggedBit + uiSlot))) != 0;
}

void OxBox::SetDriveUnplugged(quint32 uiSlot)
{
    // Slots of 5 or more are ignored.
    if (uiSlot < MAX_NUM_DRIVES)
        HowChanged |= 1u << (FirstUnpluggedBit + uiSlot);
}

bool OxBox::IsAnyDriveInserted() const
{
    return (HowChanged & (SlotBits << FirstInsertedBit)) != 0;
}

bool OxBox::IsDriveInserted(quint32 uiSlot) const
{
    return uiSlot < MAX_NUM_DRIVES && (HowChanged & (1u << (FirstInsertedBit + uiSlot))) != 0;
}

void OxBox::SetDriveInserted(quint32 uiSlot)
{
    if (uiSlot < MAX_NUM_DRIVES)
        HowChanged |= 1u << (FirstInsertedBit + uiSlot);
}

quint32 OxBox::GetNumDrives() const
{
    return Drives.Count();
}

quint32 OxBox::GetNumPluggedInDrives() const
{
    quint32 count = 0;
    for (const OxPhysDrive* pDrive : Drives.Children())
        if (pDrive->IsPluggedIn())
            ++count;
    return count;
}

OxPhysDrive* OxBox::GetDrive(int iId) const
{
    return Drives.Find(iId);
}

OxPhysDrive* OxBox::GetDriveAt(quint32 uiIndex) const
{
    return Drives.At(uiIndex);
}

OxPhysDrive* OxBox::FindDrive(const QString& rSerialNumber) const
{
    // Linear walk; returns the first drive in list order with that serial number.
    for (OxPhysDrive* pDrive : Drives.Children())
        if (pDrive->GetSerialNumber() == rSerialNumber)
            return pDrive;
    return nullptr;
}

bool OxBox::AddDrive(OxPhysDrive* pDrive)
{
    // A drive of another box first leaves it through that box's RemoveDrive, so it is unlinked
    // there; a modified drive marks this box modified.
    return Drives.Add(
        pDrive, [](OxBox* pFormer, OxPhysDrive* p) { pFormer->RemoveDrive(p); }, true);
}

OxPhysDrive* OxBox::RemoveDrive(OxPhysDrive* pDrive)
{
    // Rejects null and drives of other boxes.
    if (!Drives.Holds(pDrive))
        return nullptr;
    // Unlinking comes before Take, while the drive is still one of the box's.
    UnlinkDrive(pDrive);
    Drives.Take(pDrive);
    SetModified(true);
    // The drive is no longer owned by the box; the caller must keep or delete it.
    return pDrive;
}

OxPhysDrive* OxBox::RemoveDrive(int iId)
{
    return RemoveDrive(GetDrive(iId));
}

void OxBox::DeleteAllDrives()
{
    // Each pass takes the current first drive, so the loop ends when the list is empty; the box is
    // marked modified even when it held none.
    while (OxPhysDrive* pDrive = Drives.First()) {
        UnlinkDrive(pDrive);
        Drives.Take(pDrive);
        delete pDrive;
    }
    SetModified(true);
}

OxPhysDrive* OxBox::GetFirstDrive()
{
    iCurrentDrive = 0;
    return GetDriveAt(0);
}

OxPhysDrive* OxBox::GetNextDrive()
{
    // Before GetFirstDrive the cursor is -1 and null is returned. With two drives: first gives
    // index 0, next gives 1, the next call moves the cursor to 2 and At returns null, and later
    // calls return null without moving.
    if (iCurrentDrive < 0 || quint32(iCurrentDrive) >= Drives.Count())
        return nullptr;
    ++iCurrentDrive;
    return GetDriveAt(static_cast<quint32>(iCurrentDrive));
}

quint32 OxBox::GetNumVolumes() const
{
    return Volumes.Count();
}

OxLogicalVolume* OxBox::GetVolumeAt(quint32 uiIndex) const
{
    return Volumes.At(uiIndex);
}

OxLogicalVolume* OxBox::GetVolume(int iId) const
{
    return Volumes.Find(iId);
}

bool OxBox::AddVolume(OxLogicalVolume* pVolume)
{
    return Volumes.Add(
        pVolume, [](OxBox* pFormer, OxLogicalVolume* p) { pFormer->RemoveVolume(p); }, true);
}

OxLogicalVolume* OxBox::RemoveVolume(OxLogicalVolume* pVolume, int* pError)
{
    // Checks run in this order, so the first failing one sets the error code.
    int error = 0;
    if (!pVolume)
        error = 1;
    else if (pVolume->pBox != this)
        error = 2;
    else if (Volumes.IsEmpty())
        error = 3;
    else if (!Volumes.Holds(pVolume))
        error = 4;
    if (pError)
        *pError = error;
    if (error != 0)
        return nullptr;
    // Partitions leave the drives and the hot-spare link goes before the volume is taken off the
    // list.
    UnlinkVolume(pVolume);
    Volumes.Take(pVolume);
    SetModified(true);
    return pVolume;
}

OxLogicalVolume* OxBox::RemoveVolume(int iId)
{
    return RemoveVolume(GetVolume(iId));
}

OxLogicalVolume* OxBox::RemoveVolumeAt(int iIndex)
{
    // A negative index yields null without touching the list.
    return iIndex < 0 ? nullptr : RemoveVolume(GetVolumeAt(static_cast<quint32>(iIndex)));
}

void OxBox::DeleteAllVolumes()
{
    while (OxLogicalVolume* pVolume = Volumes.First()) {
        UnlinkVolume(pVolume);
        Volumes.Take(pVolume);
        delete pVolume;
    }
    SetModified(true);
}

OxLogicalVolume* OxBox::GetFirstVolume()
{
    iCurrentVolume = 0;
    return GetVolumeAt(0);
}

OxLogicalVolume* OxBox::GetNextVolume()
{
    // Works like GetNextDrive: null before GetFirstVolume and past the end.
    if (iCurrentVolume < 0 || quint32(iCurrentVolume) >= Volumes.Count())
        return nullptr;
    ++iCurrentVolume;
    return GetVolumeAt(static_cast<quint32>(iCurrentVolume));
}

OxPhysPartition* OxBox::GetRebuildingPartition() const
{
    // Returns the first drive in list order, not id order, that reports a rebuilding partition.
    for (const OxPhysDrive* pDrive : Drives.Children())
        if (OxPhysPartition* pPartition = pDrive->GetRebuildingPartition())
            return pPartition;
    return nullptr;
}
