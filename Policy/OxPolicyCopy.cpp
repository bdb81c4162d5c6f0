// Copying a volume layout from one box (or system) to another. Nothing is
// cloned: each source volume is measured (kind, space per slot, hot-spare
// slot) and built afresh on the destination's own drives through
// CreateVolume, so every rule of volume creation applies there.

#include "OxPolicy.h"

#include "OxAssert.h"
#include "OxBox.h"
#include "OxConfirmHook.h"
#include "OxLogicalVolume.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"
#include "ProductIdentity.h"

#include <QObject>

#include <algorithm>
#include <vector>

namespace {

constexpr int NumSlots = static_cast<int>(MAX_NUM_DRIVES);

// The shape of one source volume as the copy rebuilds it.
struct VolumeShape
{
    bool bCopyable = false;
    quint32 mode = 0;
    OxPolicy::DriveSizes sizes{};
    int hotSpareSlot = -1;
};

VolumeShape Measure(OxLogicalVolume* pVolume)
{
    VolumeShape shape;
    if (OxPhysDrive* pHotSpare = pVolume->GetHotSpareDrive())
        shape.hotSpareSlot = pHotSpare->GetID();

    bool bModeKnown = false;
    bool bSameMode = true;
    for (quint32 id = 0; id < pVolume->GetNumPartialVolumes(); ++id) {
        OxPartialVolume* pPartialVolume = pVolume->GetPartialVolume(static_cast<int>(id));
        if (pPartialVolume == nullptr)
            continue;
        if (!bModeKnown) {
            shape.mode = pPartialVolume->GetMode();
            bModeKnown = true;
        } else if (pPartialVolume->GetMode() != shape.mode) {
            bSameMode = false;
        }
    }
    for (const OxPhysPartition* pPartition : pVolume->Partitions()) {
        const int slot = pPartition->GetDrive()->GetID();
        if (slot >= 0 && slot < NumSlots)
            shape.sizes[static_cast<size_t>(slot)] += pPartition->GetSize();
    }
    shape.bCopyable = bModeKnown && bSameMode;
    return shape;
}

} // namespace

bool OxPolicy::CopyConfiguration(OxSystem* pSource, OxSystem* pDestination, QString& rMessage)
{
    OX_ASSERT(pSource != 0);
    OX_ASSERT(pDestination != 0);
    if (pSource == pDestination) {
        // Each box would be emptied before its own volumes were measured.
        rMessage = QObject::tr("Unable to copy configuration because the source and\n"
                               "the destination are the same system.");
        return false;
    }
    if (pSource->GetNumBoxes() != pDestination->GetNumBoxes()) {
        rMessage = QObject::tr("Unable to copy configuration because the systems have\n"
                               "a different number of boxes.");
        return false;
    }
    for (quint32 i = 0; i < pSource->GetNumBoxes(); ++i) {
        OxBox* pFrom = pSource->GetBoxAt(i);
        OxBox* pTo = pDestination->GetBoxAt(i);
        if (pFrom == nullptr || pTo == nullptr) {
            rMessage = QObject::tr("There was a problem retrieving the boxes from a system.\n"
                                   "Unable to copy.");
            return false;
        }
        if (!CopyBoxConfiguration(pFrom, pTo, rMessage))
            return false;
    }
    return true;
}

bool OxPolicy::CopyBoxConfiguration(OxBox* pSource, OxBox* pDestination, QString& rMessage)
{
    OX_ASSERT(pSource != 0);
    OX_ASSERT(pDestination != 0);
    if (pSource == pDestination) {
        // The destination's volumes go before the source's are measured, so
        // a box copied onto itself would end up empty.
        rMessage = QObject::tr("Unable to copy configuration because the source and\n"
                               "the destination are the same box.");
        return false;
    }
    const quint32 numDrives = pSource->GetNumDrives();
    if (numDrives != pDestination->GetNumDrives()) {
        rMessage = QObject::tr("Cannot copy a configuration that does not have the\n"
                               "same number of physical disk drives.");
        return false;
    }

    bool bSerialsMatch = true;
    for (quint32 id = 0; id < numDrives; ++id) {
        OxPhysDrive* pFrom = pSource->GetDrive(static_cast<int>(id));
        OxPhysDrive* pTo = pDestination->GetDrive(static_cast<int>(id));
        if (pFrom == nullptr || pTo == nullptr) {
            // A box description (a hand-made file, say) whose drives do not
            // fill the slots 0 to n-1 cannot be paired slot by slot.
            rMessage = QObject::tr("Cannot copy a configuration that has no drive #")
                       + QString::number(id) + QObject::tr(".");
            return false;
        }
        if (pFrom->GetSerialNumber() != pTo->GetSerialNumber())
            bSerialsMatch = false;
    }

    if (!bSerialsMatch) {
        const QString caption = QObject::tr(GetProductName().toLocal8Bit().constData());
        const QString question =
            QObject::tr("One or more drives' serial number from the file do not match")
            + QObject::tr(" drives' serial number in the box, do you wish to continue?");
        if (!OxConfirmHook::Ask(caption, question)) {
            rMessage = QObject::tr("Serial Number of drives do not match.");
            return false;
        }
    }

    // From here on the destination's old layout is gone.
    pDestination->DeleteAllVolumes();

    // Source volumes in ascending id order; a layout whose ids have gaps is
    // copied whole (not only the ids below the number of volumes), each
    // volume taking the lowest free id of the destination.
    std::vector<OxLogicalVolume*> volumes;
    for (quint32 i = 0; i < pSource->GetNumVolumes(); ++i) {
        OxLogicalVolume* pVolume = pSource->GetVolumeAt(i);
        if (pVolume != nullptr && pVolume->GetID() >= 0)
            volumes.push_back(pVolume);
    }
    std::stable_sort(volumes.begin(), volumes.end(), [](OxLogicalVolume* pA, OxLogicalVolume* pB) {
        return pA->GetID() < pB->GetID();
    });

    for (OxLogicalVolume* pVolume : volumes) {
        const VolumeShape shape = Measure(pVolume);
        if (!shape.bCopyable)
            continue;
        if (CreateVolume(*pDestination, rMessage, shape.mode, shape.sizes, shape.hotSpareSlot, -1)
            == nullptr)
            return false;
    }

    pDestination->SetModified(true);
    return true;
}
