#include "OxLayoutCheck.h"

#include <QList>
#include <QObject>

#include <algorithm>

#include "OxBox.h"
#include "OxChipLimits.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxUnits.h"

namespace {

// The last sector a map entry can name as the start of a unit.
constexpr quint64 kMaxMapSector = quint64(OX_CHIP_MAX_MAP_UNITS) * OX_LAYOUT_UNIT;

bool IsHotSpareArea(const OxPhysPartition* pPartition)
{
    return pPartition->GetType() == OxHotSparePartitionType;
}

bool IsBypass(const OxPhysPartition* pPartition)
{
    const OxPartialVolume* pPartialVolume = pPartition->GetPartialVolume();
    return pPartialVolume && pPartialVolume->GetMode() == OxPartialVolume::ModeBypass;
}

// Whether the partition sits in a partial volume of a volume of the box.
bool InVolumeOf(const OxPhysPartition* pPartition, const OxBox& rBox)
{
    const OxLogicalVolume* pVolume = pPartition->GetLogicalVolume();
    return pVolume && pVolume->GetBox() == &rBox;
}

// The partition counts a partial volume of the mode can have in the map:
// its "drive utilization" field reads back as 1, 2 or 4 only.
bool CountFitsMode(quint32 uiMode, quint32 uiCount, QString& rNeeded)
{
    switch (uiMode) {
    case OxPartialVolume::ModeBypass:
    case OxPartialVolume::ModeConcat:
        rNeeded = QStringLiteral("1");
        return uiCount == 1;
    case OxPartialVolume::ModeRAID0:
        rNeeded = QObject::tr("2 or 4");
        return uiCount == 2 || uiCount == 4;
    case OxPartialVolume::ModeRAID1:
        rNeeded = QStringLiteral("2");
        return uiCount == 2;
    default:
        rNeeded = QStringLiteral("4");
        return uiCount == 4;
    }
}

bool IsKnownMode(quint32 uiMode)
{
    return uiMode <= OxPartialVolume::ModeRAID10;
}

QString PartitionText(const OxPhysPartition* pPartition, const OxPhysDrive* pDrive)
{
    return QObject::tr("The partition at sector %1 of drive #%2")
        .arg(pPartition->GetStartLBA())
        .arg(pDrive->GetID());
}

// A text that is no id reads as 0, and the layout would not be the one
// that was sent.
bool IdsReadAsSent(const OxBox& rLayout, QString& rProblem)
{
    if (rLayout.GetUnreadableId().isEmpty())
        return true;
    rProblem = QObject::tr("The configuration's %1 is no id: ids are whole numbers from 0.")
                   .arg(rLayout.GetUnreadableId());
    return false;
}

// The same for the partitions' sector numbers: a text that is no whole
// number from 0 (a negative one among them) would read as sector 0.
bool SectorsReadAsSent(const OxBox& rLayout, QString& rProblem)
{
    if (rLayout.GetUnreadableSector().isEmpty())
        return true;
    rProblem = QObject::tr("The configuration's %1 is no sector number: sector numbers are whole numbers from 0.")
                   .arg(rLayout.GetUnreadableSector());
    return false;
}

bool DrivesFit(const OxBox& rLayout, const OxBox& rHardware, QString& rProblem)
{
    if (rLayout.GetNumDrives() != rHardware.GetNumDrives()) {
        rProblem = QObject::tr("The configuration describes %1 drives, but the box has %2.")
                       .arg(rLayout.GetNumDrives())
                       .arg(rHardware.GetNumDrives());
        return false;
    }
    for (quint32 i = 0; i < rLayout.GetNumDrives(); ++i) {
        const OxPhysDrive* pDrive = rLayout.GetDriveAt(i);
        if (!rHardware.GetDrive(pDrive->GetID())) {
            rProblem = QObject::tr("The configuration describes drive #%1, which the box does not have.")
                           .arg(pDrive->GetID());
            return false;
        }
    }
    return true;
}

// Every ordinary partition lies where the drive and the map can hold it.
bool PartitionsFitDrives(const OxBox& rLayout, const OxBox& rHardware, QString& rProblem)
{
    for (quint32 i = 0; i < rLayout.GetNumDrives(); ++i) {
        const OxPhysDrive* pDrive = rLayout.GetDriveAt(i);
        const OxPhysDrive* pReal = rHardware.GetDrive(pDrive->GetID());
        const OxPhysPartition* pPrevious = nullptr;
        for (quint32 p = 0; p < pDrive->GetNumPartitions(); ++p) {
            const OxPhysPartition* pPartition = pDrive->GetPartitionAt(p);
            if (IsHotSpareArea(pPartition) || IsBypass(pPartition))
                continue;
            const quint64 start = pPartition->GetStartLBA();
            const quint64 end = pPartition->GetEndLBA();
            // An end before the start is a size below one unit that wrapped.
            if (end < start) {
                rProblem = PartitionText(pPartition, pDrive)
                           + QObject::tr(" is shorter than one unit of %1 sectors.").arg(OX_LAYOUT_UNIT);
                return false;
            }
            const quint64 actual = pReal->GetActualCapacity();
            if (pReal->IsPluggedIn() && (actual < OX_LAYOUT_UNIT || end > actual - OX_LAYOUT_UNIT)) {
                rProblem = PartitionText(pPartition, pDrive)
                           + QObject::tr(" reaches past the drive's capacity of %1 sectors.").arg(actual);
                return false;
            }
            if (end > kMaxMapSector) {
                rProblem = PartitionText(pPartition, pDrive)
                           + QObject::tr(" reaches past the sectors the chip's map can address.");
                return false;
            }
            // The map keeps starts and ends in whole units: the chip would
            // cut any other sector down to its unit.
            if (start % OX_LAYOUT_UNIT != 0 || end % OX_LAYOUT_UNIT != 0) {
                rProblem = PartitionText(pPartition, pDrive)
                           + QObject::tr(" does not start and end on a unit of %1 sectors.").arg(OX_LAYOUT_UNIT);
                return false;
            }
            // The list is in start order: a partition that starts before the
            // one in front of it ends overlaps it.
            if (pPrevious && start < pPrevious->GetEndLBA() + OX_LAYOUT_UNIT) {
                rProblem = QObject::tr("The partitions at sectors %1 and %2 of drive #%3 overlap.")
                               .arg(pPrevious->GetStartLBA())
                               .arg(start)
                               .arg(pDrive->GetID());
                return false;
            }
            pPrevious = pPartition;
        }
    }
    return true;
}

bool PartialVolumeFits(const OxLogicalVolume* pVolume, const OxPartialVolume* pPartialVolume,
                       const OxBox& rLayout, QString& rProblem)
{
    const int volumeId = pVolume->GetID();
    const int partId = pPartialVolume->GetID();
    const quint32 mode = pPartialVolume->GetMode();
    if (!IsKnownMode(mode)) {
        rProblem = QObject::tr("Partial volume #%1 of volume #%2 has the unknown mode %3.")
                       .arg(partId)
                       .arg(volumeId)
                       .arg(mode);
        return false;
    }
    if (mode == OxPartialVolume::ModeBypass && pVolume->GetNumPartialVolumes() != 1) {
        rProblem = QObject::tr("Bypass volume #%1 has %2 partial volumes, but a bypass volume has one.")
                       .arg(volumeId)
                       .arg(pVolume->GetNumPartialVolumes());
        return false;
    }
    const quint32 count = pPartialVolume->GetNumPartitions();
    QString needed;
    if (!CountFitsMode(mode, count, needed)) {
        rProblem = QObject::tr("Partial volume #%1 of volume #%2 (%3) holds %4 partitions, but its mode needs %5.")
                       .arg(partId)
                       .arg(volumeId)
                       .arg(pPartialVolume->GetModeName())
                       .arg(count)
                       .arg(needed);
        return false;
    }
    // The map names the partitions by position from 0 on.
    const OxPhysPartition* pFirst = pPartialVolume->GetPartition(0);
    QList<int> drives;
    for (quint32 p = 0; p < count; ++p) {
        const OxPhysPartition* pPartition = pPartialVolume->GetPartition(p);
        if (!pPartition) {
            rProblem = QObject::tr("Partial volume #%1 of volume #%2 has no partition at position %3.")
                           .arg(partId)
                           .arg(volumeId)
                           .arg(p);
            return false;
        }
        const OxPhysDrive* pDrive = pPartition->GetDrive();
        if (!pDrive || pDrive->GetBox() != &rLayout) {
            rProblem = QObject::tr("Partial volume #%1 of volume #%2 holds a partition on no drive of the box.")
                           .arg(partId)
                           .arg(volumeId);
            return false;
        }
        // A bypass entry names no start: the chip takes the drive from its
        // first sector, and any other start would be written as 0.
        if (mode == OxPartialVolume::ModeBypass && pPartition->GetStartLBA() != 0) {
            rProblem = QObject::tr("Bypass volume #%1 starts at sector %2 of drive #%3, but a bypass volume takes "
                                   "its drive whole from sector 0.")
                           .arg(volumeId)
                           .arg(pPartition->GetStartLBA())
                           .arg(pDrive->GetID());
            return false;
        }
        // The map keeps one id for a bypass entry: the volume's and the
        // drive's at once.
        if (mode == OxPartialVolume::ModeBypass && pDrive->GetID() != volumeId) {
            rProblem = QObject::tr("Bypass volume #%1 lies on drive #%2, but a bypass volume lies on the drive "
                                   "of its own number.")
                           .arg(volumeId)
                           .arg(pDrive->GetID());
            return false;
        }
        // The reader finds a partial volume's partition by its drive, so
        // two members on one drive would come back as one.
        if (drives.contains(pDrive->GetID())) {
            rProblem = QObject::tr("Partial volume #%1 of volume #%2 holds two partitions on drive #%3.")
                           .arg(partId)
                           .arg(volumeId)
                           .arg(pDrive->GetID());
            return false;
        }
        drives.append(pDrive->GetID());
        // The chip sizes every partition of an entry from the entry's
        // length, so the members of a stripe or mirror are of one size.
        if (mode != OxPartialVolume::ModeBypass && pPartition->GetSize() != pFirst->GetSize()) {
            rProblem = QObject::tr("The partitions of partial volume #%1 of volume #%2 differ in size.")
                           .arg(partId)
                           .arg(volumeId);
            return false;
        }
    }
    if (mode != OxPartialVolume::ModeBypass && pPartialVolume->GetEndLBA() > kMaxMapSector) {
        rProblem = QObject::tr("Volume #%1 is larger than the chip's map can address.").arg(volumeId);
        return false;
    }
    return true;
}

bool VolumesFit(const OxBox& rLayout, QString& rProblem)
{
    quint32 partialVolumes = 0;
    for (quint32 v = 0; v < rLayout.GetNumVolumes(); ++v)
        partialVolumes += rLayout.GetVolumeAt(v)->GetNumPartialVolumes();
    if (partialVolumes > OX_CHIP_MAP_ENTRIES) {
        rProblem = QObject::tr("The configuration holds %1 partial volumes, but the chip's map holds %2.")
                       .arg(partialVolumes)
                       .arg(OX_CHIP_MAP_ENTRIES);
        return false;
    }
    for (quint32 v = 0; v < rLayout.GetNumVolumes(); ++v) {
        const OxLogicalVolume* pVolume = rLayout.GetVolumeAt(v);
        const int volumeId = pVolume->GetID();
        if (volumeId < 0 || volumeId >= int(OxBox::MaxNumVolumes)) {
            rProblem = QObject::tr("Volume #%1 has an id the chip cannot hold: volume ids run from 0 to %2.")
                           .arg(volumeId)
                           .arg(OxBox::MaxNumVolumes - 1);
            return false;
        }
        const quint32 count = pVolume->GetNumPartialVolumes();
        for (quint32 id = 0; id < count; ++id) {
            const OxPartialVolume* pPartialVolume = pVolume->GetPartialVolume(int(id));
            if (!pPartialVolume) {
                rProblem = QObject::tr("Volume #%1 has no partial volume #%2.").arg(volumeId).arg(id);
                return false;
            }
            if (!PartialVolumeFits(pVolume, pPartialVolume, rLayout, rProblem))
                return false;
        }
        if (pVolume->HasUnknownHotSpare()) {
            rProblem = QObject::tr("Volume #%1 names hot-spare drive #%2, which the box does not have.")
                           .arg(volumeId)
                           .arg(pVolume->GetUnknownHotSpareID());
            return false;
        }
    }
    return true;
}

// Every ordinary partition belongs to a volume, and a bypass volume has its
// drive to itself.
bool PartitionsBelong(const OxBox& rLayout, QString& rProblem)
{
    for (quint32 i = 0; i < rLayout.GetNumDrives(); ++i) {
        const OxPhysDrive* pDrive = rLayout.GetDriveAt(i);
        for (quint32 p = 0; p < pDrive->GetNumPartitions(); ++p) {
            const OxPhysPartition* pPartition = pDrive->GetPartitionAt(p);
            if (IsHotSpareArea(pPartition))
                continue;
            if (!InVolumeOf(pPartition, rLayout)) {
                rProblem = PartitionText(pPartition, pDrive) + QObject::tr(" belongs to no volume.");
                return false;
            }
            if (IsBypass(pPartition) && pDrive->GetNumPartitions() > 1) {
                rProblem = QObject::tr("Drive #%1 holds bypass volume #%2 and other partitions, but a bypass "
                                       "volume takes the whole drive.")
                               .arg(pDrive->GetID())
                               .arg(pPartition->GetLogicalVolume()->GetID());
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool OxLayoutCheck::Fits(const OxBox& rLayout, const OxBox& rHardware, QString& rProblem)
{
    rProblem.clear();
    return IdsReadAsSent(rLayout, rProblem) && SectorsReadAsSent(rLayout, rProblem)
           && DrivesFit(rLayout, rHardware, rProblem)
           && PartitionsFitDrives(rLayout, rHardware, rProblem) && VolumesFit(rLayout, rProblem)
           && PartitionsBelong(rLayout, rProblem) && HotSparesFit(rLayout, rHardware, rProblem);
}

void OxLayoutCheck::DropUnwritten(OxBox& rLayout)
{
    // Deleting a volume takes it off its hot spare, which may leave that
    // area empty: volumes first.
    for (quint32 v = rLayout.GetNumVolumes(); v-- > 0;) {
        OxLogicalVolume* pVolume = rLayout.GetVolumeAt(v);
        if (pVolume->GetNumPartialVolumes() == 0)
            delete rLayout.RemoveVolume(pVolume);
    }
    for (quint32 i = 0; i < rLayout.GetNumDrives(); ++i) {
        OxPhysDrive* pDrive = rLayout.GetDriveAt(i);
        for (quint32 p = pDrive->GetNumPartitions(); p-- > 0;) {
            OxPhysPartition* pPartition = pDrive->GetPartitionAt(p);
            if (IsHotSpareArea(pPartition) && static_cast<OxHotSparePartition*>(pPartition)->GetNumVolumes() == 0)
                delete pDrive->RemovePartition(pPartition);
        }
    }
}

quint64 OxLayoutCheck::RoomAfterLastPartition(const OxPhysDrive& rDrive, quint64 uiCapacity)
{
    quint64 end = 0;
    for (quint32 i = 0; i < rDrive.GetNumPartitions(); ++i) {
        const OxPhysPartition* pPartition = rDrive.GetPartitionAt(i);
        if (pPartition == nullptr || IsHotSpareArea(pPartition))
            continue;
        end = std::max(end, pPartition->GetStartLBA() + pPartition->GetSize());
    }
    return end < uiCapacity ? uiCapacity - end : 0;
}
