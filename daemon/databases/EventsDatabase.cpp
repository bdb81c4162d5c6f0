#include "EventsDatabase.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

#include <syslog.h>

#include "Logging.h"
#include "OxCodeList.h"
#include "OxEventBacklog.h"
#include "OxDbTransaction.h"
#include "OxEvent.h"
#include "OxEventLog.h"
#include "OxObjectFactory.h"
#include "OxWriteQueue.h"

namespace {

const QString kNoDatabaseCode = QStringLiteral("26");
const QString kCorruptCode = QStringLiteral("11");

// Makes the table and its index where they are missing.
bool CreateEventsTable(OxDatabase& rDB)
{
    const bool bTable =
        rDB.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Events (Date, BoxSN, DriveManufacturer, DriveSN, Message)"));
    // The table only grows; without the index every event-log request would
    // sort all of it.
    rDB.Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS EventsByDate ON Events (Date)"));
    return bTable;
}

// A file that is not empty and does not start as every database file does.
bool IsForeignFile(const QString& rFileName)
{
    static const QByteArray kHeader("SQLite format 3\0", 16);
    QFile file(rFileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray start = file.read(kHeader.size());
    return !start.isEmpty() && start != kHeader;
}

// Moves a file that is no database out of the way, so that a new one can
// be made under its name.
bool SetAside(const QString& rFileName)
{
    const QString aside = rFileName + QStringLiteral(".damaged");
    QFile::remove(aside);
    if (!QFile::rename(rFileName, aside))
        return false;
    LogToSystem(LOG_ERR, QStringLiteral("%1 is not a database: it was set aside as %2, and a new one is made.")
                             .arg(rFileName, aside));
    return true;
}

QString BacklogKey(const OxDatabase* pDB)
{
    return QFileInfo(pDB ? pDB->GetFileName() : QString::fromLatin1(EventsDatabaseFile)).absoluteFilePath();
}

QString LocalNow()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Opens the connection again when its name leads to another file now (or
// to none, or to one that is no database); false when that failed.
bool FollowFile(OxDatabase& rDB)
{
    if (rDB.IsEmptied()) {
        // Emptied while the daemon ran: the connection would go on writing
        // pages of the old file into it. What it held is gone, and the
        // administrator learns so.
        LogToSystem(LOG_WARNING, QStringLiteral("%1 was emptied while the daemon ran: the events it held are gone, "
                                                "and its table is made again.")
                                     .arg(rDB.GetFileName()));
        if (!rDB.Reopen())
            return false;
        CreateEventsTable(rDB);
        return true;
    }
    if (!rDB.IsReplaced())
        return true;
    rDB.GetWriteQueue().Lock();
    if (IsForeignFile(rDB.GetFileName()))
        SetAside(rDB.GetFileName());
    rDB.GetWriteQueue().Unlock();
    if (!rDB.Reopen())
        return false;
    LogToSystem(LOG_WARNING, QStringLiteral("%1 was replaced or removed: the events go to the file now under that name.")
                                 .arg(rDB.GetFileName()));
    CreateEventsTable(rDB);
    return true;
}

// After a row was refused: a table that went is made again, a file that
// is no database any more is set aside and made anew. True when something
// was mended, so that the row is worth trying again.
bool MendFile(OxDatabase& rDB)
{
    const QString code = rDB.GetLastErrorCode();
    if (code == kNoDatabaseCode || code == kCorruptCode || IsForeignFile(rDB.GetFileName())) {
        // The other thread's connection may have met the same file: only
        // one sets it aside, and the other follows to the new one.
        rDB.GetWriteQueue().Lock();
        const bool bSetAside = !rDB.IsReplaced() && SetAside(rDB.GetFileName());
        rDB.GetWriteQueue().Unlock();
        if (!bSetAside)
            return rDB.IsReplaced() && FollowFile(rDB);
        if (!rDB.Reopen())
            return false;
        return CreateEventsTable(rDB);
    }
    if (rDB.GetLastError().contains(QLatin1String("no such table"), Qt::CaseInsensitive)) {
        LogToSystem(LOG_WARNING, QStringLiteral("%1 has lost its events table: it is made again.")
                                     .arg(rDB.GetFileName()));
        return CreateEventsTable(rDB);
    }
    return false;
}

bool WriteRows(OxDatabase& rDB, const QList<OxEventBacklog::Row>& rRows, bool bNow)
{
    OxDbTransaction transaction(rDB);
    if (!transaction.IsActive())
        return false;
    for (const OxEventBacklog::Row& rRow : rRows) {
        const QVariantList values{StringToCodeList(rRow.BoxSerial), StringToCodeList(rRow.DriveManufacturer),
                                  StringToCodeList(rRow.DriveSerial), StringToCodeList(rRow.Message)};
        const bool bInserted =
            bNow ? rDB.Exec(QStringLiteral("INSERT INTO Events (Date, BoxSN, DriveManufacturer, DriveSN, Message) "
                                           "VALUES (datetime('now','localtime'), ?, ?, ?, ?)"),
                            values)
                 : rDB.Exec(QStringLiteral("INSERT INTO Events (Date, BoxSN, DriveManufacturer, DriveSN, Message) "
                                           "VALUES (?, ?, ?, ?, ?)"),
                            QVariantList{rRow.Date} + values);
        if (!bInserted)
            return false;
    }
    return transaction.Commit();
}

bool FlushHere(OxDatabase& rDB)
{
    const QString key = BacklogKey(&rDB);
    const QList<OxEventBacklog::Row> kept = OxEventBacklog::Instance().Take(key);
    if (kept.isEmpty())
        return true;
    if (WriteRows(rDB, kept, false) || (MendFile(rDB) && WriteRows(rDB, kept, false))) {
        LogToSystem(LOG_NOTICE, QStringLiteral("%1 events kept while %2 did not take them are written to it now.")
                                    .arg(QString::number(kept.size()), rDB.GetFileName()));
        return true;
    }
    OxEventBacklog::Instance().Return(key, kept);
    return false;
}

// While rows wait for the file, a statement tries once instead of waiting
// out the lock that kept them out: each event would otherwise hold up its
// thread, the monitor's watch included, for the whole time-out.
class ShortWait
{
public:
    explicit ShortWait(OxDatabase& rDB)
        : rDatabase(rDB),
          iWaitMs(rDB.GetBusyTimeout())
    {
        if (OxEventBacklog::Instance().Holds(BacklogKey(&rDB)))
            rDB.SetBusyTimeout(0);
    }
    ~ShortWait() { rDatabase.SetBusyTimeout(iWaitMs); }
    ShortWait(const ShortWait&) = delete;
    ShortWait& operator=(const ShortWait&) = delete;

private:
    OxDatabase& rDatabase;
    const int iWaitMs;
};

void Keep(const OxDatabase* pDB, const OxEventBacklog::Row& rRow, const QString& rReason)
{
    const QString file = pDB ? pDB->GetFileName() : QString::fromLatin1(EventsDatabaseFile);
    QString text = rRow.Message.trimmed();
    if (!rRow.BoxSerial.isEmpty())
        text += QStringLiteral(" [box ") + rRow.BoxSerial
                + (rRow.DriveSerial.isEmpty() ? QString() : QStringLiteral(", drive ") + rRow.DriveSerial)
                + QStringLiteral("]");
    LogToSystem(LOG_ERR, QStringLiteral("Event not recorded in %1 (%2), kept to be written later: %3")
                             .arg(file, rReason, text));
    if (!OxEventBacklog::Instance().Keep(BacklogKey(pDB), rRow, file + QStringLiteral(": ") + rReason))
        LogToSystem(LOG_ERR, QStringLiteral("Too many events wait for %1: the oldest is given up (it is in this log).")
                                 .arg(file));
}

} // namespace

std::unique_ptr<OxDatabase> OpenEventsDatabase(const QString& rConnectionName, int iBusyTimeoutMs)
{
    const QString file = QString::fromLatin1(EventsDatabaseFile);
    if (IsForeignFile(file))
        SetAside(file);
    std::unique_ptr<OxDatabase> pDB = OxDatabase::Open(rConnectionName, file, true, iBusyTimeoutMs);
    if (!pDB)
        return nullptr;
    CreateEventsTable(*pDB);
    return pDB;
}

bool InsertEvent(OxDatabase* pDB, const QString& rBoxSerial, const QString& rDriveManufacturer,
                 const QString& rDriveSerial, const QString& rMessage)
{
    const OxEventBacklog::Row row{LocalNow(), rBoxSerial, rDriveManufacturer, rDriveSerial, rMessage};
    if (!pDB) {
        Keep(nullptr, row, QStringLiteral("the events database is not open"));
        return false;
    }
    if (!pDB->IsUsableHere())
        return false;
    const ShortWait wait(*pDB);
    if (FollowFile(*pDB) && FlushHere(*pDB)
        && (WriteRows(*pDB, {row}, true) || (MendFile(*pDB) && WriteRows(*pDB, {row}, true))))
        return true;
    Keep(pDB, row, pDB->GetLastError().isEmpty() ? QStringLiteral("not written") : pDB->GetLastError());
    return false;
}

bool FlushEventBacklog(OxDatabase* pDB)
{
    if (!pDB || !pDB->IsUsableHere())
        return OxEventBacklog::Instance().Size() == 0;
    const ShortWait wait(*pDB);
    return FollowFile(*pDB) && FlushHere(*pDB);
}

QString EventsWaitingReason()
{
    const int iWaiting = OxEventBacklog::Instance().Size();
    if (iWaiting == 0)
        return QString();
    return QStringLiteral("%1 events wait in memory (%2)").arg(QString::number(iWaiting), OxEventBacklog::Instance().LastReason());
}

OxEventLog* ReadEventLog(OxDatabase* pDB)
{
    if (!pDB)
        return nullptr;
    // The log of the file now under the name, with the rows kept for it.
    if (pDB->IsUsableHere()) {
        const ShortWait wait(*pDB);
        if (FollowFile(*pDB))
            FlushHere(*pDB);
    }
    QSqlQuery query(pDB->Connection());
    // Rows of one second share their date; the row order keeps them newest
    // first as well. The code lists come as the bytes they are stored as:
    // as texts they would be turned into UTF-16 first, only to be decoded
    // into other texts.
    if (!pDB->Exec(query,
                   QStringLiteral("SELECT Date, CAST(BoxSN AS BLOB), CAST(DriveManufacturer AS BLOB), "
                                  "CAST(DriveSN AS BLOB), CAST(Message AS BLOB) from Events "
                                  "ORDER BY Date DESC, rowid DESC LIMIT ?"),
                   {EventLogMaxRows}))
        return nullptr;
    OxObjectFactory* pFactory = OxObjectFactory::GetFactory();
    OxEventLog* pLog = nullptr;
    while (query.next()) {
        if (!pLog)
            pLog = pFactory->CreateEventLog();
        OxEvent* pEvent = pFactory->CreateEvent();
        pEvent->SetDate(query.value(0).toString());
        pEvent->SetBoxSN(Utf8CodeListToString(query.value(1).toByteArray()));
        pEvent->SetManufacturer(Utf8CodeListToString(query.value(2).toByteArray()));
        pEvent->SetDriveSN(Utf8CodeListToString(query.value(3).toByteArray()));
        pEvent->SetMessage(Utf8CodeListToString(query.value(4).toByteArray()));
        pLog->AddEvent(pEvent);
    }
    return pLog;
}

QString GetLastEventDate(OxDatabase* pDB, const QString& rMessage)
{
    if (!pDB)
        return QString();
    QSqlQuery query(pDB->Connection());
    if (!pDB->Exec(query,
                   QStringLiteral("SELECT Date FROM Events WHERE Message=? ORDER BY Date DESC LIMIT 1"),
                   {StringToCodeList(rMessage)})
        || !query.next())
        return QString();
    return query.value(0).toString();
}
