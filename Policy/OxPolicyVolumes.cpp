// Single volumes: creation of each kind from per-slot sizes, insertion by
// id, deletion with renumbering and closing of gaps, replacement partitions.

#include "OxPolicy.h"

#include "OxAssert.h"
#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxModelFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxUnits.h"
#include "ProductIdentity.h"

#include <QObject>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// This fixed slot count bounds every index into DriveSizes. Each loop over a request walks all
// slots, whatever drives the box actually holds.
constexpr int NumSlots = static_cast<int>(MAX_NUM_DRIVES);

// What a request asks for: the used slots (non-zero sizes) in slot order,
// the first non-zero size, and whether every non-zero size equals it.
struct Request
{
    // Slot numbers that have a non-zero size, in ascending order.
    std::vector<int> usedSlots;
    // Size of the first used slot, or 0 when no slot is used.
    quint64 size = 0;
    // Stays true with zero or one used slot.
    bool bEqual = true;

    int Count() const { return static_cast<int>(usedSlots.size()); }
};

// For example, with slots 0 to 4 given 0, 8, 8, 0, 5 and the rest 0, the result is usedSlots {1,
// 2, 4}, size 8 and bEqual false.
Request Describe(const OxPolicy::DriveSizes& rSizes)
{
    Request request;
    for (int slot = 0; slot < NumSlots; ++slot) {
        const quint64 size = rSizes[static_cast<size_t>(slot)];
        if (size == 0)
            continue;
        if (request.usedSlots.empty())
            request.size = size;
        else if (size != request.size)
            request.bEqual = false;
        request.usedSlots.push_back(slot);
    }
    return request;
}

bool IsSlot(int drive)
{
    return drive >= 0 && drive < NumSlots;
}

// A hot spare must lie outside the volume it protects.
bool IsSpareOnOwnDrive(int hotSpareDrive, const OxPolicy::DriveSizes& rSizes)
{
    // True only when the spare slot is also given a size. A negative or out-of-range spare means
    // no spare was asked for, so it passes.
    return IsSlot(hotSpareDrive) && rSizes[static_cast<size_t>(hotSpareDrive)] != 0;
}

// The drives of the used slots in slot order; false when the box lacks one.
bool DrivesOfSlots(OxBox& rBox, const std::vector<int>& rSlots,
                   std::vector<OxPhysDrive*>& rDrives)
{
    // The vector is cleared first, so on false it holds only the drives found before the missing
    // slot.
    rDrives.clear();
    for (int slot : rSlots) {
        OxPhysDrive* pDrive = rBox.GetDrive(slot);
        if (pDrive == nullptr)
            return false;
        rDrives.push_back(pDrive);
    }
    return true;
}

// Whether the request gives some drive less than one unit of the layout,
// the least that a partition spans.
bool IsBelowOneUnit(const OxPolicy::DriveSizes& rSizes)
{
    // Zero sizes mean an unused slot and are skipped, so a request of all zeros is not below one
    // unit.
    for (quint64 size : rSizes) {
        if (size != 0 && size < OX_LAYOUT_UNIT)
            return true;
    }
    return false;
}

// Inserting a volume at a taken id moves every volume at or above it up by
// one. A creation that fails after that takes its volume off the box again;
// this puts the other volumes back on their ids (when it goes out of scope,
// unless the creation kept its volume), so that a failure leaves the box as
// it found it.
class VolumeIdRestorer
{
public:
    // The snapshot must be taken before the new volume is inserted, so that it holds every id as
    // it was before any shift.
    explicit VolumeIdRestorer(OxBox& rBox) : rBox(rBox)
    {
        for (quint32 i = 0; i < rBox.GetNumVolumes(); ++i) {
            OxLogicalVolume* pVolume = rBox.GetVolumeAt(i);
            ids.emplace_back(pVolume, pVolume->GetID());
        }
    }
    VolumeIdRestorer(const VolumeIdRestorer&) = delete;
    VolumeIdRestorer& operator=(const VolumeIdRestorer&) = delete;

