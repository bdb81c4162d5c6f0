#ifndef MODELFIXTURE_H
#define MODELFIXTURE_H

#include "OxObject.h"

#include <QList>
#include <QString>
#include <QXmlAttributes>

#include <memory>
#include <utility>

class OxBox;
class OxPhysDrive;
class OxPhysPartition;

// A small box used by several tests: three drives of different sizes, a
// SAFE volume (mirror over drives 0 and 1) with its hot spare on drive 2, a
// JBOD volume on drive 2 and one partition of drive 1 in no volume. Every
// Modified flag is clear.
std::unique_ptr<OxBox> MakeFixtureBox();

// The exact text the fixture box writes.
QString FixtureBoxXml();

// A partition on the drive at the given unit with the given number of units.
OxPhysPartition* AddPartitionUnits(OxPhysDrive* pDrive, quint64 startUnit, quint64 units);

QString WriteToString(OxObject& rObject);

// Attributes as a reader hands them over.
QXmlAttributes Attributes(const QList<std::pair<QString, QString>>& rPairs);

// Rebuilds model objects from text the way the sentence reader attaches
// them (by the parent's type code), so that the attribute readers can be
// checked on whole trees. Returns null when the text does not parse.
std::unique_ptr<OxObject> LoadModel(const QString& rXml);

#endif
