// The hot-spare part of the layout check, one drive at a time, so that the
// volume editor offers exactly the spares that an install takes.

#include "OxLayoutCheck.h"

#include <QObject>

#include <algorithm>

#include "OxBox.h"
#include "OxChipLimits.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"

namespace {

quint32 OrdinaryPartitions(const OxPhysDrive& rDrive)
{
    quint32 count = 0;
    for (quint32 p = 0; p < rDrive.GetNumPartitions(); ++p)
        if (rDrive.GetPartitionAt(p)->GetType() != OxHotSparePartitionType)
            ++count;
    return count;
}

// The volumes the drive's area would protect: the other volumes that name
// it, and rVolume.
QList<const OxLogicalVolume*> ProtectedBy(const OxBox& rLayout, const OxPhysDrive& rDrive,
                                          const OxLogicalVolume& rVolume)
{
    QList<const OxLogicalVolume*> volumes{&rVolume};
    for (quint32 v = 0; v < rLayout.GetNumVolumes(); ++v) {
        const OxLogicalVolume* pOther = rLayout.GetVolumeAt(v);
        if (pOther != &rVolume && pOther->GetHotSpareDrive() == &rDrive)
            volumes.append(pOther);
    }
    return volumes;
}

// The area takes over the part of any one drive: the largest share the
// protected volumes hold of one drive, as the area sizes itself.
quint64 LargestDriveShare(const OxBox& rLayout, const QList<const OxLogicalVolume*>& rVolumes)
{
    quint64 largest = 0;
    for (quint32 i = 0; i < rLayout.GetNumDrives(); ++i) {
        const OxPhysDrive* pDrive = rLayout.GetDriveAt(i);
        quint64 share = 0;
        for (const OxLogicalVolume* pVolume : rVolumes)
            share += pVolume->GetSizeOnDrive(pDrive);
        largest = std::max(largest, share);
    }
    return largest;
}

quint32 SparesAssigned(const OxBox& rLayout, const OxLogicalVolume& rVolume)
{
    quint32 assigned = 1;
    for (quint32 v = 0; v < rLayout.GetNumVolumes(); ++v) {
        const OxLogicalVolume* pOther = rLayout.GetVolumeAt(v);
        if (pOther != &rVolume && pOther->GetHotSpareDrive())
            ++assigned;
    }
    return assigned;
}

} // namespace

bool OxLayoutCheck::MayBeHotSpare(const OxBox& rLayout, const OxBox& rHardware, const OxLogicalVolume& rVolume,
                                  int iDriveId, QString& rWhy)
{
    rWhy.clear();
    const OxPhysDrive* pDrive = rLayout.GetDrive(iDriveId);
    const OxPhysDrive* pReal = rHardware.GetDrive(iDriveId);
    if (!pDrive || !pReal) {
        rWhy = QObject::tr("Volume #%1 names hot-spare drive #%2, which the box does not have.")
                   .arg(rVolume.GetID())
                   .arg(iDriveId);
        return false;
    }
    const quint32 assigned = SparesAssigned(rLayout, rVolume);
    if (assigned > quint32(OX_CHIP_HOT_SPARE_ENTRIES)) {
        rWhy = QObject::tr("The configuration assigns %1 hot spares, but the chip's table holds %2.")
                   .arg(assigned)
                   .arg(OX_CHIP_HOT_SPARE_ENTRIES);
        return false;
    }
    // The chip copies onto whatever drive is put into the slot later,
    // without anyone being asked.
    if (!pReal->IsPluggedIn()) {
        rWhy = QObject::tr("Hot-spare drive #%1 is an empty slot, but the chip would copy onto any drive "
                           "put into it later.")
                   .arg(iDriveId);
        return false;
    }
    // The reader takes a hot-spare entry only while the spare drive holds
    // at most one partition, the area it makes for the first entry
    // included: so a spare drive holds no partition of a volume, or one and
    // then protects one volume.
    const quint32 partitions = OrdinaryPartitions(*pDrive);
    if (partitions >= 2) {
        rWhy = QObject::tr("Hot-spare drive #%1 holds %2 partitions, but the chip keeps a hot spare only on a "
                           "drive of at most one.")
                   .arg(iDriveId)
                   .arg(partitions);
        return false;
    }
    const QList<const OxLogicalVolume*> volumes = ProtectedBy(rLayout, *pDrive, rVolume);
    if (partitions == 1 && volumes.size() > 1) {
        rWhy = QObject::tr("Hot-spare drive #%1 holds a partition and protects %2 volumes, but beside a "
                           "partition a hot spare protects one volume.")
                   .arg(iDriveId)
                   .arg(volumes.size());
        return false;
    }
    const quint64 needed = LargestDriveShare(rLayout, volumes);
    const quint64 room = RoomAfterLastPartition(*pDrive, pReal->GetCapacity());
    if (needed > room) {
        rWhy = QObject::tr("The hot-spare area on drive #%1 needs %2 sectors, but only %3 are free behind the "
                           "drive's last partition.")
                   .arg(iDriveId)
                   .arg(needed)
                   .arg(room);
        return false;
    }
    return true;
}

bool OxLayoutCheck::HotSparesFit(const OxBox& rLayout, const OxBox& rHardware, QString& rProblem)
{
    for (quint32 v = 0; v < rLayout.GetNumVolumes(); ++v) {
        const OxLogicalVolume* pVolume = rLayout.GetVolumeAt(v);
        if (const OxPhysDrive* pSpare = pVolume->GetHotSpareDrive()) {
            if (!MayBeHotSpare(rLayout, rHardware, *pVolume, pSpare->GetID(), rProblem))
                return false;
        }
    }
    return true;
}
