// E-mail notifications: the elapsed-time rule and the schedules over an
// injected clock, the record texts, the templates, and mails that reach a
// real SMTP server or fail on their way, as every client and the event log
// see them.

#include <QtTest>

#include <QThread>
#include <QTimeZone>

#include "GiveUp.h"
#include "NotifyFixture.h"
#include "OxBox.h"
#include "OxEmailEvent.h"
#include "OxLogicalVolume.h"
#include "OxMonitor.h"
#include "OxNotifyEvent.h"
#include "OxPhysDrive.h"
#include "OxTestEmailCmd.h"
#include "PolicyBoxFixture.h"
#include "RefusingPort.h"
#include "SmtpServerFixture.h"
#include "TestNotify.h"

namespace {

// These sender, recipient and copy addresses are shared by the tests. The SMTP envelopes, the
// posted mails and the status texts are compared against them.
const QString kFrom = QStringLiteral("quenvar@box.test");
const QString kTo = QStringLiteral("admin@example.test");
const QString kCC = QStringLiteral("ops@example.test");
// This is the drive-unplugged rule used by mailArrives. With a box at 38 degrees, both fans good
// and drive slot 1, the expected body there is this text with $B, $DN, $T, $SF and $PSF filled in.
const QString kUnpluggedTemplate = QStringLiteral(
    "Quenvar: $B\nDrive: Slot #$DN\nTemperature: $T\nSystem Fan Speed: $SF\n"
    "Power-Supply Fan Speed: $PSF\n\n\tThe drive was unplugged.");

// The moments are built in UTC so that the injected clock and the expected seconds do not shift
// with the local zone. The 'a minute' row shows that a stored text naming the same wall time as
// this value differs from it by 0 s (60 s there for one minute).
QDateTime Utc(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

// boxId fixes the serials the tests expect. Box 0 shows as BOX-0 and box 1 as BOX-1, and drive n
// of box b carries SN-b-n in the record texts.
std::unique_ptr<OxBox> FiveDriveBox(int boxId = 0)
{
    return PolicyBoxFixture::MakeBox({100, 100, 100, 100, 100}, {}, boxId);
}

// Hands the mails posted so far to the server, as its event loop would.
void DeliverPostedMail()
{
    // This does nothing until a fixture has made a server. The checks right after a send spin no
    // event loop, so without this explicit dispatch the OxEmailEvent posted to the server would
    // stay queued and Mails would be empty.
    if (pServer)
        QCoreApplication::sendPostedEvents(pServer, OxEmailEvent::EventType);
}


} // namespace

// Each row gives the stored date text, the current moment, whether the text parses, and the
// seconds from the text to now. The rows cross a month end, a year end and a leap day, and include
// a stored time ahead of now and four texts that must not parse.
void TestNotify::secondsSince_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("elapsed");

    QTest::newRow("a minute") << "2006-01-31 14:05:09" << Utc(2006, 1, 31, 14, 6, 9) << true << qint64(60);
    // From 23:00 on the last day of a 31-day month to 22:59 the next day is 24 h minus 60 s, which
    // is 86340 s.
    QTest::newRow("into the next month") << "2006-01-31 23:00:00" << Utc(2006, 2, 1, 22, 59, 0) << true
                                         << qint64(86340);
    QTest::newRow("across the year end") << "2006-12-31 23:59:30" << Utc(2007, 1, 1, 0, 0, 31) << true
                                         << qint64(61);
    // From 23:00 on a leap day to 00:30 the next day is 1.5 h, which is 5400 s. The parser must
    // accept a 29th of February for this row.
    QTest::newRow("after a leap day") << "2008-02-29 23:00:00" << Utc(2008, 3, 1, 0, 30, 0) << true
                                      << qint64(5400);
    // The fifteenth to the fifteenth two months on, across a 28-day February, is 31 + 28 = 59
    // days.
    QTest::newRow("two months") << "2006-01-15 00:00:00" << Utc(2006, 3, 15, 0, 0, 0) << true
                                << qint64(59 * 86400);
    // A stored moment after now parses with ok true and gives a negative count. The schedule rows
    // show that such a record holds a mail back.
    QTest::newRow("ahead of the clock") << "2006-02-01 00:00:00" << Utc(2006, 1, 31, 23, 59, 0) << true
                                        << qint64(-60);
    // Text that is not a date, a month of 13, a non-digit in the day, or empty text must each set
    // ok to false.
    QTest::newRow("no date") << "yesterday" << Utc(2006, 1, 31, 0, 0, 0) << false << qint64(0);
    QTest::newRow("month 13") << "2006-13-01 00:00:00" << Utc(2006, 1, 31, 0, 0, 0) << false << qint64(0);
    QTest::newRow("not a number") << "2006-01-3x 00:00:00" << Utc(2006, 1, 31, 0, 0, 0) << false
                                  << qint64(0);
    QTest::newRow("empty") << "" << Utc(2006, 1, 31, 0, 0, 0) << false << qint64(0);
}

