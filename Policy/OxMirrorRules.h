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
// drive (a blank replacement, a drive of another slot, a drive that gives no
// serial number) holds nothing of the volume, whatever status the map gives
// it. The drive table is therefore the only record of which drive holds
// which data: it changes only by a deliberate act (the mount of a new
// drive, the start of a copy onto a drive, an install of new space on a
// drive no slot expects), and a slot whose recorded drive holds the last
// good copy of a volume is never given another drive (DriveTable).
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
        OxPhysPartition::State eStatus = OxPhysPartition::Normal;
        bool operator==(const Mark& rOther) const { return Where == rOther.Where && eStatus == rOther.eStatus; }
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
            Moved,
            // The drive the slot records (WaitsFor) holds the last good copy
            // of the volumes in LeftAlone: the slot waits for it.
            LastGoodCopy
        };
        Refusal eRefused = Refusal::None;
        int iBelongsIn = -1;
        QString BelongsInBox;
        QString WaitsFor;
    };
    // A slot a drive belongs in: in the box read (empty BoxSerial) or in
    // another box, by its serial number; iSlot -1 for none.
    struct Slot
    {
        QString BoxSerial;
        int iSlot = -1;
    };
    // One slot's entry of the drive table that a write carries: kept as the
    // chip holds it, or the drive in the slot recorded (its serial number
    // and model).
    struct TableEntry
    {
        enum class Kind { Keep, Record };
        Kind eKind = Kind::Keep;
        QString Serial;
        QString Model;
        bool operator==(const TableEntry& rOther) const
        {
            return eKind == rOther.eKind && Serial == rOther.Serial && Model == rOther.Model;
        }
    };
    // What an install writes into the layout's mirror halves.
    struct InstallPlan
    {
        QList<Mark> Marks;
        // Halves the chip holds that the layout pairs with another partner:
        // the layout's half and the partner the chip pairs it with.
        QList<QPair<Place, Place>> Repaired;
    };

    // A normal partition on a drive that is plugged in and ready and is its
    // slot's own (IsSlotsOwnDrive): the only half a copy is made from, and
    // the partner a half must have before it may be marked broken.
    static bool IsGoodHalf(const OxPhysPartition* pPartition);
    // The drive in the slot is the one the chip's drive table records there
    // and no other slot of its box records it. A drive that gave no serial
    // number is never one: it cannot be told from any other drive. Nor is
    // a drive another slot records, also in a slot that records none (such
    // a slot reads as expecting whatever it holds).
    static bool IsSlotsOwnDrive(const OxPhysDrive* pDrive);
    // A drive in its slot that is not the one the chip's drive table names
    // for it (a replacement not yet mounted, or a drive of another slot). A
    // drive that gave no serial number is none: it is nobody's
    // (GivesNoSerial).
    static bool IsUnexpectedDrive(const OxPhysDrive* pDrive);
    // A drive in its slot that gave no serial number: read while it was
    // being plugged or pulled, or one that never gives any. It is nobody's:
    // never a good half, never a copy's source or destination, never
    // recorded.
    static bool GivesNoSerial(const OxPhysDrive* pDrive);
    // The slot of the box, other than iExceptSlot, whose drive table
    // expects the serial number; -1 when none does (or the serial is empty).
    // The first of SlotsExpecting.
    static int SlotExpecting(const OxBox& rBox, const QString& rSerial, int iExceptSlot = -1);
    // Every slot of the box, other than iExceptSlot, whose drive table
    // expects the serial number, in the box's order: more than one only in
    // a drive table that records a drive twice. None for an empty serial.
    static QList<int> SlotsExpecting(const OxBox& rBox, const QString& rSerial, int iExceptSlot = -1);
    // The slot of the box that a drive in the slot belongs in: another slot
    // that expects it, wherever it lies now, a free slot included. -1 for a
    // drive no other slot of the box expects, and for none.
    static int MovedFrom(const OxBox& rReading, int iDriveID);
    // The slot the drive in the slot belongs in: the slot of this box that
    // expects it (MovedFrom), else a slot of another box of pLastRead (the
    // boxes as the daemon last read them; the box read itself is skipped
    // there) whose drive table expects it, also when the drive's own slot
    // reads as expecting it: a slot that records no drive reads so for
    // whatever drive it holds. The other boxes are never read for this: a
    // reading of another box's chip while this box's device is held could
    // deadlock on the order of the two holds. None for a drive no other
    // slot expects, and for an empty slot or a drive that gave no serial
    // number.
    static Slot BelongsIn(const OxBox& rReading, int iDriveID, const OxSystem* pLastRead);
    // Whether the partition is a mirror half whose partner is a good half.
    static bool HasGoodPartner(const OxPhysPartition* pPartition);
    // The half holds the last good copy of its volume: normal in the map
    // (its data on the drive its slot records, present or not), while its
    // partner is broken, being rebuilt, away, not ready or on a drive its
    // slot does not record. Its slot is never given another drive.
    static bool IsLastGoodHalf(const OxPhysPartition* pHalf);
    // Whether a copy may record the drive in the slot as the slot's drive
    // before it writes onto it: the drive gave its serial number and no
    // other slot of any attached box expects it, and it is the slot's own
    // already or the slot holds no part of any volume but the half copied
    // onto (pDestination, in place; none for a new partition), so that no
    // half's data is given up with the slot.
    static bool MayRecordForCopy(const OxBox& rReading, int iSlot, const OxSystem* pLastRead,
                                 const Place* pDestination);

    // The drives of the box that are not plugged in (under the immediate
    // policy): each of their normal halves whose partner is a good half is
    // marked broken and queued, and each broken one is queued. A half whose
    // partner went too is kept: both halves of a pair are never broken. A
    // half the chip copies onto (rebuilding) is kept for the copy's own end.
    static Plan PullSeen(const OxBox& rReading);
    // The mount of a new drive in the slot: refused (nothing planned, the
    // reason in eRefused) for a slot without a plugged-in drive that gave
    // its serial number, for the drive the slot already expects (its halves
    // may hold the volume's only good copy), for a drive another slot
    // expects, in this box or in one of pLastRead's other boxes (it has
    // moved, and waits to be put back), and for a slot whose recorded drive
    // holds the last good copy of a volume (the volume waits for that
    // drive). A new drive holds nothing of any volume: every half on it is
    // marked broken (a half the chip copies onto from a good partner is
    // kept for the copy's end) and queued.
    static Plan Mount(const OxBox& rReading, int iDriveID, const OxSystem* pLastRead = nullptr);
    // The drives in their slots that give no serial number, once the wait
    // for one is over: each half on them whose partner is a good half is
    // marked broken (a copy onto it is none the daemon can recognise) and
    // queued, to be copied elsewhere; a half that is its volume's last good
    // copy is left as it is.
    static Plan NoSerial(const OxBox& rReading);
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
    //   install stops the chip's copy; with another drive than its slot's
    //   in the slot (a new one, or one that gives no serial number) it is
    //   broken while its partner is good: its slot goes on expecting the
    //   drive away, which misses the writes; as the last good copy it is
    //   left as it is, and waits for that drive;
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
    // The drive table that a write of the layout (an install, the
    // configuration written at a copy's start, a mount's table) leaves in
    // the chip that holds the reading, slot by slot. It changes only by a
    // deliberate act:
    // - iRecordSlot (the drive mounted, a copy's destination) records the
    //   drive in it;
    // - a slot whose recorded drive holds a half the layout keeps (a
    //   partition the chip holds, by place and size) keeps its entry,
    //   whether that drive is present, away, replaced or moved: the record
    //   is the only one of where that data lies;
    // - a slot where the layout lays new space (an install's new volume)
    //   records the drive present there, unless it gave no serial number
    //   or a slot of any attached box expects it (pLastRead: the other
    //   boxes as last read);
    // - every other slot keeps its entry.
    static QList<TableEntry> DriveTable(const OxBox& rLayout, const OxBox& rReading, const OxSystem* pLastRead,
                                        int iRecordSlot = -1);

    static Place PlaceOf(const OxPhysPartition* pPartition);
    // The box's partition at the place; null when there is none.
    static OxPhysPartition* Find(const OxBox& rBox, const Place& rPlace);
    // Sets the marks' statuses in the box, where it has those partitions.
    static void Apply(OxBox& rBox, const QList<Mark>& rMarks);
};

#endif
