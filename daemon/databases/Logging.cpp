#include "Logging.h"

#include "EventsDatabase.h"
#include "OxAssert.h"
#include "OxBox.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxService.h"

#include <QByteArray>
#include <QList>

#include <cstdio>

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// systemd sets JOURNAL_STREAM to "device:inode" of the stream it connects to
// the journal. A program started from that service's shell or with its
// standard error redirected inherits the variable but not the stream, so
// the stream itself is compared.
bool StandardErrorIsJournal()
{
    static const bool bJournal = [] {
        const QByteArray stream = qgetenv("JOURNAL_STREAM");
        const int colon = stream.indexOf(':');
        if (colon <= 0)
            return false;
        bool bDeviceOk = false;
        bool bInodeOk = false;
        const qulonglong device = stream.left(colon).toULongLong(&bDeviceOk);
        const qulonglong inode = stream.mid(colon + 1).toULongLong(&bInodeOk);
        struct stat status;
        if (!bDeviceOk || !bInodeOk || ::fstat(STDERR_FILENO, &status) != 0)
            return false;
        return qulonglong(status.st_dev) == device && qulonglong(status.st_ino) == inode;
    }();
    return bJournal;
}

} // namespace

void ReportToEventLog(const QString& rText)
{
    OxService::LogMessage(rText, OxService::Success);
}

void LogToSystem(int iPriority, const QString& rText)
{
    const QByteArray text = rText.toLocal8Bit();
    if (StandardErrorIsJournal()) {
        // One journal entry per line, each with the message's priority.
        QByteArray lines;
        for (const QByteArray& rLine : text.split('\n')) {
            if (!rLine.isEmpty())
                lines += '<' + QByteArray::number(iPriority) + '>' + rLine + '\n';
        }
        std::fputs(lines.constData(), stderr);
        std::fflush(stderr);
        return;
    }
    static const bool bOpened = [] {
        ::openlog("quenvar-daemon", LOG_PID, LOG_DAEMON);
        return true;
    }();
    (void)bOpened;
    ::syslog(iPriority, "%s", text.constData());
    std::fputs(text.constData(), stderr);
    if (!text.endsWith('\n'))
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

void LogText(OxDatabase* pDB, const QString& rText)
{
    if (rText.contains(QLatin1String("OxDaemon::"), Qt::CaseInsensitive))
        return;
    InsertEvent(pDB, QString(), QString(), QString(), rText);
}

void LogBoxEvent(OxDatabase* pDB, OxBox* pBox, const QString& rText)
{
    InsertEvent(pDB, pBox ? pBox->GetSerialNumber() : QString(), QString(), QString(), rText);
}

void LogDriveEvent(OxDatabase* pDB, OxPhysDrive* pDrive, const QString& rText)
{
    OxBox* pBox = pDrive ? pDrive->GetBox() : nullptr;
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
