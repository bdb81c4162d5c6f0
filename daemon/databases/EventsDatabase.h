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
// opened. A file by that name that is no database at all is set aside (as
// the name with ".damaged" added) and a new one made: the history is not
// worth more than the events still to come. iBusyTimeoutMs as
// OxDatabase::Open.
std::unique_ptr<OxDatabase> OpenEventsDatabase(const QString& rConnectionName,
                                               int iBusyTimeoutMs = OxDatabase::kBusyTimeoutMs);

// One row dated with the database's local time; false when it was not
// written. No event is dropped without a word: before the row, the
// connection is opened again when its name now leads to another file (one
// replaced, or removed and made again), and the rows kept earlier are
// written; a row the file does not take (its table gone: it is made
// again; a file that became no database: set aside and made anew; then
// tried once more) is written to the system's log at error priority with
// its text and kept (OxEventBacklog) until the file takes it. A row of a
// thread without a connection (null) is kept and logged the same way. A
// connection of another thread writes nothing (a fault of the caller).
bool InsertEvent(OxDatabase* pDB, const QString& rBoxSerial, const QString& rDriveManufacturer,
                 const QString& rDriveSerial, const QString& rMessage);
// Writes the rows kept for the connection's file (opening it again first
// when it was replaced); true when none is left waiting.
bool FlushEventBacklog(OxDatabase* pDB);
// Why events are not all in the events file now (rows wait in memory);
// empty when none waits.
QString EventsWaitingReason();

// The newest rows, newest first (rows of the same second newest first too),
// at most EventLogMaxRows; the caller owns the log. Null when the query fails
// or there is no row.
OxEventLog* ReadEventLog(OxDatabase* pDB);

// The date of the newest row whose message is exactly the text; empty when
// there is none.
QString GetLastEventDate(OxDatabase* pDB, const QString& rMessage);

#endif
