#ifndef OXSNAPSHOTCHANGES_H
#define OXSNAPSHOTCHANGES_H

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

class OxPhysDrive;
class OxSystem;

// What changed between two snapshots of the system, as a list in the order
// the monitor tells of it: the readings as a whole, the boxes that came
// (with a configuration the reading already marked as changed) and the first
// box that went; then for each box of the latest reading its five slots (the
// drive, its expected drive, its partitions) and its environment. The
// comparison only reads; what is mailed, logged, marked and written for each
// change is the monitor's (OxMonitor::CompareSnapshots).
//
// A change names its place, not its objects: the box by its index (in the
// latest reading, or in the previous one for a box that went) and serial,
// the slot, and the partition by its position on the previous drive and its
// start sector. The monitor finds the objects when it acts, because what it
// writes for a drive (marks of broken halves, a mount) changes the latest
// reading that the later slots are compared on; it then compares the rest
// again with After.
class OxSnapshotChanges
{
public:
    enum class Kind {
        // The readings as a whole (nothing else is listed with them).
        NoBoxes,            // neither reading has a box
        PreviousUnreadable, // no previous reading
        LatestUnreadable,   // no latest reading: the system has no boxes
        // Boxes.
        BoxAdded,         // the previous reading has no box with the serial
        BoxConfigChanged, // the latest reading marked the box's configuration
        BoxRemoved,       // the first box of the previous reading the latest lacks
        // A slot of a box.
        PreviousDriveMissing, // no drive information in the previous reading
        LatestDriveMissing,   // none in the latest
        DriveReadinessChanged, // ready for action, or no longer (iOld/iNew), pulled or plugged (bPluggedIn)
        DriveReplaced,         // another drive, one the slot does not expect
        ExpectedDriveBack,     // another drive, the one the slot expects: no news, but copies may start
        ExpectedDriveChanged,  // the drive the slot expects changed
        PartitionCountChanged,
        // A partition of the slot's drive (by its place on the previous drive).
        PartitionGeometryChanged, // its size changed
        PartitionRebuilding,      // a copy runs onto it (its progress is news)
        PartitionStatusChanged,   // iOld/iNew the statuses
        // The environment of a box, against what the clients were last told.
        TemperatureTooHigh, // iNew the degrees; at every comparison above the limit
        TemperatureChanged, // iOld reported, iNew now
        SystemFanChanged,   // iNew 1 when the fan runs fast enough now
        SupplyFanChanged,   // the same for the power supply's fan
    };

    struct Change {
        Kind eKind = Kind::NoBoxes;
        int iBox = -1;
        QString BoxSerial;
        int iSlot = -1;
        int iPartition = -1;
        quint64 uiStartLBA = 0;
        int iOld = 0;
        int iNew = 0;
        bool bPluggedIn = false;

        bool operator==(const Change& rOther) const;
    };

    // What the clients were last told of a box's environment.
    struct Environment {
        int iTemperature = 0;
        bool bSystemFanOK = true;
        bool bSupplyFanOK = true;
    };
    // The environment last reported for the box with the id; none when the
    // box has no open device, and the box then compares with itself.
    using ReportedEnvironment = std::function<std::optional<Environment>(int iBoxId)>;

    // What a comparison says in all: information was missing (which
    // outweighs a change), something changed, or nothing did.
    enum class Outcome { InformationMissing = -1, Unchanged = 0, Changed = 1 };

    // Above this many degrees the box is too hot.
    static constexpr int kMaxTemperature = 40;

    static QList<Change> Compare(const OxSystem* pPrevious, const OxSystem* pLatest,
                                 const ReportedEnvironment& rReported);
    // The comparison from the slot after iSlot of the latest reading's box
    // iBox on: that box's later slots and environment, then the later boxes.
    static QList<Change> After(const OxSystem& rPrevious, const OxSystem& rLatest,
                               const ReportedEnvironment& rReported, int iBox, int iSlot);

    // The halves of a slot whose drive changed in one reading that went
    // from normal to broken (the host's writes broke them since the last
    // reading), as PartitionStatusChanged changes of rSlot's place: the
    // other drive's own changes are not compared, these are handled as if
    // the slot had kept its drive.
    static QList<Change> BrokenByWrites(const OxPhysDrive& rOld, const OxPhysDrive& rNew, const Change& rSlot);

    static Outcome OutcomeOf(const QList<Change>& rChanges);
    // Whether the change counts as one (for the push of the snapshot).
    static bool IsChange(Kind eKind);
    // Whether queued copies are to be looked at after the comparison.
    static bool NeedsRebuildCheck(Kind eKind);
};

#endif
