#ifndef OXCOPYIDENTITY_H
#define OXCOPYIDENTITY_H

#include <QList>
#include <QString>
#include <QtGlobal>

#include "OxMirrorRules.h"

class OxBox;
class OxPhysPartition;

// Which copy the chip's report of a copy belongs to. The chip keeps the
// status of the last copy it ran (done, stopped, an error) until the next
// copy command, and a copy onto the same slot and partial volume has the
// same copy id, so a report says nothing of which drive was written, nor
// of which start of a copy between the same two drives it is. The daemon
// keeps a record of the one start it made on each box, committed before it
// marks the half rebuilding, and marks it taken once the chip took the
// copy command (or is seen running or stopping that copy); a "done" is
// taken only for a record so marked, and only while the drives it started
// on are in their slots. A half the map marks as rebuilding that no
// recorded copy runs onto holds nothing that can be trusted: it is broken,
// and copied again from its first sector when its partner is good.
class OxCopyIdentity
{
public:
    // The copy the daemon started on a box: the source and the destination
    // half, each by its slot, the serial number of the drive there and its
    // first sector, the chip's copy id and the number of sectors.
    struct Record
    {
        quint8 uiCopyID = 0;
        int iSourceDrive = -1;
        QString SourceSerial;
        quint64 uiSourceStart = 0;
        int iDestinationDrive = -1;
        QString DestinationSerial;
        quint64 uiDestinationStart = 0;
        quint64 uiAmount = 0;
        // The chip took this start: its copy command was acknowledged, or
        // the copy was seen running or stopped.
        bool bTaken = false;

        bool IsValid() const { return iSourceDrive >= 0 && iDestinationDrive >= 0; }
        bool operator==(const Record& rOther) const;
    };

    // What the chip said of its copy when the box was read.
    enum class ChipCopy {
        Unknown,  // the status could not be read
        None,     // no copy, or one that ended otherwise
        Copying,
        Stopped,  // stopped, to be resumed where it stopped
        Done
    };
    struct ChipState
    {
        ChipCopy eCopy = ChipCopy::Unknown;
        quint8 uiCopyID = 0;
        quint64 uiRequested = 0;
    };

    // What is done about the halves marked rebuilding.
    struct Plan
    {
        // The chip's copy is not the recorded one, or its drives changed:
        // it is cancelled before anything is marked.
        bool bCancel = false;
        // Halves no recorded copy runs onto, marked broken.
        QList<OxMirrorRules::Mark> Marks;
        // Those of them copied again from their first sector.
        QList<OxMirrorRules::Place> Queue;
        // A half was left for the next reading: its drive, or its
        // partner's, gave no serial number.
        bool bWaiting = false;
    };

    // The readings in a row a drive that gives no serial number is waited
    // for, at a half marked rebuilding, before it is taken for what it then
    // is: nobody's, a drive no copy record names.
    static constexpr int ReadingsGivenToSerials = 3;

    // The record of a copy from the source onto the destination under the
    // copy id, as the two halves lie in a reading.
    static Record RecordOf(const OxPhysPartition& rSource, const OxPhysPartition& rDestination, quint8 uiCopyID);
    // Whether the record is of a copy onto the half from its partner, with
    // the drives it started on still in both slots.
    static bool IsCopyOnto(const Record& rRecord, const OxPhysPartition& rHalf);
    // Whether the chip's report of an ended copy (its copy id and amount)
    // may change the half: the report is of the recorded copy onto it, and
    // a "done" (bDone) only of a start the chip is known to have taken:
    // another start between the same drives that the chip never took may
    // have left an earlier copy's "done" in place.
    static bool MayTakeOutcome(const Record* pRecord, const OxPhysPartition& rHalf, quint8 uiChipCopyID,
                               quint64 uiChipRequested, bool bDone);
    // Whether what the chip says of its copy shows that it took the
    // recorded start: the copy runs, or stopped, onto the recorded half of
    // the reading.
    static bool ShowsTaken(const Record* pRecord, const OxBox& rReading, const ChipState& rChip);
    // Whether the reading shows the recorded destination drive in its slot.
    static bool DestinationInSlot(const Record& rRecord, const OxBox& rReading);
    // Whether a copy from the source onto the destination may go on where
    // the chip stopped it: only the recorded copy, taken by the chip, onto
    // the drive it started on, when that drive was seen in its slot at
    // every reading since the record was made (bWatched): a drive out for a
    // while missed the writes made meanwhile, in the part already copied.
    static bool MayResume(const Record* pRecord, const OxPhysPartition& rSource, const OxPhysPartition& rDestination,
                          bool bWatched);
    // Whether the half may be copied from: a good half on the drive the
    // chip expects in its slot.
    static bool IsCopySource(const OxPhysPartition* pHalf);
    // The halves of the reading marked rebuilding, against the record and
    // what the chip says of its copy: the recorded copy runs on; any other
    // half is broken (its copy cancelled when the chip still runs it) and
    // queued when its partner may be copied from. A half whose drive, or
    // whose partner's drive, was caught half plugged (no serial number) is
    // left for the next reading, unless bSerialsWaitedFor: such drives gave
    // none for ReadingsGivenToSerials readings in a row, and are nobody's.
    static Plan Check(const OxBox& rReading, const Record* pRecord, const ChipState& rChip,
                      bool bSerialsWaitedFor = false);
};

#endif