    ~VolumeIdRestorer()
    {
        if (bKept)
            return;
        // Only volumes still in the box are touched. Lowest first: each id
        // was freed by the volume that is now one above it, or by the
        // volume that failed.
        std::vector<std::pair<OxLogicalVolume*, int>> moved;
        // A remembered volume that is no longer in the box is not touched. The failed volume was
        // never in the snapshot, so it is ignored here too.
        for (quint32 i = 0; i < rBox.GetNumVolumes(); ++i) {
            OxLogicalVolume* pVolume = rBox.GetVolumeAt(i);
            for (const auto& rRemembered : ids) {
                if (rRemembered.first == pVolume && rRemembered.second != pVolume->GetID())
                    moved.push_back(rRemembered);
            }
        }
        // For example, an insert at 1 moved volumes from 1 and 2 up to 2 and 3, and the new volume
        // was then removed. Ascending order first sets 2 back to 1, which is now free, and then 3
        // back to 2, freed by that step.
        std::sort(moved.begin(), moved.end(),
                  [](const auto& rA, const auto& rB) { return rA.second < rB.second; });
        for (const auto& rMoved : moved) {
            const bool bSet = rMoved.first->SetID(rMoved.second);
            OX_ASSERT(bSet);
        }
    }

    // Called on each success path just before the volume is returned. Without it, the destructor
    // would move the other volumes back underneath the kept one.
    void Keep() { bKept = true; }

private:
    OxBox& rBox;
    std::vector<std::pair<OxLogicalVolume*, int>> ids;
    bool bKept = false;
};

// QT_TRANSLATE_NOOP only marks the text for translation; QObject::tr translates it where it is
// used.
const char* const FastDriveMissingText = QT_TRANSLATE_NOOP("QObject",
    "There was a problem retrieving a drive from the\n"
    "box.  Unable to create FAST volume");

const char* const OwnDriveSpareText = QT_TRANSLATE_NOOP("QObject",
    "The hot spare drive is required to be a different drive than\n"
    "those drives used in the volume.");

} // namespace

OxLogicalVolume* OxPolicy::CreateVolume(OxBox& rBox, QString& rMessage, VolumeType type,
                                        const DriveSizes& rSizes, int hotSpareDrive,
                                        int volumeId)
{
    // These checks are shared by all kinds: the volume limit and at least one used slot. Each kind
    // then checks its own drive count and sizes.
    if (rBox.GetNumVolumes() >= GetMaxNumVolumes()) {
        rMessage = QObject::tr("The box #") + QString::number(rBox.GetID())
                   + QObject::tr(" already has the maximum number of volumes.");
        return nullptr;
    }
    if (Describe(rSizes).Count() == 0) {
        rMessage = QObject::tr("None of the drives have a size specified.  Unable to create\n"
                               "a new volume.");
        return nullptr;
    }
    switch (type) {
    case VolumeJBOD: return CreateBypassVolume(rBox, rMessage, rSizes, volumeId);
    case VolumeFast: return CreateFastVolume(rBox, rMessage, rSizes, volumeId);
    case VolumeSafe: return CreateSafeVolume(rBox, rMessage, rSizes, hotSpareDrive, volumeId);
    case VolumeBig: return CreateBigVolume(rBox, rMessage, rSizes, volumeId);
    case VolumeSafeAndFast:
        return CreateSafeAndFastVolume(rBox, rMessage, rSizes, hotSpareDrive, volumeId);
    case VolumeSafeAndBig:
        return CreateSafeAndBigVolume(rBox, rMessage, rSizes, hotSpareDrive, volumeId);
    default:
        rMessage = QObject::tr("Unknown volume type");
        return nullptr;
    }
}

// Pointer form of the call above; a null box only sets the message.
OxLogicalVolume* OxPolicy::CreateVolume(OxBox* pBox, QString& rMessage, VolumeType type,
                                        const DriveSizes& rSizes, int hotSpareDrive,
                                        int volumeId)
{
    if (pBox == nullptr) {
        rMessage = QObject::tr("No box provided to create a volume.");
        return nullptr;
    }
    return CreateVolume(*pBox, rMessage, type, rSizes, hotSpareDrive, volumeId);
}