void TestNotify::secondsSince()
{
    QFETCH(QString, stored);
    QFETCH(QDateTime, now);
    QFETCH(bool, ok);
    QFETCH(qint64, elapsed);

    // bOk starts as the opposite of the expected flag, so the comparison proves SecondsSince wrote
    // the flag rather than left it untouched.
    bool bOk = !ok;
    const qint64 result = OxMonitor::SecondsSince(stored, now, bOk);
    QCOMPARE(bOk, ok);
    // The returned count means nothing when parsing failed, so it is compared only for rows that
    // parse.
    if (ok)
        QCOMPARE(result, elapsed);
}

// The row names give the codes: 0 never, 1 every time, 2 once per minute, 3 once per hour and 4
// once per day. A held mail goes out once the time since the last record reaches the period
// exactly (60, 3600 or 86400 s), and not one second before.
void TestNotify::schedule_data()
{
    QTest::addColumn<int>("schedule");
    QTest::addColumn<QString>("last"); // the date of the last mail; empty for none
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("sent");

    const QString last = QStringLiteral("2006-01-31 14:05:09");
    QTest::newRow("every time, just after one") << 1 << last << Utc(2006, 1, 31, 14, 5, 10) << true;
    QTest::newRow("never") << 0 << QString() << Utc(2006, 1, 31, 14, 5, 10) << false;
    // At 59 s the mail is held back and at 60 s it is sent, so the comparison is "at least the
    // period".
    QTest::newRow("minute, after 59 s") << 2 << last << Utc(2006, 1, 31, 14, 6, 8) << false;
    QTest::newRow("minute, after 60 s") << 2 << last << Utc(2006, 1, 31, 14, 6, 9) << true;
    QTest::newRow("minute, across the year end")
        << 2 << QStringLiteral("2006-12-31 23:59:30") << Utc(2007, 1, 1, 0, 0, 31) << true;
    QTest::newRow("hour, after 3599 s") << 3 << last << Utc(2006, 1, 31, 15, 5, 8) << false;
    QTest::newRow("hour, after 3600 s") << 3 << last << Utc(2006, 1, 31, 15, 5, 9) << true;
    // 23:00 to 22:59 the next day is 86340 s, 60 s short of a day, so the mail is held back. One
    // minute later it is exactly 86400 s and the mail goes out.
    QTest::newRow("day, the 31st 23:00 to the 1st 22:59")
        << 4 << QStringLiteral("2006-01-31 23:00:00") << Utc(2006, 2, 1, 22, 59, 0) << false;
    QTest::newRow("day, the 31st 23:00 to the 1st 23:00")
        << 4 << QStringLiteral("2006-01-31 23:00:00") << Utc(2006, 2, 1, 23, 0, 0) << true;
    // With no earlier record there is nothing to wait on, so even a daily schedule sends.
    QTest::newRow("day, no mail before") << 4 << QString() << Utc(2006, 2, 1, 23, 0, 0) << true;
    // The last record is dated after now, so the elapsed time is negative and never reaches the
    // period.
    QTest::newRow("hour, last mail ahead of the clock")
        << 3 << QStringLiteral("2006-02-01 00:00:00") << Utc(2006, 1, 31, 23, 0, 0) << false;
    // A code outside the known ones is treated like "every time".
    QTest::newRow("unknown schedule sends every time") << 7 << last << Utc(2006, 1, 31, 14, 5, 10) << true;
    // A record whose date does not parse does not hold the mail back; it is sent as if no record
    // existed.
    QTest::newRow("unreadable date holds nothing back") << 4 << QStringLiteral("garbage")
                                                        << Utc(2006, 1, 31, 14, 5, 10) << true;
}

