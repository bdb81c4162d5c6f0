#ifndef OXMIRRORRULES_H
#define OXMIRRORRULES_H

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include "OxPhysPartition.h"

class OxBox;
class OxPhysDrive;
class OxSystem;

// What a write to a box's chip may do to the halves of its mirrors: which
// half is good, which halves a pull, a mount, a rebuild or an install may
// mark broken, queue for a copy or keep as they are. Each rule is a pure
// function of a reading of the box (as its chip holds it now) and a
// request; it returns the plan, and the daemon carries it out under the
// same hold of its device list as the reading. A client sends intent (a
// drive to mount or rebuild, a layout); what the chip holds is never taken
// from it.
//
// A half's data lives on the drive that was in its slot when the half was
// last in step, not in the slot: a half counts as good only while its slot
// holds the drive the chip's drive table expects there. A half on any other
// drive (a blank replacement, a drive of another slot) holds nothing of the
// volume, whatever status the map gives it.
//
// The one rule under all of them: a half is marked broken only while its
// partner is a good half, or while it lies on a drive no slot expects (it
// holds nothing), so that a mirror never loses its last good copy to a
// write of the daemon, and a copy only ever runs from a good half.
class OxMirrorRules
{
public:
    // A partition by where it lies (drive and first sector), so that a plan
    // made on one tree of a box applies to any other reading of it.
    struct Place
    {
        int iDriveID = -1;
        quint64 uiStartLBA = 0;
        bool operator==(const Place& rOther) const
        {
            return iDriveID == rOther.iDriveID && uiStartLBA == rOther.uiStartLBA;
        }
    };
    // A partition's new status.
    struct Mark
    {
        Place Where;
        int iStatus = OxPhysPartition::Normal;
        bool operator==(const Mark& rOther) const { return Where == rOther.Where && iStatus == rOther.iStatus; }
    };
    struct Plan
    {
        // Statuses to write into the chip's map.
        QList<Mark> Marks;
        // Broken halves to queue; each copy comes from the half's partner.
        QList<Place> Queue;
        // Volumes (by id) whose only good copy lies on the drive asked for:
        // the request leaves that half as it is.
        QList<int> LeftAlone;
        // A mount: whether the drive is recorded as its slot's and mounted.
        bool bMount = false;
        // A mount not made: why.
        enum class Refusal {
            None,
            // No drive in the slot, or one that gave no serial number.
            NoDrive,
            // The drive the slot already expects: nothing new to mount.
            SlotsOwnDrive,
            // A drive another slot expects (iBelongsIn, of the box
            // BelongsInBox when that is another box): it waits to be put
            // back.
            Moved
        };
        Refusal eRefused = Refusal::None;
        int iBelongsIn = -1;
        QString BelongsInBox;
    };
    // A slot a drive belongs in: in the box read (empty BoxSerial) or in
    // another box, by its serial number; iSlot -1 for none.
    struct Slot
    {
        QString BoxSerial;
        int iSlot = -1;
    };
    // What an install writes into the layout's mirror halves.
    struct InstallPlan
    {
        QList<Mark> Marks;
        // Halves the chip holds that the layout pairs with another partner:
        // the layout's half and the partner the chip pairs it with.
        QList<QPair<Place, Place>> Repaired;
    };