OxLogicalVolume* OxPolicy::CreateBypassVolume(OxBox& rBox, QString& rMessage,
                                              const DriveSizes& rSizes, int volumeId)
{
    // Bypass volume i always lies on drive i, so the volumes so far must all
    // be bypass volumes and the next one goes on the next drive.
    const quint32 existing = rBox.GetNumVolumes();
    // Requiring existing < MAX_NUM_DRIVES also keeps firstSlot inside rSizes for the index that
    // follows.
    bool bAllBypass = existing < MAX_NUM_DRIVES;
    for (quint32 id = 0; bAllBypass && id < existing; ++id)
        bAllBypass = IsBypassVolume(rBox.GetVolume(static_cast<int>(id)));
    if (!bAllBypass) {
        rMessage = QObject::tr("Using each drive separately requires that logical volumes\n"
                               "of the Box also be in Bypass mode, but that is not .\n"
                               "the case.  Unable to create new volume(s).");
        return nullptr;
    }

    const int firstSlot = static_cast<int>(existing);
    // For example, with volumes 0 and 1 already on drives 0 and 1, the request must give slot 2 a
    // size. Sizes for slots 0 and 1 are ignored.
    if (rSizes[static_cast<size_t>(firstSlot)] == 0) {
        rMessage = QObject::tr("Using each drive separately requires that the drive \n"
                               "for the volume being created be used.  Unable\n"
                               "to create new volume(s)");
        return nullptr;
    }

    OxLogicalVolume* pLast = nullptr;
    int made = 0;
    int nextId = volumeId;
    int slot = firstSlot;
    bool bRefused = false;
    // The run ends at the first zero size after firstSlot. Sizes 0, 0, 5, 5, 0, 5 with two
    // existing volumes make volumes on slots 2 and 3 only.
    for (; slot < NumSlots && rSizes[static_cast<size_t>(slot)] != 0; ++slot) {
        OxPhysDrive* pDrive = rBox.GetDrive(slot);
        // A slot the box does not fill is passed over rather than ending the run.
        if (pDrive == nullptr)
            continue;
        // Refuses any drive that already holds a partition, because bypass takes the whole drive.
        if (pDrive->GetNumPartitions() != 0) {
            rMessage = QObject::tr("Cannot create a Bypass volume for a drive that already \n"
                                   "has other volumes.");
            bRefused = true;
            break;
        }
        // The whole drive; the size in the request only marks it as used.
        OxPhysPartition* pPartition = CreatePartition(pDrive, pDrive->GetActualCapacity(), true);
        if (pPartition == nullptr) {
            rMessage = QObject::tr("Could not create a partition in JBOD mode \n"
                                   "because insufficient drive capacity.");
            bRefused = true;
            break;
        }
        pLast = NewVolume(rBox, nextId);
        NewPartialVolume(pLast, OxPartialVolume::ModeBypass)->SetPartition(pPartition, -1);
        ++made;
        // Count on from the id the volume actually took, so that a request
        // for the lowest free id keeps volume i on drive i for every drive.
        nextId = pLast->GetID() + 1;
    }

    // No warning is given when the loop ran past the last slot, or was refused exactly at it. Any
    // other stop, such as a zero size or a refusal earlier, reports how many volumes were made and
    // replaces any refusal text.
    const bool bPassedLastSlot = slot >= NumSlots;
    const bool bRefusedAtLastSlot = bRefused && slot == NumSlots - 1;
    if (!bPassedLastSlot && !bRefusedAtLastSlot) {
        rMessage = QObject::tr("Created ") + QString::number(made)
                   + QObject::tr(" volumes, but did not create volumes for all \n"
                                 "drives specified because bypass mode requires successive\n"
                                 "drives.");
    }
    // Returns the last volume made, or nullptr when the first slot was refused or missing. Earlier
    // volumes of the run stay in the box even after a later refusal.
    return pLast;
}

