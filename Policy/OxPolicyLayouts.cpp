// The ready-made whole-box layouts.

#include "OxPolicy.h"

#include "OxAssert.h"
#include "OxBox.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxModelFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxUnits.h"

#include <QObject>

#include <algorithm>
#include <vector>

namespace {

// Every drive the box holds for the ids 0 to GetNumDrives() - 1; the box
// keeps one drive per slot, so a missing id is an internal error.
std::vector<OxPhysDrive*> DrivesBySlot(OxBox& rBox)
{
    // The vector is filled in id order, so index i is slot i. Callers depend on this: JBOD gives
    // volume k the drive at index k, and PluggedDrives keeps the same order.
    std::vector<OxPhysDrive*> drives;
    for (quint32 id = 0; id < rBox.GetNumDrives(); ++id) {
        OxPhysDrive* pDrive = rBox.GetDrive(static_cast<int>(id));
        OX_ASSERT(pDrive != 0);
        drives.push_back(pDrive);
    }
    return drives;
}

// Drops unplugged drives but keeps slot order, so index k is the k-th plugged drive and not slot
// k. For example, with slots 0, 2 and 3 plugged, those slots land at indices 0, 1 and 2.
std::vector<OxPhysDrive*> PluggedDrives(OxBox& rBox)
{
    std::vector<OxPhysDrive*> plugged;
    for (OxPhysDrive* pDrive : DrivesBySlot(rBox)) {
        if (pDrive->IsPluggedIn())
            plugged.push_back(pDrive);
    }
    return plugged;
}

// Takes the smallest GetCapacity over the first count entries. It reads rDrives[0] before looking
// at count, so callers pass a non-empty vector with count no larger than its size. For example,
// capacities 500, 300, 400 with count 2 give 300; the third drive is not looked at.
quint64 SmallestCapacity(const std::vector<OxPhysDrive*>& rDrives, size_t count)
{
    quint64 smallest = rDrives[0]->GetCapacity();
    for (size_t i = 1; i < count; ++i)
        smallest = qMin(smallest, rDrives[i]->GetCapacity());
    return smallest;
}

} // namespace

// Returns false if any drive had no room, but the partitions that were made stay in the partial
// volume, and the loop goes on past a failure. For example, count 4 with the second drive full
// gives a stripe of three partitions and false.
bool OxPolicy::AppendEqualPartitions(OxPartialVolume* pPartialVolume,
                                     const std::vector<OxPhysDrive*>& rDrives, size_t count,
                                     quint64 size)
{
    // One partition of size on each of the first count drives, in slot
    // order; a drive without room is left out.
    bool bAllMade = true;
    for (size_t i = 0; i < count; ++i) {
        OxPhysPartition* pPartition = CreatePartition(rDrives[i], size, false);
        if (pPartition == nullptr) {
            bAllMade = false;
            continue;
        }
        pPartialVolume->SetPartition(pPartition, -1);
    }
    return bAllMade;
}

bool OxPolicy::CreateConfiguration(OxBox* pBox, VolumeType type, QString& rMessage)
{
    OX_ASSERT(pBox != 0);
    // Old volumes are dropped whatever the type, even when the switch below reaches default and
    // returns false.
    pBox->DeleteAllVolumes();
    // A new layout starts from empty drives: a hot-spare area left empty by
    // an earlier failed assignment protects no volume and goes as well, or
    // it would keep its drive from taking part in the new layout.
    for (OxPhysDrive* pDrive : DrivesBySlot(*pBox)) {
        // A drive whose hot-spare area still lists volumes keeps that area; only areas with a
        // volume count of zero are removed and freed.
        OxHotSparePartition* pArea = pDrive->GetHotSparePartition(false);
        if (pArea && pArea->GetNumVolumes() == 0) {
            pDrive->RemovePartition(pArea);
            delete pArea;
        }
    }
    switch (type) {
    case VolumeJBOD: return CreateJBODConfiguration(*pBox, rMessage);
    case VolumeFast: return CreateFastConfiguration(*pBox, rMessage);
    case VolumeSafe: return CreateSafeConfiguration(*pBox, rMessage);
    case VolumeBig: return CreateBigConfiguration(*pBox, rMessage);
    case VolumeSafeAndFast: return CreateSafeAndFastConfiguration(*pBox, rMessage);
    case VolumeSafeAndBig: return CreateSafeAndBigConfiguration(*pBox, rMessage);
    // An unknown type returns false without setting rMessage.
    default: return false;
    }
}