void TestNotify::schedule()
{
    QFETCH(int, schedule);
    QFETCH(QString, last);
    QFETCH(QDateTime, now);
    QFETCH(bool, sent);

    NotifyFixture fixture;
    QVERIFY(fixture.IsReady());
    // Serve(false) only records the mails handed to the server, so no SMTP server is needed for
    // this test.
    RecordingServer& server = fixture.Serve(false);
    // The rule for the hot-box event carries the row's schedule. StoreEmailSettings writes it to
    // the configuration database that SendEventEmail reads.
    QVERIFY(fixture.StoreEmailSettings({{EventTemperatureTooHigh, "Hot: $B at $T", schedule}},
                                       "smtp.example.test", 2525, kFrom, kTo));
    auto pBox = FiveDriveBox();
    pBox->SetTemperature(47);
    // The earlier row must carry exactly the record text that this event and box produce.
    // ruleDecides shows that schedules are kept per record text, so a different text would not
    // hold the mail back.
    const QString record = QStringLiteral("Sent Email for 'Temperature Too High': BOX-0");
    // An empty last stands for "no mail before", so no row is inserted.
    if (!last.isEmpty())
        QVERIFY(fixture.InsertEventRow(last, record));

    TestMonitor monitor;
    // The injected clock fixes now, so the elapsed time against the inserted row is exact and does
    // not depend on when the test runs.
    monitor.SetClock([now]() { return now; });
    // The return value says whether the mail was decided and recorded, not whether it was
    // delivered. ruleDecides shows a mail counted as sent with no recipient.
    QCOMPARE(monitor.SendEventEmail(EventTemperatureTooHigh, pBox.get(), nullptr, nullptr), sent);
    DeliverPostedMail();

    QCOMPARE(server.Mails.size(), sent ? 1 : 0);
    // The count is the inserted row, if any, plus one new row when the mail was sent. A mail that
    // was held back writes no row.
    QCOMPARE(fixture.SentEmailRows().size(), (last.isEmpty() ? 0 : 1) + (sent ? 1 : 0));
    if (sent) {
        QCOMPARE(fixture.SentEmailRows().last(), record);
        const PostedMail& rMail = server.Mails.first();
        QCOMPARE(rMail.Server, QStringLiteral("smtp.example.test"));
        QCOMPARE(rMail.Port, 2525);
        QCOMPARE(rMail.From, kFrom);
        QCOMPARE(rMail.To, kTo);
        // Event mails carry this fixed subject whatever the event.
        QCOMPARE(rMail.Subject, QStringLiteral("Quenvar Manager Event Message"));
        // $B becomes the box serial and $T the temperature followed by " degrees C", so 47 gives
        // "47 degrees C".
        QCOMPARE(rMail.Body, QStringLiteral("Hot: BOX-0 at 47 degrees C"));
    }
}

// A record text is "Sent Email for '<event name>': " followed by the box serial, then ':' and the
// drive serial, or the slot when the drive has none, then ':' and the volume id. Each part is left
// out when its object is null.
void TestNotify::recordText_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<bool>("withBox");
    QTest::addColumn<int>("driveSlot"); // -1: no drive
    QTest::addColumn<QString>("driveSerial");
    QTest::addColumn<int>("volumeId"); // -1: no volume
    QTest::addColumn<QString>("expected");

    // Event numbers map to names here as the expected texts show: 22 is the high temperature, 4 an
    // unplugged drive, 10 a rebuild start and 0 no boxes.
    QTest::newRow("box") << 22 << true << -1 << QString() << -1
                         << "Sent Email for 'Temperature Too High': BOX-0";
    // The drive's serial is set empty, so its slot 3 stands in its place.
    QTest::newRow("drive without serial in slot 3")
        << 4 << true << 3 << QString() << -1 << "Sent Email for 'Drive Unplugged': BOX-0:3";
    QTest::newRow("box, drive and volume 2")
        << 10 << true << 1 << "WD-1" << 2 << "Sent Email for 'Partition Rebuild Start': BOX-0:WD-1:2";
    // With no box, nothing follows the colon and space.
    QTest::newRow("no box") << 0 << false << -1 << QString() << -1 << "Sent Email for 'No boxes found.': ";
    // A number with no name gives "Unknown Event".
    QTest::newRow("unknown event") << 30 << true << -1 << QString() << -1
                                   << "Sent Email for 'Unknown Event': BOX-0";
    QTest::newRow("misspelt event") << 16 << true << -1 << QString() << -1
                                    << "Sent Email for 'Rebuid Failed: Eprom Error': BOX-0";
}

void TestNotify::recordText()
{
    QFETCH(int, event);
    QFETCH(bool, withBox);
    QFETCH(int, driveSlot);
    QFETCH(QString, driveSerial);
    QFETCH(int, volumeId);
    QFETCH(QString, expected);

    auto pBox = FiveDriveBox();
    // Setting the serial, even to an empty one, replaces the SN-0-n serial the box fixture gave
    // the drive. This is how the "without serial" row gets a drive with none.
    OxPhysDrive* pDrive = driveSlot >= 0 ? pBox->GetDrive(driveSlot) : nullptr;
    if (pDrive)
        pDrive->SetSerialNumber(driveSerial);
    OxLogicalVolume* pVolume =
        volumeId >= 0 ? PolicyBoxFixture::AddBigVolume(pBox.get(), volumeId, 1, 10) : nullptr;
    TestMonitor monitor;
    // The box is left out on request, to cover the form with nothing after the colon.
    QCOMPARE(monitor.GetSentEmailText(event, withBox ? pBox.get() : nullptr, pDrive, pVolume), expected);
}