OxLogicalVolume* OxPolicy::CreateSafeVolume(OxBox& rBox, QString& rMessage,
                                            const DriveSizes& rSizes, int hotSpareDrive,
                                            int volumeId)
{
    const Request request = Describe(rSizes);
    // Four used slots are handed to SAFE and BIG, so SAFE accepts either 2 or 4 slots.
    if (request.Count() == 4)
        return CreateSafeAndBigVolume(rBox, rMessage, rSizes, hotSpareDrive, volumeId);
    if (request.Count() != 2) {
        rMessage = QObject::tr("SAFE mode requires 2 drives, but ")
                   + QString::number(request.Count())
                   + QObject::tr(" drives were specified.");
        return nullptr;
    }
    if (!request.bEqual) {
        rMessage = QObject::tr("SAFE mode requires that the drives have the same volume size.");
        return nullptr;
    }
    if (request.size < OX_LAYOUT_UNIT) {
        rMessage = QObject::tr("SAFE mode requires a volume size of at least %1 GB on each drive.")
                       .arg(GigabyteText(OX_LAYOUT_UNIT));
        return nullptr;
    }
    if (IsSpareOnOwnDrive(hotSpareDrive, rSizes)) {
        rMessage = QObject::tr(OwnDriveSpareText);
        return nullptr;
    }

    std::vector<OxPhysDrive*> drives;
    if (!DrivesOfSlots(rBox, request.usedSlots, drives)) {
        rMessage = QObject::tr("There was trouble retrieving the drives from the box.\n"
                               "Unable to create a volume in SAFE mode.");
        return nullptr;
    }
    OxPhysDrive* pFirst = drives[0];
    OxPhysDrive* pSecond = drives[1];

    const QString partitionMessage = QObject::tr("Could not create a partition in SAFE mode \n"
                                                 "because insufficient drive capacity.");
    // Partitions are made before the volume. A failure here needs only the first partition undone,
    // and the box's volumes are untouched.
    OxPhysPartition* pA = CreatePartition(pFirst, request.size, false);
    if (pA == nullptr) {
        rMessage = partitionMessage;
        return nullptr;
    }
    OxPhysPartition* pB = CreatePartition(pSecond, request.size, false);
    if (pB == nullptr) {
        rMessage = partitionMessage;
        DestroyPartition(pA);
        return nullptr;
    }

    // Built right before NewVolume, after every early return that leaves the ids alone.
    VolumeIdRestorer ids(rBox);
    OxLogicalVolume* pVolume = NewVolume(rBox, volumeId);
    OxPartialVolume* pMirror = NewPartialVolume(pVolume, OxPartialVolume::ModeRAID1);
    pMirror->SetPartition(pA, -1);
    pMirror->SetPartition(pB, -1);

    // IsSlot false means no spare was asked for. On failure, TakeBackVolume removes the volume
    // without renumbering, and the unkept restorer then moves the shifted volumes back.
    if (IsSlot(hotSpareDrive) && !AssignHotSpare(rBox.GetDrive(hotSpareDrive), pVolume)) {
        rMessage = QObject::tr("Unable to create a hot spare for Volume #0 because\n"
                               "the extra drive does not have enough capacity.");
        TakeBackVolume(rBox, pVolume);
        return nullptr;
    }
    ids.Keep();
    return pVolume;
}

OxLogicalVolume* OxPolicy::CreateFastVolume(OxBox& rBox, QString& rMessage,
                                            const DriveSizes& rSizes, int volumeId)
{
    const Request request = Describe(rSizes);
    const int count = request.Count();
    // Three drives are refused here, although the whole-box layout accepts them.
    if (count != 2 && count != 4 && count != 5) {
        rMessage = QObject::tr("FAST mode requires 2 or 4 or 5 drives; you specified ")
                   + QString::number(count) + QLatin1Char('.') + QString(30, QLatin1Char(' '));
        return nullptr;
    }
    if (!request.bEqual) {
        rMessage = QObject::tr("FAST mode requires that the drives have the same volume size.");
        return nullptr;
    }
    // Over five drives each drive carries four partitions of a quarter of
    // the size, rounded down to whole units.
    const quint64 part = count == 5 ? ((request.size / 4) >> 20) << 20 : request.size;
    if (part < OX_LAYOUT_UNIT) {
        const quint64 minimum = count == 5 ? 4 * OX_LAYOUT_UNIT : OX_LAYOUT_UNIT;
        rMessage = QObject::tr("FAST mode requires a volume size of at least %1 GB on each drive.")
                       .arg(GigabyteText(minimum));
        return nullptr;
    }

    std::vector<OxPhysDrive*> drives;
    if (!DrivesOfSlots(rBox, request.usedSlots, drives)) {
        rMessage = QObject::tr(FastDriveMissingText);
        return nullptr;
    }

    VolumeIdRestorer ids(rBox);
    OxLogicalVolume* pVolume = NewVolume(rBox, volumeId);
    if (count == 5) {
        if (!FillRotatedStripes(pVolume, drives.data(), part)) {
            rMessage = QObject::tr("Could not create a partition in FAST mode\n"
                                   "because insufficient drive capacity.");
            // Deleted directly; when ids goes out of scope unkept, the other volumes get their old
            // ids back.
            delete pVolume;
            return nullptr;
        }
        ids.Keep();
        return pVolume;
    }

    OxPartialVolume* pStripe = NewPartialVolume(pVolume, OxPartialVolume::ModeRAID0);
    // With 2 or 4 drives, each stripe partition takes the full requested size, and the first
    // failure drops the whole volume.
    for (OxPhysDrive* pDrive : drives) {
        OxPhysPartition* pPartition = CreatePartition(pDrive, request.size, false);
        if (pPartition == nullptr) {
            rMessage = QObject::tr("Could not create a partition in FAST mode \n"
                                   "because insufficient drive capacity.");
            delete pVolume;
            return nullptr;
        }
        pStripe->SetPartition(pPartition, -1);
    }
    ids.Keep();
    return pVolume;
}

