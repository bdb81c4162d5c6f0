/*
 * Turns daemon, box, drive and partition events into rows of the events table. Each function fills
 * in the box serial, drive model name and drive serial it can reach, leaves the other columns
 * empty, and hands the row to InsertEvent on the caller's connection.
 */
#include "Logging.h"

#include "EventsDatabase.h"
#include "OxAssert.h"
#include "OxBox.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxService.h"

#include <QByteArray>
#include <QList>

void ReportToEventLog(const QString& rText)
{
    OxService::LogMessage(rText, OxService::Success);
}

void LogText(OxDatabase* pDB, const QString& rText)
{
    if (rText.contains(QLatin1String("OxDaemon::"), Qt::CaseInsensitive))
        return;
    InsertEvent(pDB, QString(), QString(), QString(), rText);
}

void LogBoxEvent(OxDatabase* pDB, OxBox* pBox, const QString& rText)
{
    // A null box still gives a row, with an empty box serial.
    InsertEvent(pDB, pBox ? pBox->GetSerialNumber() : QString(), QString(), QString(), rText);
}

void LogDriveEvent(OxDatabase* pDB, OxPhysDrive* pDrive, const QString& rText)
{
    OxBox* pBox = pDrive ? pDrive->GetBox() : nullptr;
    // Only the box is checked: a null drive leaves pBox null too, so this assert also catches a
    // null drive.
    OX_ASSERT(pBox != 0);
    InsertEvent(pDB, pBox->GetSerialNumber(), pDrive->GetModelName(), pDrive->GetSerialNumber(),
                rText);
}

void LogPartitionEvent(OxDatabase* pDB, OxPhysPartition* pPartition, const QString& rText)
{
    OxBox* pBox = pPartition ? pPartition->GetBox() : nullptr;
    OxPhysDrive* pPD = pPartition ? pPartition->GetDrive() : nullptr;
    OX_ASSERT(pBox != 0);
    OX_ASSERT(pPD != 0);
    InsertEvent(pDB, pBox->GetSerialNumber(), pPD->GetModelName(), pPD->GetSerialNumber(), rText);
}
