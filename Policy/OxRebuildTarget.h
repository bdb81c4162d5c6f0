#ifndef OXREBUILDTARGET_H
#define OXREBUILDTARGET_H

#include <QtGlobal>

#include "OxMirrorRules.h"

class OxBox;
class OxPhysDrive;
class OxSystem;

// Where the copy onto a broken mirror half goes, planned on a reading of
// the box without changing it: in place (the half's own drive takes it
// back), on the volume's hot-spare drive, or on another drive of the box
// that holds no part of the volume. The daemon carries the plan out.
class OxRebuildTarget
{
public:
    enum class Kind { None, InPlace, HotSpare, OtherDrive };
    struct Target
    {
        Kind eKind = Kind::None;
        int iDriveID = -1;
        quint64 uiStartLBA = 0;
        // The new partition takes the target drive's hot-spare area: the
        // area goes.
        bool bTakesHotSpareArea = false;
    };

    // Plugged in and ready.
    static bool IsDriveUsable(const OxPhysDrive* pDrive);
    // Usable, and holding room for a rebuilt partition: fewer than three
    // partitions, and with two one of them its hot-spare area.
    static bool IsEligibleTarget(const OxPhysDrive* pDrive);
    // The target of the copy from the source (a queued copy's source) onto
    // its broken partner. None unless the source may be copied from (a good
    // half on the drive its slot expects) and its partner is broken. Off its
    // drive (a copy elsewhere), the broken half's space counts as free and
    // its drive no longer holds the volume. A copy records its destination
    // drive as its slot's (OxMirrorRules::MayRecordForCopy): a drive that
    // another slot of the box, or a slot of another box as last read
    // (pLastRead), expects holds that slot's data, a drive that gives no
    // serial number cannot be recognised, and a drive in a slot whose
    // recorded drive holds a half of a volume would take that half's
    // place: none of them is ever a target.
    static Target Choose(const OxBox& rReading, const OxMirrorRules::Place& rSource,
                         const OxSystem* pLastRead = nullptr);
};

#endif
