#ifndef CONFIGDATABASE_H
#define CONFIGDATABASE_H

#include <QHash>
#include <QString>

#include <memory>

#include "OxCopyIdentity.h"
#include "OxDatabase.h"

class OxEmailNotifyCmd;

// The configuration database: table SystemInfo (Item, Value), one row per
// setting, table NotifyEventInfo (Name, Message, Schedule), one e-mail rule
// per event, and table TrustedSources (Source, LastGood), one row per
// source of password checks that gave the right password (OxTrustedSources),
// with when it last did, in seconds since the epoch, and table CopyRecords,
// one row per box (BoxSN) for the one start of a copy the daemon made there
// (OxCopyIdentity::Record, with Taken 1 once the chip took it), so that a
// copy outlives a restart. Every write replaces its items inside one transaction and
// reports success only when all of it was stored; a failed write leaves the
// stored values as they were. Every statement binds its values.

// Its file, in the working directory of the daemon.
inline constexpr char ConfigDatabaseFile[] = "Ox_Config.db";

// Opens the file under the connection name in the calling thread; null
// when it cannot be opened (the reason in *pError: no database at all,
// cut short, locked by another program past the wait). Only a file this
// open makes (bMayCreate, and no file by that name) is a fresh database:
// it gets its tables and a password row that stands for the built-in
// password. A file that was there is sound with its settings table
// (ConfigDatabaseDamage), with or without a password row; then the tables
// a later version added are made, and a damaged one is opened as it is,
// never given tables, so that its password checks keep failing until the
// file is removed on purpose.
std::unique_ptr<OxDatabase> OpenConfigDatabase(const QString& rConnectionName, bool bMayCreate = true,
                                               QString* pError = nullptr,
                                               int iBusyTimeoutMs = OxDatabase::kBusyTimeoutMs);

// Why the database can no longer be trusted with the password (no
// settings table, or a query that cannot run); empty when it is sound.
QString ConfigDatabaseDamage(OxDatabase* pDB);
// Whether a cause of the above, or of a failed open, is another program's
// lock on the file (which passes by itself) rather than damage.
bool IsConfigLockCause(const QString& rCause);

// The stored password: a hash record as stored, a legacy code list decoded,
// a legacy value without a comma as it is; the default password (rDefault)
// while there is no password row or it holds an empty value (a fresh
// database, or one where no password was ever set). False when the query
// cannot run: a database that has lost its settings table never falls back
// to the default. pIsDefault tells whether the default was given.
bool ReadPassword(OxDatabase* pDB, QString& rPassword, const QString& rDefault,
                  bool* pIsDefault = nullptr);
// Stores the password's hashed form (OxPassword::Make) in place of the
// earlier one; nothing stores a password in clear.
bool WritePassword(OxDatabase* pDB, const QString& rPassword);

// Stored values replace the caller's; missing items leave them. Always true.
bool ReadRebuildPolicy(OxDatabase* pDB, int& rPolicy, QString& rProgram);
bool WriteRebuildPolicy(OxDatabase* pDB, int policy, const QString& rProgram);

// Missing items or a failed query leave the caller's texts; the port is 25
// unless a row gives a port number.
void ReadSmtpSettings(OxDatabase* pDB, QString& rServer, int& rPort, QString& rFrom,
                      QString& rTo, QString& rCC);
bool WriteSmtpServer(OxDatabase* pDB, const QString& rServer);

// Fills the command with the stored settings and rules; with no rule stored
// it adds the default rules and stores them with the settings. Always true.
bool ReadEmailSettings(OxDatabase* pDB, OxEmailNotifyCmd& rCommand);
// Stores the settings and every rule of a known event; refused (false,
// nothing stored) for a port outside 1 to 65535.
bool WriteEmailSettings(OxDatabase* pDB, const OxEmailNotifyCmd& rCommand);

// The message and schedule of the last rule stored for the event; false when
// there is none (the outputs are then unchanged).
bool ReadNotifyRule(OxDatabase* pDB, int eventType, QString& rMessage, int& rSchedule);

// The trusted sources whose last right password is iSince or later; older
// rows are deleted where the file can be written. False when the query
// cannot run.
bool ReadTrustedSources(OxDatabase* pDB, qint64 iSince, QHash<QString, qint64>& rSources);
// Stores when the source last gave the right password, in place of the
// earlier row; rDropped, when given, goes in the same write.
bool WriteTrustedSource(OxDatabase* pDB, const QString& rSource, qint64 iLastGood,
                        const QString& rDropped = QString());
// Makes the stored trusted sources exactly rSources, in one write.
bool ReplaceTrustedSources(OxDatabase* pDB, const QHash<QString, qint64>& rSources);

// The copies the daemon started, by box serial number. False when the query
// cannot run.
bool ReadCopyRecords(OxDatabase* pDB, QHash<QString, OxCopyIdentity::Record>& rRecords);
// Stores the box's copy in place of the earlier one; with no record, only
// the earlier one goes.
bool WriteCopyRecord(OxDatabase* pDB, const QString& rBoxSerial, const OxCopyIdentity::Record* pRecord);

#endif