bool OxPolicy::CreateJBODConfiguration(OxBox& rBox, QString& rMessage)
{
    // Counts volumes made, including the size-0 placeholders for empty slots. It stays 0 only when
    // the box has no drives or the first drive's partition fails before any volume exists.
    int made = 0;
    for (OxPhysDrive* pDrive : DrivesBySlot(rBox)) {
        OxPhysPartition* pPartition = nullptr;
        if (pDrive->IsPluggedIn()) {
            pPartition = CreatePartition(pDrive, pDrive->GetActualCapacity(), true);
            if (pPartition == nullptr) {
                rMessage = QObject::tr("Could not create a partition in JBOD mode \n"
                                       "because insufficient drive capacity.");
                // Stops at the first plugged drive that cannot take its partition, so later slots
                // get no volume; volumes already made stay in the box.
                break;
            }
        } else {
            // An empty slot keeps its volume number with a partition of size 0.
            pPartition = OxModelFactory::GetFactory()->CreatePhysPartition(pDrive);
            pPartition->SetStartLBA(0);
            pPartition->SetSize(0);
            pPartition->SetModified(true);
        }
        // Makes one volume per slot, in slot order, each with a single bypass partial volume
        // holding that slot's partition.
        OxLogicalVolume* pVolume = NewVolume(rBox, -1);
        NewPartialVolume(pVolume, OxPartialVolume::ModeBypass)->SetPartition(pPartition, -1);
        ++made;
    }
    if (made == 0) {
        rMessage = QObject::tr("Could not create JBOD partitions because the first\n"
                               "drive is unplugged.");
        return false;
    }
    return true;
}

bool OxPolicy::CreateSafeConfiguration(OxBox& rBox, QString& rMessage)
{
    const std::vector<OxPhysDrive*> plugged = PluggedDrives(rBox);
    if (plugged.size() < 2) {
        rMessage = QObject::tr("Unable to create a SAFE configuration because \n"
                               "there are not enough drives (2 or more required)");
        return false;
    }

    const QString partitionMessage = QObject::tr("Could not create a partition in SAFE mode \n"
                                                 "because insufficient drive capacity.");
    std::vector<OxLogicalVolume*> volumes;
    bool bFirstPairMade = false;
    // Walks the plugged drives two at a time, forming pairs (0,1), (2,3), and so on. With five
    // plugged drives this makes two mirrors and leaves index 4 over for the hot spare.
    size_t next = 0;
    while (plugged.size() - next >= 2) {
        OxPhysDrive* pFirst = plugged[next];
        OxPhysDrive* pSecond = plugged[next + 1];
        const bool bFirstPair = next == 0;
        next += 2;
        // Both halves take the smaller capacity of the pair. For example, 500 and 400 give two
        // partitions of 400, and the rest of the larger drive stays free.
        const quint64 size = qMin(pFirst->GetCapacity(), pSecond->GetCapacity());
        OxPhysPartition* pA = CreatePartition(pFirst, size, false);
        if (pA == nullptr) {
            rMessage = partitionMessage;
            // A failed pair only sets the message. The loop moves on to the next pair, and the
            // function still returns true.
            continue;
        }
        OxPhysPartition* pB = CreatePartition(pSecond, size, false);
        if (pB == nullptr) {
            rMessage = partitionMessage;
            // The first half is undone so that no unpaired partition stays on its drive.
            DestroyPartition(pA);
            continue;
        }
        OxLogicalVolume* pVolume = NewVolume(rBox, -1);
        OxPartialVolume* pMirror = NewPartialVolume(pVolume, OxPartialVolume::ModeRAID1);
        pMirror->SetPartition(pA, -1);
        pMirror->SetPartition(pB, -1);
        volumes.push_back(pVolume);
        // Records whether volumes[0] is the mirror of plugged drives 0 and 1. If that pair failed,
        // no spare is assigned below, even when a later pair was made.
        if (bFirstPair)
            bFirstPairMade = true;
    }

    // A remainder of one means an odd drive count. Three drives give one mirror plus a spare; five
    // give two mirrors plus a spare.
    if (plugged.size() - next == 1 && bFirstPairMade) {
        OxPhysDrive* pSpare = plugged[next];
        const bool bFirstProtected = AssignHotSpare(pSpare, volumes[0]);
        if (!bFirstProtected)
            rMessage = QObject::tr("Unable to create a hot spare for Volume #0 because\n"
                                   "the extra drive does not have enough capacity.");
        // The same spare drive is offered to the second mirror on its own attempt. The text chosen
        // depends on whether the first assignment succeeded.
        if (volumes.size() > 1 && !AssignHotSpare(pSpare, volumes[1])) {
            rMessage = bFirstProtected
                ? QObject::tr("Unable to create a hot spare for Volume #1because\n"
                              "the extra drive does not have enough capacity.")
                : QObject::tr("Unable to create a hot spare for either volume because\n"
                              "the extra drive does not have enough capacity.");
        }
    }
    // Returns true once at least two drives are plugged, even if every pair failed; rMessage then
    // holds the last failure.
    return true;
}