// Macros are matched with letter case, replaced at every occurrence and in a single pass. $V stays
// as written when there is no volume. $DS falls back to the drive's expected serial when its own
// is empty. $SF and $PSF read "Speed Too Slow" or "Good Speed".
void TestNotify::emailMacros_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("boxSerial");
    QTest::addColumn<int>("driveSlot"); // -1: no drive
    QTest::addColumn<QString>("driveSerial");
    QTest::addColumn<bool>("withVolume");
    QTest::addColumn<QString>("expected");

    QTest::newRow("box and temperature") << "Box $B at $T" << "BX7" << -1 << QString() << false
                                         << "Box BX7 at 45 degrees C";
    QTest::newRow("volume macro without a volume") << "$B: $V" << "BX7" << -1 << QString() << false
                                                   << "BX7: $V";
    QTest::newRow("volume") << "$B: $V" << "BX7" << 1 << "WD-1" << true << "BX7: 2";
    QTest::newRow("fans") << "$SF/$PSF" << "BX7" << -1 << QString() << false
                          << "Speed Too Slow/Good Speed";
    // The drive's own serial is empty, so $DS shows EXPECTED-2, which is set below from the slot.
    QTest::newRow("drive serial falls back to the expected one")
        << "$DS in $DN" << "BX7" << 2 << QString() << false << "EXPECTED-2 in 2";
    QTest::newRow("drive serial") << "$DS in $DN" << "BX7" << 2 << "WD-2" << false << "WD-2 in 2";
    QTest::newRow("letter case counts") << "$b $t $ds" << "BX7" << 2 << "WD-2" << false << "$b $t $ds";
    // With slot 4, "$DN$DN" gives "44".
    QTest::newRow("every occurrence") << "$B$B $DN$DN" << "BX7" << 4 << "WD-4" << false << "BX7BX7 44";
    // The box serial is "$T$DN" and the drive serial "$B". A second pass would rewrite them, so
    // the expected text proves each value is inserted once and not rescanned.
    QTest::newRow("a value is not read as a macro")
        << "$B|$DS" << "$T$DN" << 3 << "$B" << false << "$T$DN|$B";
    // This full plugged-in template checks every macro together and the line breaks around them.
    QTest::newRow("default rule of a drive that was plugged in")
        << "Quenvar: $B\nDrive: $DS (Slot #$DN)\nTemperature: $T\nSystem Fan Speed: $SF\n"
           "Power-Supply Fan Speed: $PSF\n\n\tA drive was plugged in."
        << "BX7" << 1 << "WD-1" << false
        << "Quenvar: BX7\nDrive: WD-1 (Slot #1)\nTemperature: 45 degrees C\nSystem Fan Speed: "
           "Speed Too Slow\nPower-Supply Fan Speed: Good Speed\n\n\tA drive was plugged in.";
}

void TestNotify::emailMacros()
{
    QFETCH(QString, text);
    QFETCH(QString, boxSerial);
    QFETCH(int, driveSlot);
    QFETCH(QString, driveSerial);
    QFETCH(bool, withVolume);
    QFETCH(QString, expected);

    auto pBox = FiveDriveBox();
    pBox->SetSerialNumber(boxSerial);
    pBox->SetTemperature(45);
    // The two fan flags differ, so the fans row proves that $SF and $PSF read separate flags.
    pBox->SetSystemFanSpeedOK(false);
    pBox->SetPowerSupplyFanSpeedOK(true);
    OxPhysDrive* pDrive = driveSlot >= 0 ? pBox->GetDrive(driveSlot) : nullptr;
    if (pDrive) {
        pDrive->SetSerialNumber(driveSerial);
        // The expected serial is made per slot, so the fallback row shows which drive it came
        // from.
        pDrive->SetExpectedSerialNumber(QStringLiteral("EXPECTED-%1").arg(driveSlot));
    }
    // Volume id 2 is the value $V is expected to print.
    OxLogicalVolume* pVolume = withVolume ? PolicyBoxFixture::AddBigVolume(pBox.get(), 2, 1, 10) : nullptr;

    TestMonitor monitor;
    // The same call is also made with EventNoBoxesFound and no box or drive. There the template
    // must come back unchanged even when a volume is given.
    QCOMPARE(monitor.SubstituteEmailMacros(EventDriveInserted, text, pBox.get(), pDrive, pVolume),
             expected);
    // Without box and drive the template goes out as it is.
    QCOMPARE(monitor.SubstituteEmailMacros(EventNoBoxesFound, text, nullptr, nullptr, pVolume), text);
}