OxLogicalVolume* OxPolicy::CreateBigVolume(OxBox& rBox, QString& rMessage,
                                           const DriveSizes& rSizes, int volumeId)
{
    // Checked before any drive is looked up. Unequal sizes are allowed in BIG mode; only sizes
    // between 0 and one unit are refused.
    if (IsBelowOneUnit(rSizes)) {
        rMessage = QObject::tr("BIG mode requires a volume size of at least %1 GB on each drive.")
                       .arg(GigabyteText(OX_LAYOUT_UNIT));
        return nullptr;
    }

    std::vector<OxPhysDrive*> drives;
    for (int slot = 0; slot < NumSlots; ++slot) {
        if (rSizes[static_cast<size_t>(slot)] == 0)
            continue;
        OxPhysDrive* pDrive = rBox.GetDrive(slot);
        // A missing drive is noted and skipped. Each such slot overwrites rMessage, and if no
        // drive remains, the final text is appended to it.
        if (pDrive == nullptr) {
            rMessage = QObject::tr("There was a problem retrieving drive #")
                       + QString::number(slot) + QStringLiteral(". ");
            continue;
        }
        drives.push_back(pDrive);
    }
    if (drives.empty()) {
        rMessage += QObject::tr("There were no working drives specified to create a BIG volume.");
        return nullptr;
    }

    // The volume stays when some of its pieces cannot be made; it is a
    // smaller concatenation and the message says why.
    VolumeIdRestorer ids(rBox);
    OxLogicalVolume* pVolume = NewVolume(rBox, volumeId);
    for (OxPhysDrive* pDrive : drives) {
        // The slot is recovered from the drive's own id to index rSizes; a drive whose id is not a
        // slot adds nothing.
        const int slot = pDrive->GetID();
        if (!IsSlot(slot))
            continue;
        OxPhysPartition* pPartition =
            CreatePartition(pDrive, rSizes[static_cast<size_t>(slot)], false);
        if (pPartition == nullptr) {
            rMessage = QObject::tr("Could not create a partition in BIG mode \n"
                                   "because insufficient drive capacity.");
            continue;
        }
        NewPartialVolume(pVolume, OxPartialVolume::ModeConcat)->SetPartition(pPartition, -1);
    }
    if (pVolume->GetNumPartialVolumes() == 0) {
        // Not one piece could be made: an empty volume handed back as a
        // success would hide the failure (a copy would even report it as
        // copied), so it goes again and the request is refused.
        delete pVolume;
        return nullptr;
    }
    ids.Keep();
    return pVolume;
}

OxLogicalVolume* OxPolicy::CreateSafeAndFastVolume(OxBox& rBox, QString& rMessage,
                                                   const DriveSizes& rSizes, int hotSpareDrive,
                                                   int volumeId)
{
    // SAFE and FAST and SAFE and BIG share every check and differ only in how the four partitions
    // are grouped.
    return CreateFourDriveVolume(rBox, rMessage, rSizes, hotSpareDrive, volumeId, false);
}