bool OxPolicy::CreateBigConfiguration(OxBox& rBox, QString& rMessage)
{
    // The volume is made before any partition. With no plugged drives, or a failure on every
    // drive, it stays without partial volumes, and the call still returns true.
    OxLogicalVolume* pVolume = NewVolume(rBox, -1);
    for (OxPhysDrive* pDrive : DrivesBySlot(rBox)) {
        if (!pDrive->IsPluggedIn())
            continue;
        // Each plugged drive adds its own concat partial volume at the drive's full GetCapacity,
        // so drives of any size combine.
        OxPhysPartition* pPartition = CreatePartition(pDrive, pDrive->GetCapacity(), false);
        if (pPartition == nullptr) {
            rMessage = QObject::tr("Could not create a partition in BIG mode \n"
                                   "because insufficient drive capacity.");
            continue;
        }
        NewPartialVolume(pVolume, OxPartialVolume::ModeConcat)->SetPartition(pPartition, -1);
    }
    return true;
}

bool OxPolicy::CreateFastConfiguration(OxBox& rBox, QString& rMessage)
{
    const std::vector<OxPhysDrive*> plugged = PluggedDrives(rBox);
    const size_t count = plugged.size();
    if (count < 2) {
        rMessage = QObject::tr("Unable to create a FAST configuration because \n"
                               "there are not enough drives (2 or 4 required)");
        return false;
    }

    // Five drives: five stripes of four quarter-size partitions each,
    // rotated so that stripe j runs over drives j, j+1, j+2, j+3 (mod 5) and
    // every drive carries four partitions one after the other. Four drives,
    // or the first two of two or three: one stripe of the smallest capacity.
    const size_t used = count == 5 ? 5 : count == 4 ? 4 : 2;
    // Counts of 2, 3 and 6 or more all fall to a used value of 2. For five drives the right shifts
    // divide by 4 and then clear the low 20 bits. For example, a smallest capacity of 10,000,000
    // gives 2,500,000, then 2,097,152. For other counts, part is simply the smallest of the used
    // drives.
    const quint64 part = count == 5 ? ((SmallestCapacity(plugged, 5) >> 2) >> 20) << 20
                                    : SmallestCapacity(plugged, used);
    if (part < OX_LAYOUT_UNIT) {
        // A drive too small to give each stripe a whole unit would leave
        // partitions of size 0; refuse before anything is built.
        const quint64 minimum = count == 5 ? 4 * OX_LAYOUT_UNIT : OX_LAYOUT_UNIT;
        rMessage = QObject::tr("Unable to create a FAST configuration because \n"
                               "the drives are too small (%1 GB or more each required)")
                       .arg(GigabyteText(minimum));
        return false;
    }

    const QString partitionMessage = QObject::tr("Could not create a partition in FAST mode \n"
                                                 "because insufficient drive capacity.");
    OxLogicalVolume* pVolume = NewVolume(rBox, -1);

    if (count == 5) {
        // FillRotatedStripes receives the five plugged drives in slot order, each partition of
        // size part.
        if (!FillRotatedStripes(pVolume, plugged.data(), part)) {
            rMessage = partitionMessage;
            // The box was emptied for this layout; leave no half-built
            // volume behind for a caller to point to.
            delete pVolume;
            return false;
        }
        return true;
    }

    OxPartialVolume* pStripe = NewPartialVolume(pVolume, OxPartialVolume::ModeRAID0);
    // A failed partition only sets the message. The stripe keeps the partitions that were made,
    // and true is still returned.
    if (!AppendEqualPartitions(pStripe, plugged, used, part))
        rMessage = partitionMessage;

    if (count == 3) {
        // The third drive becomes a BIG volume of its own.
        OxPhysDrive* pDrive = plugged[2];
        // The third drive's BIG volume uses its whole capacity, not the stripe size, so it is not
        // limited by the two smaller drives.
        OxPhysPartition* pPartition = CreatePartition(pDrive, pDrive->GetCapacity(), false);
        if (pPartition == nullptr) {
            rMessage = QObject::tr("Could not create a partition in BIG mode \n"
                                   "because insufficient drive capacity.");
        } else {
            OxLogicalVolume* pBig = NewVolume(rBox, -1);
            NewPartialVolume(pBig, OxPartialVolume::ModeConcat)->SetPartition(pPartition, -1);
        }
    }
    return true;
}