// Checks which stored rules let a mail through: no settings at all, a "never" rule, an event with
// no rule, hourly throttling per record, and a missing recipient.
void TestNotify::ruleDecides()
{
    NotifyFixture fixture;
    QVERIFY(fixture.IsReady());
    RecordingServer& server = fixture.Serve(false);
    auto pBoxA = FiveDriveBox(0);
    auto pBoxB = FiveDriveBox(1);
    TestMonitor monitor;

    // No rule stored at all, then a rule that says never.
    QVERIFY(!monitor.SendEventEmail(EventBoxAdded, pBoxA.get(), nullptr, nullptr));
    // The server name is empty and the port is 25. Serve(false) only records, so nothing is sent
    // for real.
    QVERIFY(fixture.StoreEmailSettings({{EventBoxAdded, "$B", ScheduleNever},
                                        {EventBoxRemoved, "$B gone", ScheduleEveryTime},
                                        {EventSystemFanTooSlow, "$B fan", ScheduleOncePerHour}},
                                       QString(), 25, kFrom, kTo));
    QVERIFY(!monitor.SendEventEmail(EventBoxAdded, pBoxA.get(), nullptr, nullptr));
    // No stored rule covers the unplugged drive, so this mail is not sent either.
    QVERIFY(!monitor.SendEventEmail(EventDriveUnplugged, pBoxA.get(), pBoxA->GetDrive(0), nullptr));
    DeliverPostedMail();
    QCOMPARE(server.Mails.size(), 0);
    QVERIFY(fixture.SentEmailRows().isEmpty());

    // Within the hour the same record is held back; another box has a
    // record, and a schedule, of its own.
    QVERIFY(monitor.SendEventEmail(EventSystemFanTooSlow, pBoxA.get(), nullptr, nullptr));
    // Same box and event within the hour on the real clock: the record text is the same, so the
    // mail is held back.
    QVERIFY(!monitor.SendEventEmail(EventSystemFanTooSlow, pBoxA.get(), nullptr, nullptr));
    // Box 1 yields a different record text, so its hourly schedule starts with no earlier record.
    QVERIFY(monitor.SendEventEmail(EventSystemFanTooSlow, pBoxB.get(), nullptr, nullptr));
    DeliverPostedMail();
    QCOMPARE(server.Mails.size(), 2);
    QCOMPARE(server.Mails.at(0).Body, QStringLiteral("BOX-0 fan"));
    QCOMPARE(server.Mails.at(1).Body, QStringLiteral("BOX-1 fan"));
    QCOMPARE(fixture.SentEmailRows(),
             (QStringList{"Sent Email for 'System Fan Too Slow': BOX-0",
                          "Sent Email for 'System Fan Too Slow': BOX-1"}));

    // Without a recipient nothing is posted, but the mail counts as decided.
    QVERIFY(fixture.StoreEmailSettings({{EventBoxRemoved, "$B gone", ScheduleEveryTime}}, QString(),
                                       25, kFrom, QString()));
    // The To address stored here is empty, yet the call still returns true.
    QVERIFY(monitor.SendEventEmail(EventBoxRemoved, pBoxA.get(), nullptr, nullptr));
    DeliverPostedMail();
    // The count is still two: no mail reached the server, yet a record row was written for the
    // decided mail.
    QCOMPARE(server.Mails.size(), 2);
    QCOMPARE(fixture.SentEmailRows().last(), QStringLiteral("Sent Email for 'Box Removed': BOX-0"));
}

