#ifndef FINDORCREATE_H
#define FINDORCREATE_H

#include <QtGlobal>

class OxBox;
class OxLogicalVolume;
class OxPartialVolume;
class OxPhysPartition;

// Find-or-create helpers used while a box is rebuilt from the map table.

// The box's volume with the id, or a new one added to the box.
OxLogicalVolume* FindOrCreateLogicalVolume(OxBox* pBox, int id);
// The partition of the drive that is already linked to the partial volume,
// or a new one added to the drive and put at the position; null when the
// box has no such drive.
OxPhysPartition* FindOrCreatePartition(OxPartialVolume* pPartialVolume, quint32 driveId, int position);

#endif
