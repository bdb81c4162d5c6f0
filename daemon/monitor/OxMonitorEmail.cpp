// The monitor's e-mail notifications: the rule and schedule of an event, the
// text that records a decided mail, the mail's body from its template, and
// the hand-over of the mail to the server in the main thread.

#include "OxMonitor.h"

#include <QCoreApplication>
#include <QDate>
#include <QStringList>
#include <QTime>

#include <memory>

#include "ConfigDatabase.h"
#include "EventsDatabase.h"
#include "Logging.h"
#include "OxBox.h"
#include "OxEmailEvent.h"
#include "OxEmailSettings.h"
#include "OxLogicalVolume.h"
#include "OxMacroText.h"
#include "OxNotifyEvent.h"
#include "OxPhysDrive.h"
#include "OxServer.h"

namespace {

const QString kEventSubject = QStringLiteral("Quenvar Manager Event Message");

// The least number of seconds between two mails of one record, by schedule;
// 0 for schedules that do not wait.
qint64 ScheduleInterval(int schedule)
{
    switch (schedule) {
    case ScheduleOncePerMinute:
        return 60;
    case ScheduleOncePerHour:
        return 3600;
    case ScheduleOncePerDay:
        return 86400;
    default:
        return 0;
    }
}

QString FanText(bool bOK)
{
    return bOK ? QStringLiteral("Good Speed") : QStringLiteral("Speed Too Slow");
}

} // namespace

bool OxMonitor::SendEventEmail(NotifyEventType eventType, OxBox* pBox, OxPhysDrive* pDrive,
                               OxLogicalVolume* pVolume)
{
    QString message;
    int schedule = ScheduleNever;
    if (!ReadNotifyRule(ConfigDBHere(), eventType, message, schedule) || schedule == ScheduleNever)
        return false;

    const QString record = GetSentEmailText(eventType, pBox, pDrive, pVolume);
    const qint64 interval = ScheduleInterval(schedule);
    if (interval > 0) {
        const QString last = GetLastEventDate(EventsDBHere(), record);
        if (!last.isEmpty()) {
            bool bOk = false;
            const qint64 elapsed = SecondsSince(last, Now(), bOk);
            // A date that cannot be read tells nothing, so it holds no mail
            // back.
            if (bOk && elapsed < interval)
                return false;
        }
    }

    PostEmail(SubstituteEmailMacros(eventType, message, pBox, pDrive, pVolume));
    // The schedule counts the decision, whether or not a mail could go.
    LogText(EventsDBHere(), record);
    return true;
}

void OxMonitor::PostEmail(const QString& rBody)
{
    QString server, from, to, cc;
    int port = int(OxEmailSettings::DefaultSmtpPort);
    ReadSmtpSettings(ConfigDBHere(), server, port, from, to, cc);
    if (from.isEmpty() || to.isEmpty())
        return;
    OxServer* pServer = Server();
    if (!pServer) {
        LogText(EventsDBHere(),
                QCoreApplication::translate("OxMonitor",
                                            "Unable to send email: the daemon is not serving yet.\n"));
        return;
    }
    // Qt delivers the event in the main thread and deletes it there.
    pServer->Post(std::make_unique<OxEmailEvent>(server, port, from, to, cc, kEventSubject, rBody));
}

QString OxMonitor::GetSentEmailText(int eventType, OxBox* pBox, OxPhysDrive* pDrive,
                                    OxLogicalVolume* pVolume)
{
    QString text = QStringLiteral("Sent Email for '") + NotifyEventText(eventType)
                   + QStringLiteral("': ");
    if (pBox)
        text += pBox->GetSerialNumber();
    if (pDrive) {
        const QString serial = pDrive->GetSerialNumber();
        text += QLatin1Char(':') + (serial.isEmpty() ? QString::number(pDrive->GetID()) : serial);
    }
    if (pVolume)
        text += QLatin1Char(':') + QString::number(pVolume->GetID());
    return text;
}

QString OxMonitor::SubstituteEmailMacros(int /*eventType*/, const QString& rTemplate, OxBox* pBox,
                                         OxPhysDrive* pDrive, OxLogicalVolume* pVolume)
{
    if (!pBox && !pDrive)
        return rTemplate;
    OxBox* pTheBox = pBox ? pBox : pDrive->GetBox();
    OxMacroText text(rTemplate);
    if (pTheBox) {
        text.Replace(QStringLiteral("$B"), pTheBox->GetSerialNumber());
        text.Replace(QStringLiteral("$T"),
                     QString::number(pTheBox->GetTemperature()) + QStringLiteral(" degrees C"));
        text.Replace(QStringLiteral("$SF"), FanText(pTheBox->IsSystemFanSpeedOK()));
        text.Replace(QStringLiteral("$PSF"), FanText(pTheBox->IsPowerSupplyFanSpeedOK()));
    }
    if (pVolume)
        text.Replace(QStringLiteral("$V"), QString::number(pVolume->GetID()));
    if (pDrive) {
        const QString serial = pDrive->GetSerialNumber();
        text.Replace(QStringLiteral("$DS"),
                     serial.isEmpty() ? pDrive->GetExpectedSerialNumber() : serial);
        text.Replace(QStringLiteral("$DN"), QString::number(pDrive->GetID()));
    }
    return text.ToString();
}

qint64 OxMonitor::SecondsSince(const QString& rStoredDate, const QDateTime& rNow, bool& rOk)
{
    rOk = false;
    // year-month-day hour:minute:second, as the events table stores it.
    const QStringList dateAndTime = rStoredDate.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (dateAndTime.size() != 2)
        return 0;
    const QStringList date = dateAndTime.at(0).split(QLatin1Char('-'));
    const QStringList time = dateAndTime.at(1).split(QLatin1Char(':'));
    if (date.size() != 3 || time.size() != 3)
        return 0;
    uint parts[6] = {};
    for (int i = 0; i < 6; ++i) {
        bool bNumber = false;
        parts[i] = (i < 3 ? date.at(i) : time.at(i - 3)).toUInt(&bNumber);
        if (!bNumber)
            return 0;
    }
    const QDate storedDate{int(parts[0]), int(parts[1]), int(parts[2])};
    const QTime storedTime{int(parts[3]), int(parts[4]), int(parts[5])};
    if (!storedDate.isValid() || !storedTime.isValid() || !rNow.isValid())
        return 0;
    // Both are local times; the calendar counts across month and year ends,
    // leap days and clock changes.
    QDateTime stored = rNow;
    stored.setDate(storedDate);
    stored.setTime(storedTime);
    rOk = stored.isValid();
    return rOk ? stored.secsTo(rNow) : 0;
}
