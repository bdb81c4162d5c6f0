#ifndef LOGGING_H
#define LOGGING_H

#include <QString>

#include "SystemLog.h"

class OxBox;
class OxDatabase;
class OxPhysDrive;
class OxPhysPartition;

// The daemon's history: rows of the events table, each written through the
// events connection of the calling thread. The outcome of an insert is not
// looked at; a lost row stops nothing.

// A report that cannot go to the events table (a database that does not
// open): the system's log, as below.
void ReportToEventLog(const QString& rText);
// A row without box or drive. Texts that contain "OxDaemon::" in any letter
// case are the daemon's own diagnostics and are not written.
void LogText(OxDatabase* pDB, const QString& rText);
// A row with the box's serial.
void LogBoxEvent(OxDatabase* pDB, OxBox* pBox, const QString& rText);
// A row with the serial of the drive's box, the drive's model name and its
// serial; the drive must belong to a box.
void LogDriveEvent(OxDatabase* pDB, OxPhysDrive* pDrive, const QString& rText);
// The same for the partition's drive and box; the partition must belong to
// both.
void LogPartitionEvent(OxDatabase* pDB, OxPhysPartition* pPartition, const QString& rText);

#endif