bool OxPolicy::CreateSafeAndFastConfiguration(OxBox& rBox, QString& rMessage)
{
    const std::vector<OxPhysDrive*> plugged = PluggedDrives(rBox);
    if (plugged.size() < 4) {
        rMessage = QObject::tr("Unable to create a SAFE and FAST configuration because \n"
                               "there are not enough drives (4 or more required)");
        return false;
    }

    // The first four plugged drives share the smallest of their four capacities. A fifth drive
    // only serves as the hot spare, and drives past the fifth are not used.
    const quint64 size = SmallestCapacity(plugged, 4);
    if (size < OX_LAYOUT_UNIT) {
        rMessage = QObject::tr("Unable to create a SAFE and FAST configuration because \n"
                               "the drives are too small (%1 GB or more each required)")
                       .arg(GigabyteText(OX_LAYOUT_UNIT));
        return false;
    }

    OxLogicalVolume* pVolume = NewVolume(rBox, -1);
    OxPartialVolume* pPartialVolume = NewPartialVolume(pVolume, OxPartialVolume::ModeRAID10);
    if (!AppendEqualPartitions(pPartialVolume, plugged, 4, size))
        rMessage = QObject::tr("Could not create a partition in SAFE and FAST mode \n"
                               "because insufficient drive capacity.");

    // A spare is assigned only when exactly five drives are plugged; a failed assignment leaves
    // the RAID10 volume in place.
    if (plugged.size() == 5 && !AssignHotSpare(plugged[4], pVolume))
        rMessage = QObject::tr("Unable to create a hot spare for Volume #0 because\n"
                               "the extra drive does not have enough capacity.");
    return true;
}

bool OxPolicy::CreateSafeAndBigConfiguration(OxBox& rBox, QString& rMessage)
{
    std::vector<OxPhysDrive*> drives = PluggedDrives(rBox);
    if (drives.size() < 4) {
        rMessage = QObject::tr("Unable to create a SAFE and BIG configuration because \n"
                               "there are not enough drives (4 or more required)");
        return false;
    }

    // Unequal drives are paired by size, smallest first; drives of equal
    // capacity keep their slot order.
    std::stable_sort(drives.begin(), drives.end(), [](OxPhysDrive* pA, OxPhysDrive* pB) {
        // CompareDriveCapacity is given pointers to the drive pointers; a negative result puts pA
        // first. The stable sort keeps equal capacities in slot order.
        return CompareDriveCapacity(&pA, &pB) < 0;
    });
    // After sorting, drives 0 and 1 mirror at drives[0]'s capacity and drives 2 and 3 mirror at
    // drives[2]'s. For example, capacities 300, 500, 400, 600 sort to 300, 400, 500, 600. That
    // gives mirrors of 300 and 500, leaving 100 free on the 400 drive and 100 free on the 600
    // drive.
    const quint64 firstSize = drives[0]->GetCapacity();
    const quint64 secondSize = drives[2]->GetCapacity();
    // Only the first size is checked: after the sort, secondSize is at least firstSize, so it
    // passes as well.
    if (firstSize < OX_LAYOUT_UNIT) {
        // The first mirror would be left without partitions.
        rMessage = QObject::tr("Unable to create a SAFE and BIG configuration because \n"
                               "the drives are too small (%1 GB or more each required)")
                       .arg(GigabyteText(OX_LAYOUT_UNIT));
        return false;
    }

    OxLogicalVolume* pVolume = NewVolume(rBox, -1);
    // A partition that cannot be made is simply missing from its mirror.
    auto addHalf = [this](OxPartialVolume* pMirror, OxPhysDrive* pDrive, quint64 size) {
        // The lambda captures this to reach CreatePartition; a null partition is skipped without
        // setting rMessage.
        if (OxPhysPartition* pPartition = CreatePartition(pDrive, size, false))
            pMirror->SetPartition(pPartition, -1);
    };
    OxPartialVolume* pFirstMirror = NewPartialVolume(pVolume, OxPartialVolume::ModeRAID1);
    addHalf(pFirstMirror, drives[0], firstSize);
    addHalf(pFirstMirror, drives[1], firstSize);
    OxPartialVolume* pSecondMirror = NewPartialVolume(pVolume, OxPartialVolume::ModeRAID1);
    addHalf(pSecondMirror, drives[2], secondSize);
    addHalf(pSecondMirror, drives[3], secondSize);

    // Because the vector is sorted, drives[4] is the largest of the five and becomes the spare.
    if (drives.size() == 5 && !AssignHotSpare(drives[4], pVolume))
        rMessage = QObject::tr("Unable to create a hot spare for Volume #0 because\n"
                               "the extra drive does not have enough capacity.");
    return true;
}
