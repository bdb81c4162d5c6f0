/*
 * Keeps the daemon's settings, e-mail rules, trusted password sources and copy records in an
 * SQLite file through OxDatabase. Settings are Item/Value rows in SystemInfo: writers delete every
 * row of an item and insert one, and readers generally keep the last row they meet, so duplicates
 * do not matter. Each write runs in an OxDbTransaction and returns before Commit on the first
 * failed step. Settings writes then compact the file under the write queue's lock.
 */
#include "ConfigDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "OxCodeList.h"
#include "OxDbTransaction.h"
#include "OxEmailNotifyCmd.h"
#include "OxNotifyEvent.h"
#include "OxObjectFactory.h"
#include "OxPassword.h"
#include "OxWriteQueue.h"

namespace {

// Item names in SystemInfo; renaming one orphans the rows already stored under the old name.
const QString kPasswordItem = QStringLiteral("Password");
const QString kRebuildPolicyItem = QStringLiteral("RebuildPolicy");
const QString kNotifyProgramItem = QStringLiteral("NotifyProgram");
const QString kSmtpServerItem = QStringLiteral("SMTP_Server");
const QString kSmtpPortItem = QStringLiteral("SMTP_PortNum");
const QString kFromItem = QStringLiteral("EmailFromAddress");
const QString kToItem = QStringLiteral("EmailToAddress");
const QString kCCItem = QStringLiteral("EmailCCAddress");

constexpr int kDefaultSmtpPort = int(OxEmailSettings::DefaultSmtpPort);

// Accepts 1 to 65535 only; it is used both when reading a stored port and before writing one.
bool IsPortNumber(uint port)
{
    return port >= 1 && port <= 65535;
}

// Removes every row of the item, duplicates included, so the InsertItem that follows leaves
// exactly one.
bool DeleteItem(OxDatabase& rDB, const QString& rItem)
{
    return rDB.Exec(QStringLiteral("DELETE FROM SystemInfo WHERE Item=?"), {rItem});
}

bool InsertItem(OxDatabase& rDB, const QString& rItem, const QString& rValue)
{
    // The positional insert relies on SystemInfo having exactly the two columns Item and Value.
    return rDB.Exec(QStringLiteral("INSERT INTO SystemInfo VALUES (?, ?)"), {rItem, rValue});
}

// The tables hold a few dozen rows that are rewritten often; compacting
// them after each write keeps the file small. VACUUM cannot run inside a
// transaction, so it follows the commit, and its outcome changes nothing.
void Compact(OxDatabase& rDB)
{
    if (!rDB.IsUsableHere())
        return;
    // The write queue's lock keeps other writers on that queue out while VACUUM rewrites the file;
    // the result of Exec is ignored.
    rDB.GetWriteQueue().Lock();
    rDB.Exec(QStringLiteral("VACUUM"));
    rDB.GetWriteQueue().Unlock();
}

// Replaces the items with the values in one transaction.
bool WriteItems(OxDatabase* pDB, const QList<QPair<QString, QString>>& rItems)
{
    if (!pDB)
        return false;
    {
        // The block ends the transaction before Compact runs, since VACUUM cannot run inside one.
        OxDbTransaction transaction(*pDB);
        if (!transaction.IsActive())
            return false;
        for (const auto& rItem : rItems) {
            // The first failed delete or insert returns before Commit, so the batch is not
            // committed.
            if (!DeleteItem(*pDB, rItem.first) || !InsertItem(*pDB, rItem.first, rItem.second))
                return false;
        }
        if (!transaction.Commit())
            return false;
    }
    Compact(*pDB);
    return true;
}

// Runs the item's query; false when it cannot run. Otherwise rValues holds
// the values of every row, in row order.
bool ReadItem(OxDatabase* pDB, const QString& rItem, QStringList& rValues)
{
    if (!pDB)
        return false;
    QSqlQuery query(pDB->Connection());
    if (!pDB->Exec(query, QStringLiteral("SELECT Value FROM SystemInfo WHERE Item=?"), {rItem}))
        return false;
    // Zero rows is still success. Values are appended, so the caller's list should start empty.
    while (query.next())
        rValues.append(query.value(0).toString());
    return true;
}

} // namespace

