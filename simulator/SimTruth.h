#ifndef SIMTRUTH_H
#define SIMTRUTH_H

#include <QByteArray>
#include <QString>

#include "SimLayout.h"

struct SimBoxState;
struct SimDrive;
struct SimExtent;
struct SimContent;
struct SimDataSet;

// What the drives of a box hold, kept beside the chip's state as the chip
// and the host act: the map's pieces followed into data sets, the host's
// writes raising their generations, copies carrying a source's generation
// onto their destination, and the halves the chip degrades. No command of
// the chip reads or reports any of it; the box tool prints it, and tests
// read it to check what the daemon did against what the drives hold.
//
// A half's drive is the drive its slot holds when that is the one the
// chip's drive table records for the slot (a slot that records none takes
// whatever drive it holds): the chip writes a volume's half only there.
class SimTruth
{
public:
    // Follows the live map's pieces into the box's data sets: a piece that
    // keeps a place of a data set carries it on, any other piece starts a
    // new one named after the box file. Called whenever the live map may
    // have changed its layout.
    static void FollowLayout(SimBoxState& rState, const QString& rBoxName);
    // The data set following a place of the layout; null when none does.
    static const SimDataSet* DataSetAt(const SimBoxState& rState, int iSlot, quint64 uiStart);
    static SimDataSet* FindDataSet(SimBoxState& rState, const QString& rId);

    // The serial number the drive table records for the slot (empty: none).
    static QString RecordedSerial(const SimBoxState& rState, int iSlot);
    // The five slots' recorded serial numbers.
    static QStringList RecordedSerials(const QByteArray& rEeprom0);
    // Whether the slot holds its halves' drive: present, and the one its
    // drive table records (any drive where it records none).
    static bool HoldsItsDrive(const SimBoxState& rState, int iSlot);
    // Whether the half is written as the destination of the chip's copy:
    // while the copy runs or is stopped, and once done until the map
    // changes the half.
    static bool IsCopyDestination(const SimBoxState& rState, const SimLayout::Half& rHalf);

    // What the stretch of the drive at the first sector holds.
    static SimContent ContentAt(const SimDrive& rDrive, quint64 uiStart);
    static const SimExtent* FindExtent(const SimDrive& rDrive, quint64 uiStart);

    // The chip took a copy command: its job runs now. The destinations'
    // stretches hold nothing whole from here on (a resumed copy goes on
    // with the one it continues), and the start is logged with what each
    // held.
    static void CopyCommanded(SimBoxState& rState, qint64 nowMs);
    // The chip's copy has just ended (the job's status says how): a copy
    // done brings its destination to its source's generation when it may.
    static void CopyEnded(SimBoxState& rState, qint64 nowMs);
    // The drive in the slot was changed by hand (it was uiOldDrive, 0 for
    // none) while the chip's copy may run: a drive put into a destination
    // slot is written by the copy from where it stands, a source changed
    // under it spoils the copy.
    static void SlotChanged(SimBoxState& rState, int iSlot, quint32 uiOldDrive, qint64 nowMs);
    // A mount command for the slot.
    static void Mounted(SimBoxState& rState, int iSlot, qint64 nowMs);
    // The drive table was written; logged when what it records changed.
    static void DriveTableWritten(SimBoxState& rState, const QByteArray& rBefore, qint64 nowMs);

    // The host writes to the volume: for each of its pieces with a half
    // the chip writes, the data set's newest generation rises and reaches
    // every half written; a half the chip would write whose drive is not
    // there or failed is marked broken in the map. A piece none of whose
    // normal halves can be written raises nothing and marks nothing. False when nothing of the
    // volume was written; rReport says what was done.
    static bool HostWrite(SimBoxState& rState, const QString& rBoxName, int iVolumeId, qint64 nowMs,
                          QString& rReport);

private:
    static SimExtent& ExtentOf(SimDrive& rDrive, quint64 uiStart, quint64 uiSize);
    // Everything else on the drive that the stretch overlaps holds nothing
    // whole any more.
    static void SpoilOverlaps(SimDrive& rDrive, quint64 uiStart, quint64 uiSize);
    static bool TookEveryWrite(const SimBoxState& rState, const SimExtent& rExtent);
};

#endif
