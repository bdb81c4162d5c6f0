#include "EventsDatabase.h"

#include <QSqlQuery>
#include <QVariant>

#include "OxCodeList.h"
#include "OxDbTransaction.h"
#include "OxEvent.h"
#include "OxEventLog.h"
#include "OxObjectFactory.h"

std::unique_ptr<OxDatabase> OpenEventsDatabase(const QString& rConnectionName)
{
    std::unique_ptr<OxDatabase> pDB =
        OxDatabase::Open(rConnectionName, QString::fromLatin1(EventsDatabaseFile));
    if (!pDB)
        return nullptr;
    // Fails when the table is there already, which is fine.
    pDB->Exec(QStringLiteral("CREATE TABLE Events (Date, BoxSN, DriveManufacturer, DriveSN, Message)"));
    // The table only grows; without the index every event-log request would
    // sort all of it.
    pDB->Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS EventsByDate ON Events (Date)"));
    return pDB;
}

bool InsertEvent(OxDatabase* pDB, const QString& rBoxSerial, const QString& rDriveManufacturer,
                 const QString& rDriveSerial, const QString& rMessage)
{
    if (!pDB)
        return false;
    OxDbTransaction transaction(*pDB);
    if (!transaction.IsActive())
        return false;
    const bool bInserted = pDB->Exec(
        QStringLiteral("INSERT INTO Events (Date, BoxSN, DriveManufacturer, DriveSN, Message) "
                       "VALUES (datetime('now','localtime'), ?, ?, ?, ?)"),
        {StringToCodeList(rBoxSerial), StringToCodeList(rDriveManufacturer),
         StringToCodeList(rDriveSerial), StringToCodeList(rMessage)});
    return bInserted && transaction.Commit();
}

OxEventLog* ReadEventLog(OxDatabase* pDB)
{
    if (!pDB)
        return nullptr;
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
