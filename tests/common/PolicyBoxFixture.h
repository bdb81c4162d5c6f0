#ifndef POLICYBOXFIXTURE_H
#define POLICYBOXFIXTURE_H

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

class OxBox;
class OxLogicalVolume;
class OxPhysDrive;
class OxPhysPartition;
class OxSystem;

// Boxes for the volume-policy tests, built from drive capacities in units of
// 2^20 sectors, and a compact text form of what the policy made of them.
namespace PolicyBoxFixture {

constexpr quint64 Unit = 0x100000;

inline quint64 Units(quint64 count) { return count * Unit; }

// One drive per entry, ids 0, 1, ... in order. A drive is plugged in unless
// the plugged list says otherwise for its slot. Capacity and ActualCapacity
// are both units x 2^20; drive i of box b has the serial "SN-b-i".
std::unique_ptr<OxBox> MakeBox(const QList<quint64>& units, const QList<bool>& plugged = {},
                               int boxId = 0);

// A system of boxes with ids 0, 1, ..., each built as MakeBox does.
std::unique_ptr<OxSystem> MakeSystem(const QList<QList<quint64>>& boxes);

// A partition that belongs to no volume, as a box may carry one (units).
OxPhysPartition* AddLoosePartition(OxPhysDrive* pDrive, quint64 startUnits, quint64 sizeUnits);

// Loose partitions from a text such as "d1@0+50 d3@10+5" (drive, start and
// size in units).
void AddLoosePartitions(OxBox* pBox, const QString& rPlaces);

// A BIG volume made straight through the model: one partition of sizeUnits
// appended behind the drive's partitions, with the given volume id.
OxLogicalVolume* AddBigVolume(OxBox* pBox, int volumeId, int drive, quint64 sizeUnits);

// The volumes in id order, for example
//   "v0 hs4: m2[d0@0+400 d1@0+400] | v1: m3[d2@0+300]"
// with starts and sizes in units (in sectors with an "s" when not whole).
QString Layout(OxBox* pBox);

// The whole-box FAST layout over five drives with partitions of part units,
// in the form Layout gives: stripe j runs over drives j, j+1, j+2, j+3
// (mod 5), and the partition of round r sits at r x part on its drive.
QString RotatedLayout(quint64 part);

// The hot-spare areas: "d4@100+400(v0,v1)"; an area that protects nothing
// reads "d4@500+0()". Empty when the box has none.
QString HotSpares(OxBox* pBox);

// The partitions that belong to no volume: "d2@0+900".
QString LoosePartitions(OxBox* pBox);

// Empty when every drive's partitions (the hot-spare area at its place
// included) lie side by side without overlap and inside the drive, and every
// volume of the box names the box; otherwise what is wrong.
QString CheckConsistency(OxBox* pBox);

} // namespace PolicyBoxFixture

#endif
