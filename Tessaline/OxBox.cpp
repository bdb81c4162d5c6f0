/*
 * Keeps a box's drives and logical volumes, writes and reads its XML form, records what changed in
 * one bit word, and makes deep copies. Added drives and volumes belong to the box: AddDrive and
 * AddVolume take them from any earlier box, and removal first unlinks hot-spare links and
 * partitions. Clone copies drives, then volumes, then rebuilds the partition and hot-spare links
 * by drive ID and position. Setting Modified climbs to the system; clearing it goes down to
 * volumes and drives.
 */
#include "OxBox.h"

#include "OxAssert.h"
#include "OxCodeList.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"
#include "OxXmlValue.h"

#include <algorithm>

using namespace OxXmlValue;

namespace {
// HowChanged holds bit 0 for status and bit 1 for configuration changes, then one bit per slot for
// unplugged drives from bit 2 and for inserted drives from bit 7; e.g. slot 3 unplugged is bit 5,
// slot 0 inserted is bit 7.
const quint32 StatusChangedBit = 1u << 0;
const quint32 ConfigChangedBit = 1u << 1;
const int FirstUnpluggedBit = 2;
const int FirstInsertedBit = 7;
// One low bit per slot; shifted to the first unplugged or inserted bit, it tests every slot's flag
// at once.
const quint32 SlotBits = (1u << MAX_NUM_DRIVES) - 1;

// Position of the partition among the drive's ordinary partitions. The
// hot-spare area is left out: its place depends on the volumes it
// protects, which a copy of the drive does not have yet.
int OrdinaryIndex(const OxPhysDrive* pDrive, const OxPhysPartition* pPartition)
{
    // Only non-hot-spare partitions before the match are counted, so the index is the same whether
    // or not a hot-spare area exists; e.g. partitions [A, hot spare, B] give B the index 1. A
    // partition not on the drive gives -1.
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

// The reverse of OrdinaryIndex: the iIndex-th non-hot-spare partition, or null when the drive has
// too few; an index of -1 never matches, since counting starts at 0.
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

OxBox::OxBox()
    : MicrocodeVersion0(QStringLiteral("Unknown")), MicrocodeVersion1(QStringLiteral("Unknown"))
{
}

// Copies the box's own fields only; drives, volumes and the system link are not copied, and Clone
// adds cloned drives and volumes afterwards.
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
      PowerSupplyFanSpeedOK(rOther.PowerSupplyFanSpeedOK)
{
}

OxBox::~OxBox()
{
    // The box leaves its system before anything is deleted, so the system no longer lists a box
    // being destroyed.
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

// A copy of the drive list ordered by ID; the stable sort keeps list order among equal IDs.
// WriteXML, SetModified and Clone walk drives in this order.
QList<OxPhysDrive*> OxBox::DrivesById() const
{
    QList<OxPhysDrive*> sorted = Drives;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const OxPhysDrive* a, const OxPhysDrive* b) {
                         return a->GetID() < b->GetID();
                     });
    return sorted;
}

QTextStream& OxBox::WriteXML(QTextStream& rStream)
{
    // Strings go out as code lists and flags as flag text, the forms ReadAttributes turns back;
    // drives follow in ID order, then volumes in list order.
    rStream << "\t<OxBox" << Attribute("id", IdText(id))
            << Attribute("SerialNumber", StringToCodeList(SerialNumber))
            << Attribute("HowChanged", HowChanged)
            << Attribute("cCommandID", cCommandID)
            << Attribute("MicrocodeVersion0", StringToCodeList(MicrocodeVersion0))
            << Attribute("MicrocodeVersion1", StringToCodeList(MicrocodeVersion1))
            << Attribute("ICRevisionNum", StringToCodeList(ICRevisionNum))
            << Attribute("Temperature", QString::number(Temperature))
            << Attribute("SystemFanSpeedOK", FlagText(SystemFanSpeedOK))
            << Attribute("PowerSupplyFanSpeedOK", FlagText(PowerSupplyFanSpeedOK))
            << Attribute("Modified", FlagText(Modified)) << ">\n";
    const QList<OxPhysDrive*> drives = DrivesById();
    for (OxPhysDrive* pDrive : drives)
        pDrive->WriteXML(rStream);
    for (OxLogicalVolume* pVolume : Volumes)
        pVolume->WriteXML(rStream);
    rStream << "\t</OxBox>\n";
    return rStream;
}

bool OxBox::SetModified(bool bFlag)
{
    // When the base call returns false nothing propagates and false goes back to the caller.
    if (!OxObject::SetModified(bFlag))
        return false;
    if (bFlag) {
        if (pSystem)
            pSystem->SetModified(true);
    } else {
        for (OxLogicalVolume* pVolume : Volumes)
            pVolume->SetModified(false);
        const QList<OxPhysDrive*> drives = DrivesById();
        for (OxPhysDrive* pDrive : drives)
            pDrive->SetModified(false);
    }
    return true;
}

bool OxBox::ReadAttributes(const QXmlAttributes& rAttributes)
{
    // Unknown attribute names are skipped and the result is always true. The id goes through
    // SetID, so an id another box of the system already has is not taken and the box keeps its old
    // one.
    for (int i = 0; i < rAttributes.count(); ++i) {
        const QString name = rAttributes.qName(i);
        const QString value = rAttributes.value(i);
        if (name == QLatin1String("id"))
            SetID(ReadId(value));
        else if (name == QLatin1String("SerialNumber"))
            SerialNumber = CodeListToString(value);
        else if (name == QLatin1String("MicrocodeVersion0"))
            MicrocodeVersion0 = CodeListToString(value);
        else if (name == QLatin1String("MicrocodeVersion1"))
            MicrocodeVersion1 = CodeListToString(value);
        else if (name == QLatin1String("ICRevisionNum"))
            ICRevisionNum = CodeListToString(value);
        else if (name == QLatin1String("HowChanged"))
            HowChanged = ReadUInt(value);
        else if (name == QLatin1String("Temperature"))
            Temperature = ReadInt(value);
        else if (name == QLatin1String("SystemFanSpeedOK"))
            SystemFanSpeedOK = ReadFlag(value);
        else if (name == QLatin1String("PowerSupplyFanSpeedOK"))
            PowerSupplyFanSpeedOK = ReadFlag(value);
        else if (name == QLatin1String("Modified"))
            Modified = ReadFlag(value);
        // cCommandID is written for the reader's information only.
    }
    return true;
}

OxBox* OxBox::Clone() const
{
    // The factory copies the box's own fields; each drive is cloned in ID order and given its
    // source ID, which the link rebuilding below needs to find counterparts with GetDrive.
    OxBox* pClone = OxObjectFactory::GetFactory()->CopyBox(this);

    const QList<OxPhysDrive*> drives = DrivesById();
    for (OxPhysDrive* pDrive : drives) {
        OxPhysDrive* pClonedDrive = pDrive->Clone();
        pClonedDrive->id = pDrive->GetID();
        // A cloned drive must start with no box and be taken by AddDrive; otherwise OX_ASSERT ends
        // the process.
        OX_ASSERT(pClonedDrive->GetBox() == 0);
        pClone->AddDrive(pClonedDrive);
        OX_ASSERT(pClonedDrive->GetBox() == pClone);
    }

    for (OxLogicalVolume* pVolume : Volumes) {
        OxLogicalVolume* pVolumeClone = pVolume->Clone();
        // A volume clone the box refuses, because its ID is already present, is deleted here.
        if (!pClone->AddVolume(pVolumeClone))
            delete pVolumeClone;
    }

    // The clone's volumes were added in the source's list order, so the
    // volumes and their partial volumes pair up by list position.
    const int numVolumes = std::min(Volumes.size(), pClone->Volumes.size());
    // Each partition a source partial volume uses is found on the clone's drive of the same ID at
    // the same ordinary index; e.g. the second non-hot-spare partition of drive 4 maps to the
    // second non-hot-spare partition of the clone's drive 4. Positions with no partition, drive,
    // cloned drive or partition at that index are left untouched.
    for (int i = 0; i < numVolumes; ++i) {
        const OxLogicalVolume* pSourceVolume = Volumes.at(i);
        OxLogicalVolume* pCloneVolume = pClone->Volumes.at(i);
        const quint32 numPartials = std::min(pSourceVolume->GetNumPartialVolumes(),
                                             pCloneVolume->GetNumPartialVolumes());
        for (quint32 j = 0; j < numPartials; ++j) {
            const OxPartialVolume* pSourcePV = pSourceVolume->GetPartialVolumeAt(j);
            OxPartialVolume* pClonePV = pCloneVolume->GetPartialVolumeAt(j);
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
    // Hot-spare drives are re-pointed by ID to the clone's drives; a volume whose spare has no
    // counterpart in the clone is left as its volume clone made it.
    for (int i = 0; i < numVolumes; ++i) {
        const OxPhysDrive* pSourceHotSpare = Volumes.at(i)->GetHotSpareDrive();
        if (!pSourceHotSpare)
            continue;
        OxPhysDrive* pCloneHotSpare = pClone->GetDrive(pSourceHotSpare->GetID());
        if (pCloneHotSpare)
            pClone->Volumes.at(i)->SetHotSpareDrive(pCloneHotSpare);
    }
    pClone->cCommandID = cCommandID;
    return pClone;
}

// Clears each link to the drive as a volume's hot spare, in this box's volumes and in the volumes
// listed on the drive's hot-spare area, then empties that list. The drive keeps its partitions.
void OxBox::UnlinkDrive(OxPhysDrive* pDrive)
{
    if (!pDrive)
        return;
    for (OxLogicalVolume* pVolume : Volumes)
        if (pVolume->pHotSpareDrive == pDrive)
            pVolume->pHotSpareDrive = nullptr;
    OxHotSparePartition* pHotSpare = pDrive->GetHotSparePartition(false);
    if (pHotSpare) {
        // A protected volume elsewhere must not keep a link either.
        for (OxLogicalVolume* pVolume : pHotSpare->Volumes)
            if (pVolume->pHotSpareDrive == pDrive)
                pVolume->pHotSpareDrive = nullptr;
        pHotSpare->Volumes.clear();
    }
}

// Takes each of the volume's partitions off its drive only when that drive belongs to this box,
// then detaches the volume from its hot-spare drive on both sides.
void OxBox::UnlinkVolume(OxLogicalVolume* pVolume)
{
    if (!pVolume)
        return;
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
    if (OxPhysDrive* pHotSpare = pVolume->GetHotSpareDrive()) {
        pHotSpare->RemoveVolumeFromHotSpare(pVolume);
        pVolume->pHotSpareDrive = nullptr;
    }
}

bool OxBox::SetID(int iId)
{
    // Keeping the same id always succeeds; another id fails when a box of the system already has
    // it, and a box with no system takes any id.
    if (iId == id)
        return true;
    if (pSystem && pSystem->GetBox(iId))
        return false;
    id = iId;
    return true;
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

// Slots at or past MAX_NUM_DRIVES read as false here, and the setters ignore them.
bool OxBox::IsDriveUnplugged(quint32 uiSlot) const
{
    return uiSlot < MAX_NUM_DRIVES && (HowChanged & (1u << (FirstUnpluggedBit + uiSlot))) != 0;
}

void OxBox::SetDriveUnplugged(quint32 uiSlot)
{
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
    return static_cast<quint32>(Drives.size());
}

quint32 OxBox::GetNumPluggedInDrives() const
{
    quint32 count = 0;
    for (const OxPhysDrive* pDrive : Drives)
        if (pDrive->IsPluggedIn())
            ++count;
    return count;
}

OxPhysDrive* OxBox::GetDrive(int iId) const
{
    for (OxPhysDrive* pDrive : Drives)
        if (pDrive->GetID() == iId)
            return pDrive;
    return nullptr;
}

OxPhysDrive* OxBox::GetDriveAt(quint32 uiIndex) const
{
    return uiIndex < static_cast<quint32>(Drives.size()) ? Drives.at(uiIndex) : nullptr;
}

OxPhysDrive* OxBox::FindDrive(const QString& rSerialNumber) const
{
    for (OxPhysDrive* pDrive : Drives)
        if (pDrive->GetSerialNumber() == rSerialNumber)
            return pDrive;
    return nullptr;
}

// Adding a drive already here returns true; a different drive with the same ID is refused with
// false. Otherwise the drive leaves its old box through RemoveDrive, which unlinks it there, and a
// modified drive marks this box modified.
bool OxBox::AddDrive(OxPhysDrive* pDrive)
{
    if (!pDrive)
        return false;
    OxPhysDrive* pHolder = GetDrive(pDrive->GetID());
    if (pHolder == pDrive)
        return true;
    if (pHolder)
        return false;
    if (pDrive->pBox)
        pDrive->pBox->RemoveDrive(pDrive);
    Drives.append(pDrive);
    pDrive->pBox = this;
    if (pDrive->IsModified())
        SetModified(true);
    return true;
}

OxPhysDrive* OxBox::RemoveDrive(OxPhysDrive* pDrive)
{
    // Null unless the drive is in this box; the drive is returned, not deleted, and the caller
    // owns it.
    if (!pDrive || pDrive->pBox != this || !Drives.contains(pDrive))
        return nullptr;
    UnlinkDrive(pDrive);
    Drives.removeOne(pDrive);
    pDrive->pBox = nullptr;
    SetModified(true);
    return pDrive;
}

OxPhysDrive* OxBox::RemoveDrive(int iId)
{
    return RemoveDrive(GetDrive(iId));
}

// Unlike RemoveDrive, each drive is deleted; Modified is set once at the end, even with no drives.
void OxBox::DeleteAllDrives()
{
    while (!Drives.isEmpty()) {
        OxPhysDrive* pDrive = Drives.first();
        UnlinkDrive(pDrive);
        Drives.removeFirst();
        pDrive->pBox = nullptr;
        delete pDrive;
    }
    SetModified(true);
}

// GetFirstDrive resets the cursor GetNextDrive advances; e.g. with two drives, first gives index
// 0, next gives 1, next gives null with the cursor at 2, and later calls stay null until
// GetFirstDrive.
OxPhysDrive* OxBox::GetFirstDrive()
{
    iCurrentDrive = 0;
    return GetDriveAt(0);
}

OxPhysDrive* OxBox::GetNextDrive()
{
    if (iCurrentDrive < 0 || iCurrentDrive >= Drives.size())
        return nullptr;
    ++iCurrentDrive;
    return GetDriveAt(static_cast<quint32>(iCurrentDrive));
}

quint32 OxBox::GetNumVolumes() const
{
    return static_cast<quint32>(Volumes.size());
}

OxLogicalVolume* OxBox::GetVolumeAt(quint32 uiIndex) const
{
    return uiIndex < static_cast<quint32>(Volumes.size()) ? Volumes.at(uiIndex) : nullptr;
}

OxLogicalVolume* OxBox::GetVolume(int iId) const
{
    for (OxLogicalVolume* pVolume : Volumes)
        if (pVolume->GetID() == iId)
            return pVolume;
    return nullptr;
}

// Same rules as AddDrive: the same volume gives true, a clashing ID false, and a volume of another
// box is moved here.
bool OxBox::AddVolume(OxLogicalVolume* pVolume)
{
    if (!pVolume)
        return false;
    OxLogicalVolume* pHolder = GetVolume(pVolume->GetID());
    if (pHolder == pVolume)
        return true;
    if (pHolder)
        return false;
    if (pVolume->pBox)
        pVolume->pBox->RemoveVolume(pVolume);
    Volumes.append(pVolume);
    pVolume->pBox = this;
    if (pVolume->IsModified())
        SetModified(true);
    return true;
}

OxLogicalVolume* OxBox::RemoveVolume(OxLogicalVolume* pVolume, int* pError)
{
    // pError receives 0 on success or the first failed check: 1 for null, 2 for a volume of
    // another box, 3 when this box has no volumes, 4 when it is not in the list.
    int error = 0;
    if (!pVolume)
        error = 1;
    else if (pVolume->pBox != this)
        error = 2;
    else if (Volumes.isEmpty())
        error = 3;
    else if (!Volumes.contains(pVolume))
        error = 4;
    if (pError)
        *pError = error;
    if (error != 0)
        return nullptr;
    UnlinkVolume(pVolume);
    Volumes.removeOne(pVolume);
    pVolume->pBox = nullptr;
    SetModified(true);
    return pVolume;
}

OxLogicalVolume* OxBox::RemoveVolume(int iId)
{
    return RemoveVolume(GetVolume(iId));
}

OxLogicalVolume* OxBox::RemoveVolumeAt(int iIndex)
{
    // A negative index gives null rather than wrapping to a huge unsigned index.
    return iIndex < 0 ? nullptr : RemoveVolume(GetVolumeAt(static_cast<quint32>(iIndex)));
}

// Each volume is unlinked from this box's drives and its hot spare before being deleted.
void OxBox::DeleteAllVolumes()
{
    while (!Volumes.isEmpty()) {
        OxLogicalVolume* pVolume = Volumes.first();
        UnlinkVolume(pVolume);
        Volumes.removeFirst();
        pVolume->pBox = nullptr;
        delete pVolume;
    }
    SetModified(true);
}

OxLogicalVolume* OxBox::GetFirstVolume()
{
    iCurrentVolume = 0;
    return GetVolumeAt(0);
}

// The same cursor walk as GetNextDrive, over the volumes with their own cursor.
OxLogicalVolume* OxBox::GetNextVolume()
{
    if (iCurrentVolume < 0 || iCurrentVolume >= Volumes.size())
        return nullptr;
    ++iCurrentVolume;
    return GetVolumeAt(static_cast<quint32>(iCurrentVolume));
}

// The first partition any drive reports as rebuilding, in drive list order; null when none does.
OxPhysPartition* OxBox::GetRebuildingPartition() const
{
    for (const OxPhysDrive* pDrive : Drives)
        if (OxPhysPartition* pPartition = pDrive->GetRebuildingPartition())
            return pPartition;
    return nullptr;
}