// End to end: a local SMTP fixture, a server that forwards, and two status clients that must each
// get the success report.
void TestNotify::mailArrives()
{
    SmtpServerFixture smtp;
    // Start can fail, for example when no port can be bound. Its error text is shown with the
    // failure.
    QVERIFY2(smtp.Start(), qPrintable(smtp.Error()));
    NotifyFixture fixture;
    QVERIFY(fixture.IsReady());
    // Serve(true) makes the server record each mail and also send it.
    RecordingServer& server = fixture.Serve(true);
    StatusClient first, second;
    QVERIFY(first.Connect(server.serverPort()));
    QVERIFY(second.Connect(server.serverPort()));
    // A CC address is stored, so the SMTP envelope must list two recipients in To, CC order.
    QVERIFY(fixture.StoreEmailSettings({{EventDriveUnplugged, kUnpluggedTemplate, ScheduleEveryTime}},
                                       "127.0.0.1", smtp.Port(), kFrom, kTo, kCC));

    auto pBox = FiveDriveBox();
    pBox->SetTemperature(38);
    TestMonitor monitor;
    // Drive 1 carries SN-0-1, which appears in the record text but not in the body, since the
    // template prints only the slot ($DN).
    QVERIFY(monitor.SendEventEmail(EventDriveUnplugged, pBox.get(), pBox->GetDrive(1), nullptr));

    for (StatusClient* pClient : {&first, &second}) {
        // Sending is asynchronous. QTRY spins the event loop until each client holds one status or
        // the GiveUpMs limit runs out.
        QTRY_COMPARE_WITH_TIMEOUT(pClient->Statuses.size(), 1, GiveUpMs(20000));
        // Result 0 marks success. The failure test expects OxCommand::ExecFailed instead.
        QCOMPARE(pClient->Statuses.first().Result, 0);
        QCOMPARE(pClient->Statuses.first().Server, QStringLiteral("127.0.0.1"));
        QCOMPARE(pClient->Statuses.first().Text,
                 QStringLiteral("Message successfully sent to 'admin@example.test' via '127.0.0.1'"));
    }
    // The SMTP fixture's message count is waited on separately from the status reports.
    QTRY_COMPARE_WITH_TIMEOUT(smtp.Messages().size(), 1, GiveUpMs(5000));
    const SmtpServerFixture::Message message = smtp.Messages().first();
    QCOMPARE(message.From, kFrom);
    QCOMPARE(message.Recipients, (QStringList{kTo, kCC}));
    QCOMPARE(SmtpServerFixture::Subject(message), QStringLiteral("Quenvar Manager Event Message"));
    QCOMPARE(SmtpServerFixture::Body(message),
             QStringLiteral("Quenvar: BOX-0\nDrive: Slot #1\nTemperature: 38 degrees C\n"
                            "System Fan Speed: Good Speed\nPower-Supply Fan Speed: Good Speed\n\n"
                            "\tThe drive was unplugged."));
    // All event rows are compared, not only the mail records, to show that a successful send adds
    // no row besides the record.
    QCOMPARE(fixture.EventMessages(),
             QStringList{QStringLiteral("Sent Email for 'Drive Unplugged': BOX-0:SN-0-1")});
}

// Real sends under a once-per-minute rule: a repeat for the same drive is suppressed, while the
// same slot in another box is sent.
void TestNotify::oncePerMinute()
{
    SmtpServerFixture smtp;
    QVERIFY2(smtp.Start(), qPrintable(smtp.Error()));
    NotifyFixture fixture;
    QVERIFY(fixture.IsReady());
    RecordingServer& server = fixture.Serve(true);
    StatusClient client;
    QVERIFY(client.Connect(server.serverPort()));
    QVERIFY(fixture.StoreEmailSettings({{EventDriveUnplugged, "$B slot $DN", ScheduleOncePerMinute}},
                                       "127.0.0.1", smtp.Port(), kFrom, kTo));
    auto pBox = FiveDriveBox(0);
    auto pOtherBox = FiveDriveBox(1);
    TestMonitor monitor;

    QVERIFY(monitor.SendEventEmail(EventDriveUnplugged, pBox.get(), pBox->GetDrive(2), nullptr));
    QTRY_COMPARE_WITH_TIMEOUT(client.Statuses.size(), 1, GiveUpMs(20000));
    // The same drive again within the minute: nothing is sent, no row.
    QVERIFY(!monitor.SendEventEmail(EventDriveUnplugged, pBox.get(), pBox->GetDrive(2), nullptr));
    // Another box's drive has its own schedule. Mails are handed over in
    // order, so once its status is in, a mail of the second event would be
    // in too.
    QVERIFY(monitor.SendEventEmail(EventDriveUnplugged, pOtherBox.get(), pOtherBox->GetDrive(2),
                                   nullptr));
    // The second status comes from the other box's mail. The comment above explains why this also
    // rules out a late mail from the suppressed repeat.
    QTRY_COMPARE_WITH_TIMEOUT(client.Statuses.size(), 2, GiveUpMs(20000));
    QCOMPARE(client.Statuses.at(1).Result, 0);
    QTRY_COMPARE_WITH_TIMEOUT(smtp.Messages().size(), 2, GiveUpMs(5000));
    // Two mails handed to the server show that the suppressed repeat never reached it.
    QCOMPARE(server.Mails.size(), 2);
    QCOMPARE(SmtpServerFixture::Body(smtp.Messages().at(0)), QStringLiteral("BOX-0 slot 2"));
    QCOMPARE(SmtpServerFixture::Body(smtp.Messages().at(1)), QStringLiteral("BOX-1 slot 2"));
    // The repeat wrote no row. The two records differ in both the box serial and the drive serial.
    QCOMPARE(fixture.SentEmailRows(),
             (QStringList{"Sent Email for 'Drive Unplugged': BOX-0:SN-0-2",
                          "Sent Email for 'Drive Unplugged': BOX-1:SN-1-2"}));
}