    // A normal partition on a drive that is plugged in and ready and is the
    // drive its slot expects: the only half a copy is made from, and the
    // partner a half must have before it may be marked broken.
    static bool IsGoodHalf(const OxPhysPartition* pPartition);
    // A drive in its slot that is not the one the chip's drive table names
    // for it (a replacement not yet mounted, or a drive of another slot). A
    // drive that gave no serial number (read while it was being plugged or
    // pulled) is none: mounting it would record an empty serial as the
    // slot's drive.
    static bool IsUnexpectedDrive(const OxPhysDrive* pDrive);
    // The slot of the box whose drive table expects the serial number; -1
    // when none does (or the serial is empty).
    static int SlotExpecting(const OxBox& rBox, const QString& rSerial);
    // The slot an unexpected drive in the slot belongs in (another slot of
    // the box expects it): -1 for an expected drive, a new one or none.
    static int MovedFrom(const OxBox& rReading, int iDriveID);
    // The slot the drive in the slot belongs in: for an unexpected drive
    // the slot of the box that expects it (MovedFrom), else a slot of
    // another box of pLastRead (the boxes as the daemon last read them; the
    // box read itself is skipped there) whose drive table expects it, also
    // when the drive's own slot reads as expecting it: a slot that records
    // no drive reads so for whatever drive it holds. The other boxes are never read for this: a reading of another
    // box's chip while this box's device is held could deadlock on the
    // order of the two holds. None for a drive no other slot expects, and
    // for an empty slot or a drive that gave no serial number.
    static Slot BelongsIn(const OxBox& rReading, int iDriveID, const OxSystem* pLastRead);
    // Whether the partition is a mirror half whose partner is a good half.
    static bool HasGoodPartner(const OxPhysPartition* pPartition);

    // The drives of the box that are not plugged in (under the immediate
    // policy): each of their normal halves whose partner is a good half is
    // marked broken and queued, and each broken one is queued. A half whose
    // partner went too is kept: both halves of a pair are never broken. A
    // half the chip copies onto (rebuilding) is kept for the copy's own end.
    static Plan PullSeen(const OxBox& rReading);
    // The mount of a new drive in the slot: refused (nothing planned, the
    // reason in eRefused) for a slot without a plugged-in drive that gave
    // its serial number, for the drive the slot already expects (its halves
    // may hold the volume's only good copy), and for a drive another slot
    // expects, in this box or in one of pLastRead's other boxes (it has
    // moved, and waits to be put back). A new drive holds
    // nothing of any volume: every half on it is marked broken (a half the
    // chip copies onto from a good partner is kept for the copy's end) and
    // queued, even while its partner is away.
    static Plan Mount(const OxBox& rReading, int iDriveID, const OxSystem* pLastRead = nullptr);
    // The rebuild of the drive: its broken and rebuilding halves whose
    // partner is good are queued; a broken half without a good partner has
    // nothing to be copied from and is named in LeftAlone. Nothing is
    // marked.
    static Plan Rebuild(const OxBox& rReading, int iDriveID);
    // What is queued again when the queues were lost (start-up, the device
    // list emptied by a rescan, an install or a failed device): every
    // broken half, and every half being rebuilt from a good partner. Nothing
    // is marked: a half the chip copies onto keeps its state.
    static Plan Requeue(const OxBox& rReading);
    // The statuses an install writes into the mirror halves of the layout a
    // client sent, given the box as its chip holds it. A partition the chip
    // holds is found by where it lies (drive, first sector and size),
    // whatever volume id the layout gives it, so a renumbered pair is the
    // same pair. An install never makes a half good that is not in step
    // with its partner:
    // - a half the chip holds, paired with the partner the chip pairs it
    //   with, keeps the chip's status, a rebuilding one broken, since the
    //   install stops the chip's copy; on a new drive in its slot (not one
    //   another slot expects) it is broken: it holds nothing of the volume;
    // - a half the chip holds that the layout pairs with another partner
    //   is refused (Repaired): the two would mirror different data;
    // - a half whose partner holds the chip's data, but that lies elsewhere
    //   itself, is broken: it holds nothing of the volume yet; of two held
    //   partitions of no mirror made a pair, the second is broken;
    // - a pair the chip holds neither half of is new space, and a partition
    //   of no mirror has no partner to be in step with: both keep what was
    //   sent.
    // The marks name every partition whose status must change.
    static InstallPlan Install(const OxBox& rLayout, const OxBox& rReading);

    static Place PlaceOf(const OxPhysPartition* pPartition);
    // The box's partition at the place; null when there is none.
    static OxPhysPartition* Find(const OxBox& rBox, const Place& rPlace);
    // Sets the marks' statuses in the box, where it has those partitions.
    static void Apply(OxBox& rBox, const QList<Mark>& rMarks);
};

#endif
