#ifndef EVENTSDATABASE_H
#define EVENTSDATABASE_H

#include <QString>

#include <memory>

#include "OxDatabase.h"

class OxEventLog;

// The events database: table Events (Date, BoxSN, DriveManufacturer, DriveSN,
// Message), one row per logged event, texts stored as code lists, never
// pruned. Every statement binds its values.

// Its file, in the working directory of the daemon.
inline constexpr char EventsDatabaseFile[] = "Ox_Events.db";
// The most rows the event log hands out.
inline constexpr int EventLogMaxRows = 501;

// Opens the file under the connection name in the calling thread and makes
// the table (an existing table and its rows stay); null when it cannot be
// opened.
std::unique_ptr<OxDatabase> OpenEventsDatabase(const QString& rConnectionName);

// One row dated with the database's local time; false when it was not
// written.
bool InsertEvent(OxDatabase* pDB, const QString& rBoxSerial, const QString& rDriveManufacturer,
                 const QString& rDriveSerial, const QString& rMessage);

// The newest rows, newest first (rows of the same second newest first too),
// at most EventLogMaxRows; the caller owns the log. Null when the query fails
// or there is no row.
OxEventLog* ReadEventLog(OxDatabase* pDB);

// The date of the newest row whose message is exactly the text; empty when
// there is none.
QString GetLastEventDate(OxDatabase* pDB, const QString& rMessage);

#endif