OxLogicalVolume* OxPolicy::CreateSafeAndBigVolume(OxBox& rBox, QString& rMessage,
                                                  const DriveSizes& rSizes, int hotSpareDrive,
                                                  int volumeId)
{
    return CreateFourDriveVolume(rBox, rMessage, rSizes, hotSpareDrive, volumeId, true);
}

OxLogicalVolume* OxPolicy::CreateFourDriveVolume(OxBox& rBox, QString& rMessage,
                                                 const DriveSizes& rSizes, int hotSpareDrive,
                                                 int volumeId, bool bSafeAndBig)
{
    const Request request = Describe(rSizes);
    if (request.Count() != 4) {
        rMessage = (bSafeAndBig ? QObject::tr("SAFE and BIG mode requires 4 drives, but ")
                                : QObject::tr("SAFE and FAST mode requires 4 drives, but "))
                   + QString::number(request.Count()) + QObject::tr(" drives were specified.");
        return nullptr;
    }
    if (!request.bEqual) {
        rMessage = bSafeAndBig
            ? QObject::tr("SAFE and BIG mode requires that the drives have the same volume size.")
            : QObject::tr("SAFE and FAST mode requires that the drives have the same volume size.");
        return nullptr;
    }
    if (request.size < OX_LAYOUT_UNIT) {
        rMessage = (bSafeAndBig
                        ? QObject::tr("SAFE and BIG mode requires a volume size of at least %1 GB "
                                      "on each drive.")
                        : QObject::tr("SAFE and FAST mode requires a volume size of at least %1 GB "
                                      "on each drive."))
                       .arg(GigabyteText(OX_LAYOUT_UNIT));
        return nullptr;
    }
    if (IsSpareOnOwnDrive(hotSpareDrive, rSizes)) {
        rMessage = QObject::tr(OwnDriveSpareText);
        return nullptr;
    }

    std::vector<OxPhysDrive*> drives;
    if (!DrivesOfSlots(rBox, request.usedSlots, drives)) {
        rMessage = QObject::tr(FastDriveMissingText);
        return nullptr;
    }

    VolumeIdRestorer ids(rBox);
    OxLogicalVolume* pVolume = NewVolume(rBox, volumeId);
    // SAFE and FAST puts all four partitions into one RAID10 partial volume, leaving apHalves[1]
    // null. SAFE and BIG makes two RAID1 partial volumes.
    OxPartialVolume* apHalves[2] = {NewPartialVolume(pVolume, bSafeAndBig ? OxPartialVolume::ModeRAID1
                                                                    : OxPartialVolume::ModeRAID10), nullptr};
    if (bSafeAndBig)
        apHalves[1] = NewPartialVolume(pVolume, OxPartialVolume::ModeRAID1);
    // The drives come in slot order from usedSlots, so slots 0, 1, 3 and 4 pair as mirrors (0,1)
    // and (3,4).
    for (size_t i = 0; i < drives.size(); ++i) {
        OxPhysPartition* pPartition = CreatePartition(drives[i], request.size, false);
        if (pPartition == nullptr) {
            rMessage = bSafeAndBig
                ? QObject::tr("Could not create a partition in SAFE and BIG mode \n"
                              "because insufficient drive capacity.")
                : QObject::tr("Could not create a partition in FAST mode \n"
                              "because insufficient drive capacity.");
            // The first partition that cannot be made ends the creation with no volume returned;
            // the unkept restorer resets the other ids.
            delete pVolume;
            return nullptr;
        }
        // SAFE and BIG: the first two partitions mirror each other in partial
        // volume 0, the last two in partial volume 1.
        OxPartialVolume* pTarget = bSafeAndBig && i >= 2 ? apHalves[1] : apHalves[0];
        pTarget->SetPartition(pPartition, -1);
    }

    if (IsSlot(hotSpareDrive) && !AssignHotSpare(rBox.GetDrive(hotSpareDrive), pVolume)) {
        rMessage = bSafeAndBig
            ? QObject::tr("Unable to create a hot spare for SAFE and BIG volume because\n"
                          "the extra drive does not have enough capacity.")
            : QObject::tr("Unable to create a hot spare for SAFE and FAST volume because\n"
                          "the extra drive does not have enough capacity.");
        TakeBackVolume(rBox, pVolume);
        return nullptr;
    }
    ids.Keep();
    return pVolume;
}