// Covers two ways delivery can fail: a port with nothing listening, and an SMTP fixture that drops
// the connection at the recipient step.
void TestNotify::failureReachesClientsAndLog_data()
{
    QTest::addColumn<bool>("drops");
    QTest::newRow("no server listening") << false;
    QTest::newRow("server drops the connection") << true;
}

void TestNotify::failureReachesClientsAndLog()
{
    QFETCH(bool, drops);

    SmtpServerFixture smtp;
    // RefusingPort is declared in both rows and lives for the whole test, but only the first row
    // uses its port.
    RefusingPort refused;
    quint16 port = 0;
    if (drops) {
        QVERIFY2(smtp.Start(SmtpServerFixture::DropAtRecipient), qPrintable(smtp.Error()));
        port = smtp.Port();
    } else {
        port = refused.Port();
    }
    NotifyFixture fixture;
    QVERIFY(fixture.IsReady());
    RecordingServer& server = fixture.Serve(true);
    StatusClient first, second;
    QVERIFY(first.Connect(server.serverPort()));
    QVERIFY(second.Connect(server.serverPort()));
    QVERIFY(fixture.StoreEmailSettings({{EventBoxRemoved, "$B is gone", ScheduleEveryTime}},
                                       "127.0.0.1", port, kFrom, kTo));
    auto pBox = FiveDriveBox();
    TestMonitor monitor;
    // This returns true although delivery will fail: the result reports the decision, not the
    // outcome.
    QVERIFY(monitor.SendEventEmail(EventBoxRemoved, pBox.get(), nullptr, nullptr));

    for (StatusClient* pClient : {&first, &second}) {
        QTRY_COMPARE_WITH_TIMEOUT(pClient->Statuses.size(), 1, GiveUpMs(20000));
        // Each connected client gets ExecFailed, with the server name and a text made of a fixed
        // prefix followed by the SMTP error.
        QCOMPARE(pClient->Statuses.first().Result, int(OxCommand::ExecFailed));
        QCOMPARE(pClient->Statuses.first().Server, QStringLiteral("127.0.0.1"));
        QVERIFY2(pClient->Statuses.first().Text.startsWith(
                     QStringLiteral("There was a problem sending email to 'admin@example.test' via "
                                    "'127.0.0.1':\n\n")),
                 qPrintable(pClient->Statuses.first().Text));
    }
    // The failure is on record in the event log, after the mail's own row.
    const QString text = first.Statuses.first().Text;
    // The log holds the mail's record and then the failure text with a newline appended, so a
    // failure adds exactly one row after it.
    QCOMPARE(fixture.EventMessages(),
             (QStringList{"Sent Email for 'Box Removed': BOX-0", text + QLatin1Char('\n')}));
    // Re-checked after the log comparison: the second client still holds exactly one status, so
    // the failure was reported once.
    QCOMPARE(second.Statuses.size(), 1);
    // Nothing reached the SMTP fixture in either row.
    QCOMPARE(smtp.Messages().size(), 0);
}

