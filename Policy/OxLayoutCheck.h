#ifndef OXLAYOUTCHECK_H
#define OXLAYOUTCHECK_H

#include <QString>
#include <QtGlobal>

class OxBox;
class OxLogicalVolume;
class OxPhysDrive;

// Whether a box's volume layout can be written to the chip of the box that
// is really there. The chip stores whatever it is given, cut to the widths
// of its tables, so a layout that does not fit comes back changed or not at
// all: it is refused before anything is written. The daemon checks every
// configuration a client installs against the box it reads from the chip,
// and the manager checks a layout against the box it was read from before
// it sends it.
//
// A layout that fits is read back from the chip as it was sent. What fits:
// - drives: the box's own slots, no more and no fewer;
// - volumes: ids the map's four bits can name; partial volumes numbered
//   from 0, no more in all than the map has entries, each complete for its
//   mode (Bypass: the volume's only partial volume, one partition on the
//   drive of the volume's own number, which it takes whole from sector 0;
//   RAID0 2 or 4 partitions, RAID1 2, Normal 1, RAID10 4), its positions
//   filled from 0,
//   its partitions of one size and each on a drive of its own. (A box
//   without any volume is no layout at all; writing refuses it on its own.)
// - partitions: in a volume, at least one unit long, starting and ending
//   on whole units, inside the drive's actual capacity and clear of each
//   other. The capacity of an empty slot is not known: there only the
//   map's 28-bit unit fields bound them (a pulled drive keeps its place in
//   the layout). Bypass partitions take the whole drive whatever their
//   size says, so only their drive counts;
// - hot spares: named drives of the box that are plugged in (the chip
//   copies onto whatever drive is later put into an empty slot, unasked),
//   at most as many as the hot-spare table holds; a spare drive holds no
//   partition, or one and then protects one volume (the reader passes over
//   any other); room behind its last partition for the largest share the
//   protected volumes hold of any one drive.
// - ids and sector numbers: every one of the layout was read as the number
//   that was sent (a negative one reads as 0, which is not what was sent).
class OxLayoutCheck
{
public:
    // Takes out what the chip's write leaves out, so that the layout reads
    // back as it is: volumes without a partial volume (they get no map
    // entry) and hot-spare areas that protect no volume (the hot-spare
    // table lists only the volumes' spares). Both programs drop them before
    // checking and writing.
    static void DropUnwritten(OxBox& rLayout);

    // True when the layout fits the box; otherwise false with a translated
    // text naming the first problem in rProblem. rHardware gives the
    // drives as they are: which slots exist, which are plugged in, and
    // their capacities.
    static bool Fits(const OxBox& rLayout, const OxBox& rHardware, QString& rProblem);

    // The sectors behind the drive's last ordinary partition on a drive of
    // that capacity. A partition's EndLBA is the first sector of its last
    // unit, so the partition reaches up to StartLBA + size; counting only up
    // to EndLBA would let a hot-spare area at the drive end overlap that
    // last unit.
    static quint64 RoomAfterLastPartition(const OxPhysDrive& rDrive, quint64 uiCapacity);

    // The one rule for a hot spare: whether the drive with id iDriveId may
    // be rVolume's hot spare in rLayout, every other volume keeping the
    // spare it has (rVolume's own spare, if any, is replaced). True when the
    // layout would then fit as far as its hot spares go; otherwise false
    // with a translated text naming why in rWhy. Fits asks it for every
    // spare of a layout; the volume editor asks it for every drive it could
    // offer as the spare of the volume being edited.
    static bool MayBeHotSpare(const OxBox& rLayout, const OxBox& rHardware, const OxLogicalVolume& rVolume,
                              int iDriveId, QString& rWhy);

private:
    static bool HotSparesFit(const OxBox& rLayout, const OxBox& rHardware, QString& rProblem);
};

#endif