void OxPolicy::TakeBackVolume(OxBox& rBox, OxLogicalVolume* pVolume)
{
    // A volume whose hot spare failed leaves the box the way a deletion
    // takes it (gaps closed, protection ended) and is destroyed.
    QString scratch;
    // Passing false leaves the other ids as they are, for the caller's unkept VolumeIdRestorer to
    // put back. The message from the deletion is discarded.
    DeleteLogicalVolume(&rBox, pVolume, scratch, false);
    delete pVolume;
}

void OxPolicy::InsertLogicalVolume(OxBox* pBox, OxLogicalVolume* pVolume)
{
    if (pBox == nullptr || pVolume == nullptr)
        return;

    const int id = pVolume->GetID();
    // An id of -1 asks for the lowest free id. For example, with ids 0, 1 and 3 taken, the volume
    // gets 2.
    if (id == -1) {
        int lowest = 0;
        while (pBox->GetVolume(lowest) != nullptr)
            ++lowest;
        pVolume->SetID(lowest);
    } else {
        OxLogicalVolume* pHolder = pBox->GetVolume(id);
        // Other volumes move only when another volume already holds the id; a free id, or the
        // volume's own, is used as it stands.
        if (pHolder != nullptr && pHolder != pVolume) {
            // Every volume at or above the id moves up by one, gaps included,
            // highest first so that each new id is free when it is set.
            std::vector<OxLogicalVolume*> above;
            for (quint32 i = 0; i < pBox->GetNumVolumes(); ++i) {
                OxLogicalVolume* pOther = pBox->GetVolumeAt(i);
                if (pOther != nullptr && pOther != pVolume && pOther->GetID() >= id)
                    above.push_back(pOther);
            }
            // For example, inserting at 1 with volumes at 1, 2 and 4: descending order sets 4 to
            // 5, 2 to 3, then 1 to 2, so each target id is free when it is set.
            std::sort(above.begin(), above.end(), [](OxLogicalVolume* pA, OxLogicalVolume* pB) {
                return pA->GetID() > pB->GetID();
            });
            for (OxLogicalVolume* pOther : above)
                pOther->SetID(pOther->GetID() + 1);
        }
    }
    pBox->AddVolume(pVolume);
}

bool OxPolicy::DeleteLogicalVolume(OxBox* pBox, OxLogicalVolume* pVolume, QString& rMessage,
                                   bool bRenumber)
{
    if (pBox == nullptr || pVolume == nullptr) {
        rMessage = QObject::tr("No box or volume provided\n");
        return false;
    }

    const int id = pVolume->GetID();
    // For a bypass volume, only the top of the bypass run may go, so volume i stays on drive i. A
    // bypass volume at the next id blocks the deletion.
    if (GetVolumeType(pVolume) == VolumeJBOD) {
        OxLogicalVolume* pNext = pBox->GetVolume(id + 1);
        if (pNext != nullptr && GetVolumeType(pNext) == VolumeJBOD) {
            rMessage = QObject::tr("Only the highest-numbered bypassed volume can be deleted.\n"
                                   "Therefore, this volume can not be deleted.");
            return false;
        }
    }

    int error = 0;
    if (pBox->RemoveVolume(pVolume, &error) == nullptr && error != 2) {
        // error 2: the volume's box link names another box or none, so it
        // has already left this box.
        rMessage = QObject::tr("Logical volume was not a part of the ") + GetProductName()
                   + QObject::tr(", so could not delete");
        return false;
    }

    // For example, deleting id 1 from 0, 1, 2, 3 moves 2 to 1, then 3 to 2; ascending order frees
    // each target id first.
    if (bRenumber) {
        std::vector<OxLogicalVolume*> above;
        for (quint32 i = 0; i < pBox->GetNumVolumes(); ++i) {
            OxLogicalVolume* pOther = pBox->GetVolumeAt(i);
            if (pOther != nullptr && pOther->GetID() > id)
                above.push_back(pOther);
        }
        std::sort(above.begin(), above.end(), [](OxLogicalVolume* pA, OxLogicalVolume* pB) {
            return pA->GetID() < pB->GetID();
        });
        for (OxLogicalVolume* pOther : above)
            pOther->SetID(pOther->GetID() - 1);
    }

    // Close the gaps: the policy's own (modified) partitions move down to
    // one unit after the partition before them; partitions of the layout on
    // the hardware stay where they are, and the hot-spare area keeps its
    // place at the drive end.
    for (quint32 d = 0; d < pBox->GetNumDrives(); ++d) {
        OxPhysDrive* pDrive = pBox->GetDriveAt(d);
        if (pDrive == nullptr)
            continue;
        std::vector<OxPhysPartition*> partitions;
        // A copy is taken in the drive's own partition order, and that order decides which
        // partition each one packs behind.
        for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i)
            partitions.push_back(pDrive->GetPartitionAt(i));
        // Holds the earliest start for the next policy partition. Every partition, moved or not,
        // sets it one OX_LAYOUT_UNIT past its end, so a partition ending at E lets the next
        // modified one start at E + OX_LAYOUT_UNIT.
        quint64 next = 0;
        for (OxPhysPartition* pPartition : partitions) {
            if (pPartition == nullptr || pPartition->GetType() == OxHotSparePartitionType)
                continue;
            if (pPartition->IsModified() && pPartition->GetStartLBA() != next) {
                const quint64 size = pPartition->GetSize();
                pPartition->SetStartLBA(next);
                // The size is read before the start moves and written back after, so the partition
                // spans the same size from its new start.
                pPartition->SetSize(size);
            }
            next = pPartition->GetEndLBA() + OX_LAYOUT_UNIT;
        }
    }
    return true;
}