// Test mails come from an OxTestEmailCmd. Both From and To are required, the settings are taken
// from the command alone, and no event row is written.
void TestNotify::testMail()
{
    NotifyFixture fixture;
    QVERIFY(fixture.IsReady());
    {
        RecordingServer& server = fixture.Serve(false);
        OxTestEmailCmd command;
        command.SetFromAddress(kFrom);
        QString error;
        // With only From set, the call fails, fills the error text and posts nothing.
        QVERIFY(!fixture.Daemon().SendTestEmail(&command, error));
        QCOMPARE(error, QStringLiteral("Invalid 'From' address or 'To' address.  Unable to test email."));
        command.SetFromAddress(QString());
        command.SetToAddress(kTo);
        error.clear();
        // With only To set, the same error is given.
        QVERIFY(!fixture.Daemon().SendTestEmail(&command, error));
        QCOMPARE(error, QStringLiteral("Invalid 'From' address or 'To' address.  Unable to test email."));

        // Sent even without a server (the recipient's is looked up then).
        command.SetFromAddress(kFrom);
        command.SetCCAddress(kCC);
        command.SetSMTPPort(2525);
        error.clear();
        // With From and To both present the call succeeds and leaves the error empty.
        QVERIFY(fixture.Daemon().SendTestEmail(&command, error));
        QVERIFY(error.isEmpty());
        DeliverPostedMail();
        QCOMPARE(server.Mails.size(), 1);
        const PostedMail& rMail = server.Mails.first();
        // The empty server name is passed to the server unchanged.
        QCOMPARE(rMail.Server, QString());
        QCOMPARE(rMail.Port, 2525);
        QCOMPARE(rMail.From, kFrom);
        QCOMPARE(rMail.To, kTo);
        QCOMPARE(rMail.CC, kCC);
        // Test mails have their own subject and a fixed body.
        QCOMPARE(rMail.Subject, QStringLiteral("Quenvar Manager Test Event Message"));
        QCOMPARE(rMail.Body, QStringLiteral("This is a test message to verify email notification"));
    }

    // For real, with settings that are not stored anywhere.
    SmtpServerFixture smtp;
    QVERIFY2(smtp.Start(), qPrintable(smtp.Error()));
    // Serve replaces the recording server of the block above. Its reference went out of scope with
    // that block, so it is no longer used after the replacement.
    RecordingServer& server = fixture.Serve(true);
    StatusClient client;
    QVERIFY(client.Connect(server.serverPort()));
    OxTestEmailCmd command;
    command.SetSMTPServer(QStringLiteral("127.0.0.1"));
    command.SetSMTPPort(smtp.Port());
    command.SetFromAddress(kFrom);
    command.SetToAddress(kTo);
    QString error;
    QVERIFY(fixture.Daemon().SendTestEmail(&command, error));
    QTRY_COMPARE_WITH_TIMEOUT(client.Statuses.size(), 1, GiveUpMs(20000));
    QCOMPARE(client.Statuses.first().Result, 0);
    QTRY_COMPARE_WITH_TIMEOUT(smtp.Messages().size(), 1, GiveUpMs(5000));
    QCOMPARE(SmtpServerFixture::Subject(smtp.Messages().first()),
             QStringLiteral("Quenvar Manager Test Event Message"));
    QCOMPARE(SmtpServerFixture::Body(smtp.Messages().first()),
             QStringLiteral("This is a test message to verify email notification"));
    // A test mail writes no row.
    QVERIFY(fixture.EventMessages().isEmpty());
}

// SendEventEmail uses the database connections of the calling thread: in the monitor's own thread
// the ones it opened there, in the main thread the daemon's.
void TestNotify::bothThreads()
{
    NotifyFixture fixture;
    QVERIFY(fixture.IsReady());
    RecordingServer& server = fixture.Serve(false);
    QVERIFY(fixture.StoreEmailSettings({{EventDriveInserted, "$B $DN", ScheduleEveryTime}}, QString(),
                                       25, kFrom, kTo));
    auto pBox = FiveDriveBox();
    TestMonitor monitor;

    // In a thread of its own the monitor uses the connections it opened
    // there; the main thread's call (a configuration install) uses the
    // daemon's.
    bool bSent = false;
    QString connectionUsed;
    // The lambda captures by reference. wait joins the thread before the captured values are read.
    std::unique_ptr<QThread> pThread(QThread::create([&]() {
        // If the databases do not open, bSent stays false and connectionUsed stays empty, so the
        // checks below fail.
        if (!monitor.OpenDatabases())
            return;
        connectionUsed = monitor.EventsDBHere()->GetConnectionName();
        bSent = monitor.SendEventEmail(EventDriveInserted, pBox.get(), pBox->GetDrive(0), nullptr);
        // The thread's connections are closed before the thread ends, since a Qt SQL connection
        // belongs to the thread that made it.
        monitor.CloseDatabases();
    }));
    pThread->start();
    // wait returns false on timeout, so a stuck thread fails the test instead of hanging it.
    QVERIFY(pThread->wait(GiveUpMs(20000)));
    QCOMPARE(connectionUsed, QStringLiteral("monitor-events"));
    QVERIFY(bSent);

    // On the main thread the monitor reports the fixture's databases, not the ones its thread
    // opened.
    QCOMPARE(monitor.EventsDBHere(), fixture.EventsDB());
    QCOMPARE(monitor.ConfigDBHere(), fixture.ConfigDB());
    QVERIFY(monitor.SendEventEmail(EventDriveInserted, pBox.get(), pBox->GetDrive(4), nullptr));

    // Both mails, one from each thread, were posted to the server. They are dispatched here and
    // recorded in the order they were sent.
    DeliverPostedMail();
    QCOMPARE(server.Mails.size(), 2);
    QCOMPARE(server.Mails.at(0).Body, QStringLiteral("BOX-0 0"));
    QCOMPARE(server.Mails.at(1).Body, QStringLiteral("BOX-0 4"));
    QCOMPARE(fixture.SentEmailRows(),
             (QStringList{"Sent Email for 'Drive Inserted': BOX-0:SN-0-0",
                          "Sent Email for 'Drive Inserted': BOX-0:SN-0-4"}));
}