std::unique_ptr<OxDatabase> OpenConfigDatabase(const QString& rConnectionName, bool bMayCreate, QString* pError,
                                               int iBusyTimeoutMs)
{
    std::unique_ptr<OxDatabase> pDB = OxDatabase::Open(rConnectionName, QString::fromLatin1(ConfigDatabaseFile),
                                                       bMayCreate, iBusyTimeoutMs, pError);
    if (!pDB)
        return nullptr;
    // An emptied or cut file must not become a fresh one: that would let in
    // the built-in password.
    if (!pDB->WasCreated() && !ConfigDatabaseDamage(pDB.get()).isEmpty())
        return pDB;
    // The tables and the password row of a fresh file come together, so a
    // file the daemon made never lacks the row.
    OxDbTransaction transaction(*pDB);
    // Each fails when its table is there already, which is fine.
    pDB->Exec(QStringLiteral("CREATE TABLE SystemInfo (Item, Value)"));
    pDB->Exec(QStringLiteral("CREATE TABLE NotifyEventInfo (Name, Message, Schedule)"));
    pDB->Exec(QStringLiteral("CREATE TABLE TrustedSources (Source, LastGood)"));
    // The CopyRecords statement names every column. A table made without Taken gets it from the
    // ALTER below, and an ALTER on a table that already has it fails and is ignored.
    pDB->Exec(QStringLiteral("CREATE TABLE CopyRecords (BoxSN, CopyID, SourceDrive, SourceSerial, SourceStart, "
                             "DestinationDrive, DestinationSerial, DestinationStart, Amount, Taken)"));
    // A table made before a record said whether the chip took its copy:
    // its records read as not taken, so their "done" is never taken.
    pDB->Exec(QStringLiteral("ALTER TABLE CopyRecords ADD COLUMN Taken"));
    // Only a file this call made gets the password row; an existing sound file without one keeps
    // reading as no password set.
    if (pDB->WasCreated())
        InsertItem(*pDB, kPasswordItem, QString(QLatin1String("")));
    transaction.Commit();
    return pDB;
}