OxPhysPartition* OxPolicy::CreateReplacementPartition(OxPhysPartition* pBadPartition,
                                                      QString& rMessage)
{
    OxLogicalVolume* pVolume = pBadPartition != nullptr ? pBadPartition->GetLogicalVolume()
                                                        : nullptr;
    if (pVolume == nullptr) {
        rMessage = QStringLiteral("There was no logical volume associated with this bad partition.");
        return nullptr;
    }
    OxPhysDrive* pDrive = pVolume->GetHotSpareDrive();
    if (pDrive == nullptr) {
        rMessage = QStringLiteral("There was no hot spare assigned for this volume.");
        return nullptr;
    }

    // The replacement has the same size as the bad partition and is placed on the volume's
    // hot-spare drive.
    const quint64 size = pBadPartition->GetSize();
    quint64 start = 0;
    if (!pDrive->FindFreeSpace(size, start, true, false)) {
        rMessage = QStringLiteral("There was insufficient capacity on the hot spare drive\n")
                   + QStringLiteral("to create a new partition to replace the bad partition");
        return nullptr;
    }

    rMessage = QStringLiteral("A new partition was successfully created from Drive #")
               + QString::number(pDrive->GetID());
    // After space is found, a drive that has no hot-spare area gets a warning added to the success
    // message.
    if (pDrive->GetHotSparePartition(false) == nullptr)
        rMessage += QStringLiteral(", \nbut the drive can no longer act as a hot spare for any")
                    + QStringLiteral(" other volume");

    // The new partition takes the found start and the bad partition's size; this method adds it to
    // no volume.
    OxPhysPartition* pPartition = OxModelFactory::GetFactory()->CreatePhysPartition(pDrive);
    pPartition->SetStartLBA(start);
    pPartition->SetSize(size);
    return pPartition;
}

bool OxPolicy::IsBypassVolume(OxLogicalVolume* pVolume)
{
    // All conditions must hold: one partial volume, in bypass mode, holding one partition, on a
    // drive whose id equals the volume id, sized to the drive's whole actual capacity. For
    // example, volume 2 on drive 3 is not bypass.
    if (pVolume == nullptr || pVolume->GetNumPartialVolumes() != 1)
        return false;
    OxPartialVolume* pPartialVolume = pVolume->GetPartialVolume(0);
    if (pPartialVolume == nullptr || pPartialVolume->GetMode() != OxPartialVolume::ModeBypass
        || pPartialVolume->GetNumPartitions() != 1)
        return false;
    OxPhysPartition* pPartition = pPartialVolume->GetPartition(0);
    if (pPartition == nullptr)
        return false;
    OxPhysDrive* pDrive = pPartition->GetDrive();
    return pDrive != nullptr && pDrive->GetID() == pVolume->GetID()
           && pPartition->GetSize() == pDrive->GetActualCapacity();
}
