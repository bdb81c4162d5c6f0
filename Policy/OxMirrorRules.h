#ifndef OXMIRRORRULES_H
#define OXMIRRORRULES_H

#include <QList>
#include <QtGlobal>

class OxBox;
class OxPhysDrive;
class OxPhysPartition;

// What a write to a box's chip may do to the halves of its mirrors: which
// half is good, which halves a pull, a mount, a rebuild or an install may
// mark broken, queue for a copy or keep as they are. Each rule is a pure
// function of a reading of the box (as its chip holds it now) and a
// request; it returns the plan, and the daemon carries it out under the
// same hold of its device list as the reading. A client sends intent (a
// drive to mount or rebuild, a layout); what the chip holds is never taken
// from it.
//
// The one rule under all of them: a half is marked broken only while its
// partner is a good half, so that a mirror never loses its last good copy
// to a write of the daemon, and a copy only ever runs from a good half.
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
        int iStatus = 0;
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
    };

    // A normal partition on a drive that is plugged in and ready: the only
    // half a copy is made from, and the partner a half must have before it
    // may be marked broken.
    static bool IsGoodHalf(const OxPhysPartition* pPartition);
    // A drive in its slot that is not the one the chip's drive table names
    // for it (a replacement not yet mounted). A drive that gave no serial
    // number (read while it was being plugged or pulled) is none: mounting
    // it would record an empty serial as the slot's drive.
    static bool IsUnexpectedDrive(const OxPhysDrive* pDrive);
    // Whether the partition is a mirror half whose partner is a good half.
    static bool HasGoodPartner(const OxPhysPartition* pPartition);

    // The drives of the box that are not plugged in (under the immediate
    // policy): each of their normal halves whose partner is a good half is
    // marked broken and queued, and each broken one is queued. A half whose
    // partner went too is kept: both halves of a pair are never broken. A
    // half the chip copies onto (rebuilding) is kept for the copy's own end.
    static Plan PullSeen(const OxBox& rReading);
    // The mount of the drive in the slot: refused (nothing planned) for a
    // slot without a plugged-in drive. Every half with a good partner is
    // marked broken (when normal) and queued; a normal half whose partner
    // is not good holds the only good copy and is left alone; a drive all
    // of whose mirrored halves were left alone is not mounted.
    static Plan Mount(const OxBox& rReading, int iDriveID);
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
    // client sent, given the box as its chip holds it. An install never
    // makes a half good that is not in step with its partner:
    // - a half the chip holds already (same volume, drive, first sector and
    //   size) keeps the chip's status, a rebuilding one broken, since the
    //   install stops the chip's copy;
    // - a half whose partner the chip holds, but that lies elsewhere itself,
    //   or that lies on a drive other than the one the chip expects in its
    //   slot, is broken: it holds nothing of the volume yet;
    // - a pair the chip holds neither half of is new space, and a partition
    //   of no mirror has no partner to be in step with: both keep what was
    //   sent.
    // Returns a mark for every partition whose status must change.
    static QList<Mark> Install(const OxBox& rLayout, const OxBox& rReading);

    static Place PlaceOf(const OxPhysPartition* pPartition);
    // The box's partition at the place; null when there is none.
    static OxPhysPartition* Find(const OxBox& rBox, const Place& rPlace);
    // Sets the marks' statuses in the box, where it has those partitions.
    static void Apply(OxBox& rBox, const QList<Mark>& rMarks);
};

#endif