QString ConfigDatabaseDamage(OxDatabase* pDB)
{
    if (!pDB)
        return QStringLiteral("it cannot be opened");
    QSqlQuery query(pDB->Connection());
    // Looks SystemInfo up in the schema catalogue by name, so an emptied file, which opens as a
    // database with no tables, is told apart from a sound one.
    if (!pDB->Exec(query, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='SystemInfo'")))
        return QStringLiteral("it cannot be read (%1)").arg(query.lastError().text());
    if (!query.next() || query.value(0).toInt() == 0)
        return QStringLiteral("it holds no settings table (emptied or cut short)");
    QStringList values;
    // Reading the password item proves the table can be queried; zero password rows still counts
    // as sound.
    if (!ReadItem(pDB, kPasswordItem, values))
        return QStringLiteral("its settings table cannot be read (%1)").arg(pDB->GetLastError());
    return QString();
}

bool IsConfigLockCause(const QString& rCause)
{
    // The engine's own text for its code of a lock held by another
    // connection, which every cause quotes.
    return rCause.contains(QLatin1String("database is locked"));
}

bool ReadPassword(OxDatabase* pDB, QString& rPassword, const QString& rDefault, bool* pIsDefault)
{
    // A lookup that cannot run is a failure, never the default password: a
    // busy or damaged database must not open the door to everybody. A
    // settings table without a password row is the form every installation
    // where no password was ever set has: the built-in password applies.
    QStringList values;
    if (!ReadItem(pDB, kPasswordItem, values))
        return false;
    QString stored;
    // Keeps the last row. A value with a comma is decoded as a legacy code list; any other value
    // is used as stored.
    for (const QString& rValue : values)
        stored = rValue.contains(QLatin1Char(',')) ? CodeListToString(rValue) : rValue;
    // No rows, or a last row with an empty value, both give rDefault, and pIsDefault reports that.
    const bool bDefault = stored.isEmpty();
    rPassword = bDefault ? rDefault : stored;
    if (pIsDefault)
        *pIsDefault = bDefault;
    return true;
}

bool WritePassword(OxDatabase* pDB, const QString& rPassword)
{
    // Only the output of OxPassword::Make reaches the database.
    return WriteItems(pDB, {{kPasswordItem, OxPassword::Make(rPassword)}});
}

bool ReadRebuildPolicy(OxDatabase* pDB, int& rPolicy, QString& rProgram)
{
    QStringList policies;
    // The last row's integer wins, and a row that does not parse gives 0. A query that cannot run
    // sets 0, while zero rows leave the caller's value.
    if (ReadItem(pDB, kRebuildPolicyItem, policies)) {
        for (const QString& rValue : policies)
            rPolicy = rValue.toInt();
    } else {
        rPolicy = 0;
    }
    QStringList programs;
    // Programs are stored as code lists (see WriteRebuildPolicy) and decoded here; a failed query
    // clears the caller's text.
    if (ReadItem(pDB, kNotifyProgramItem, programs)) {
        for (const QString& rValue : programs)
            rProgram = CodeListToString(rValue);
    } else {
        rProgram.clear();
    }
    return true;
}

bool WriteRebuildPolicy(OxDatabase* pDB, int policy, const QString& rProgram)
{
    // Policy and program go in one transaction, so both replace their rows or neither does.
    return WriteItems(pDB, {{kRebuildPolicyItem, QString::number(policy)},
                            {kNotifyProgramItem, StringToCodeList(rProgram)}});
}

void ReadSmtpSettings(OxDatabase* pDB, QString& rServer, int& rPort, QString& rFrom,
                      QString& rTo, QString& rCC)
{
    QStringList values;
    // Text settings take the last row and stay as the caller had them when the query fails or
    // finds nothing.
    if (ReadItem(pDB, kSmtpServerItem, values) && !values.isEmpty())
        rServer = values.last();
    // Unlike the texts, the port never keeps the caller's value. Each valid row overwrites it:
    // rows "70000", "587", "abc" give 587.
    rPort = kDefaultSmtpPort;
    values.clear();
    if (ReadItem(pDB, kSmtpPortItem, values)) {
        for (const QString& rValue : values) {
            bool ok = false;
            const uint port = rValue.toUInt(&ok);
            if (ok && IsPortNumber(port))
                rPort = int(port);
        }
    }
    values.clear();
    if (ReadItem(pDB, kFromItem, values) && !values.isEmpty())
        rFrom = values.last();
    values.clear();
    if (ReadItem(pDB, kToItem, values) && !values.isEmpty())
        rTo = values.last();
    values.clear();
    if (ReadItem(pDB, kCCItem, values) && !values.isEmpty())
        rCC = values.last();
}

bool WriteSmtpServer(OxDatabase* pDB, const QString& rServer)
{
    return WriteItems(pDB, {{kSmtpServerItem, rServer}});
}

bool ReadEmailSettings(OxDatabase* pDB, OxEmailNotifyCmd& rCommand)
{
    QString server, from, to, cc;
    int port = kDefaultSmtpPort;
    // Empty starting texts mean missing rows give empty settings in the command.
    ReadSmtpSettings(pDB, server, port, from, to, cc);
    rCommand.SetSMTPServer(server);
    rCommand.SetSMTPPort(uint(port));
    rCommand.SetFromAddress(from);
    rCommand.SetToAddress(to);
    rCommand.SetCCAddress(cc);

    bool bQueried = false;
    if (pDB) {
        QSqlQuery query(pDB->Connection());
        bQueried = pDB->Exec(query, QStringLiteral("SELECT Name, Message, Schedule FROM NotifyEventInfo"));
        OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
        while (bQueried && query.next()) {
            OxNotifyEvent* pRule = pFactory->CreateNotifyEvent();
            pRule->SetEventTypeByName(query.value(0).toString());
            pRule->SetMessage(query.value(1).toString());
            // The schedule is read as text, then as unsigned, so a non-numeric value becomes 0.
            pRule->SetSchedule(int(query.value(2).toString().toUInt()));
            // A rule of the same event replaces the earlier one.
            rCommand.AddEvent(pRule);
        }
    }
    // A failed query and an empty table are treated alike: defaults are added and the whole e-mail
    // setup is written back, its result ignored, and the function still returns true.
    if (!bQueried || rCommand.GetEventCount() == 0) {
        rCommand.AddDefaultEvents();
        WriteEmailSettings(pDB, rCommand);
    }
    return true;
}

bool WriteEmailSettings(OxDatabase* pDB, const OxEmailNotifyCmd& rCommand)
{
    // A null database or a bad port refuses before any transaction starts.
    if (!pDB || !IsPortNumber(rCommand.GetSMTPPort()))
        return false;
    const QList<QPair<QString, QString>> items = {
        {kSmtpServerItem, rCommand.GetSMTPServer()},
        {kSmtpPortItem, QString::number(rCommand.GetSMTPPort())},
        {kFromItem, rCommand.GetFromAddress()},
        {kToItem, rCommand.GetToAddress()},
        {kCCItem, rCommand.GetCCAddress()}};
    {
        OxDbTransaction transaction(*pDB);
        if (!transaction.IsActive())
            return false;
        for (const auto& rItem : items) {
            if (!DeleteItem(*pDB, rItem.first))
                return false;
        }
        for (const auto& rItem : items) {
            if (!InsertItem(*pDB, rItem.first, rItem.second))
                return false;
        }
        // A null rule or one of unknown type is skipped. Each kept rule deletes its event's stored
        // row first, while stored rules for events not in the command stay.
        for (uint i = 0; i < rCommand.GetEventCount(); ++i) {
            const OxNotifyEvent* pRule = rCommand.GetEvent(i);
            if (!pRule || pRule->GetEventType() == EventUnknown)
                continue;
            const QString name = NotifyEventText(pRule->GetEventType());
            if (!pDB->Exec(QStringLiteral("DELETE FROM NotifyEventInfo WHERE Name=?"), {name})
                || !pDB->Exec(QStringLiteral("INSERT INTO NotifyEventInfo VALUES(?, ?, ?)"),
                              {name, pRule->GetMessage(), QString::number(pRule->GetSchedule())}))
                return false;
        }
        if (!transaction.Commit())
            return false;
    }
    Compact(*pDB);
    return true;
}

bool ReadNotifyRule(OxDatabase* pDB, int eventType, QString& rMessage, int& rSchedule)
{
    if (!pDB)
        return false;
    QSqlQuery query(pDB->Connection());
    if (!pDB->Exec(query,
                   QStringLiteral("SELECT Name, Message, Schedule FROM NotifyEventInfo WHERE Name=? "
                                  "ORDER BY rowid"),
                   {NotifyEventText(eventType)}))
        return false;
    // Ordering by rowid leaves the most recently inserted rule in the outputs; zero rows return
    // false with them untouched.
    bool bFound = false;
    while (query.next()) {
        rMessage = query.value(1).toString();
        rSchedule = int(query.value(2).toString().toUInt());
        bFound = true;
    }
    return bFound;
}

bool ReadTrustedSources(OxDatabase* pDB, qint64 iSince, QHash<QString, qint64>& rSources)
{
    if (!pDB)
        return false;
    {
        // Older rows go where the file can be written; a read-only file is
        // read all the same.
        OxDbTransaction transaction(*pDB);
        // Pruning is best effort: when no transaction starts or the delete fails, reading goes on.
        if (transaction.IsActive()
            && pDB->Exec(QStringLiteral("DELETE FROM TrustedSources WHERE LastGood < ?"), {iSince}))
            transaction.Commit();
    }
    QSqlQuery query(pDB->Connection());
    if (!pDB->Exec(query, QStringLiteral("SELECT Source, LastGood FROM TrustedSources WHERE LastGood >= ?"), {iSince}))
        return false;
    while (query.next()) {
        const QString source = query.value(0).toString();
        const qint64 iLastGood = query.value(1).toLongLong();
        // The default of -1 lets any time from 0 up enter. A source with several rows keeps its
        // latest time, and a time already in rSources is only raised.
        if (iLastGood > rSources.value(source, -1))
            rSources.insert(source, iLastGood);
    }
    return true;
}

bool WriteTrustedSource(OxDatabase* pDB, const QString& rSource, qint64 iLastGood, const QString& rDropped)
{
    if (!pDB)
        return false;
    const QString remove = QStringLiteral("DELETE FROM TrustedSources WHERE Source=?");
    OxDbTransaction transaction(*pDB);
    // Short-circuit order matters: each delete needs an active transaction, rDropped is deleted
    // only when non-empty, and Commit runs only after every step succeeded.
    return transaction.IsActive() && pDB->Exec(remove, {rSource})
           && (rDropped.isEmpty() || pDB->Exec(remove, {rDropped}))
           && pDB->Exec(QStringLiteral("INSERT INTO TrustedSources VALUES (?, ?)"), {rSource, iLastGood})
           && transaction.Commit();
}

bool ReadCopyRecords(OxDatabase* pDB, QHash<QString, OxCopyIdentity::Record>& rRecords)
{
    if (!pDB)
        return false;
    QSqlQuery query(pDB->Connection());
    if (!pDB->Exec(query, QStringLiteral("SELECT BoxSN, CopyID, SourceDrive, SourceSerial, SourceStart, "
                                         "DestinationDrive, DestinationSerial, DestinationStart, Amount, Taken "
                                         "FROM CopyRecords")))
        return false;
    while (query.next()) {
        OxCopyIdentity::Record record;
        // Columns are read by their position in the SELECT; column 0, BoxSN, becomes the hash key.
        record.uiCopyID = quint8(query.value(1).toUInt());
        record.iSourceDrive = query.value(2).toInt();
        record.SourceSerial = query.value(3).toString();
        record.uiSourceStart = query.value(4).toULongLong();
        record.iDestinationDrive = query.value(5).toInt();
        record.DestinationSerial = query.value(6).toString();
        record.uiDestinationStart = query.value(7).toULongLong();
        record.uiAmount = query.value(8).toULongLong();
        // Only exactly 1 counts as taken; NULL in rows from before the Taken column reads as 0.
        record.bTaken = query.value(9).toInt() == 1;
        // Rows failing IsValid are dropped, and a later row for the same box overwrites an earlier
        // one in the hash.
        if (record.IsValid())
            rRecords.insert(query.value(0).toString(), record);
    }
    return true;
}

bool WriteCopyRecord(OxDatabase* pDB, const QString& rBoxSerial, const OxCopyIdentity::Record* pRecord)
{
    if (!pDB)
        return false;
    OxDbTransaction transaction(*pDB);
    // The box's old row always goes; with pRecord null, that delete is the whole write.
    if (!transaction.IsActive() || !pDB->Exec(QStringLiteral("DELETE FROM CopyRecords WHERE BoxSN=?"), {rBoxSerial}))
        return false;
    // Sectors below 2^48 fit SQLite's integers.
    if (pRecord
        && !pDB->Exec(QStringLiteral("INSERT INTO CopyRecords (BoxSN, CopyID, SourceDrive, SourceSerial, "
                                     "SourceStart, DestinationDrive, DestinationSerial, DestinationStart, Amount, "
                                     "Taken) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                      {rBoxSerial, uint(pRecord->uiCopyID), pRecord->iSourceDrive, pRecord->SourceSerial,
                       qint64(pRecord->uiSourceStart), pRecord->iDestinationDrive, pRecord->DestinationSerial,
                       qint64(pRecord->uiDestinationStart), qint64(pRecord->uiAmount), pRecord->bTaken ? 1 : 0}))
        return false;
    return transaction.Commit();
}

bool ReplaceTrustedSources(OxDatabase* pDB, const QHash<QString, qint64>& rSources)
{
    if (!pDB)
        return false;
    OxDbTransaction transaction(*pDB);
    // Clearing the whole table first drops sources absent from rSources; an empty hash leaves the
    // table empty.
    if (!transaction.IsActive() || !pDB->Exec(QStringLiteral("DELETE FROM TrustedSources")))
        return false;
    for (auto it = rSources.cbegin(); it != rSources.cend(); ++it) {
        // A failed insert returns before Commit, so the new set is not committed.
        if (!pDB->Exec(QStringLiteral("INSERT INTO TrustedSources VALUES (?, ?)"), {it.key(), it.value()}))
            return false;
    }
    return transaction.Commit();
}
