// Notifications that only a running monitor raises, end to end: a mail
// through a real SMTP server, its report to the clients, its row, and the
// notification program, for a pulled drive, with the rows of its launch;
// and the mail of an installed box configuration.

#include <QtTest>

#include <QDir>
#include <QFile>

#include "GiveUp.h"
#include "MonitorRig.h"
#include "OxBox.h"
#include "OxConfigCmd.h"
#include "OxEmailNotifyCmd.h"
#include "OxEmailStatusCmd.h"
#include "OxNotifyEvent.h"
#include "OxSystem.h"
#include "RecorderProgram.h"
#include "SmtpServerFixture.h"
#include "TestMonitor.h"

namespace {

using RecorderProgram::Recorded;

QString DefaultTemplate(int eventType)
{
    OxEmailNotifyCmd defaults;
    defaults.AddDefaultEvents();
    OxNotifyEvent* pRule = defaults.FindEventByType(eventType);
    return pRule ? pRule->GetMessage() : QString();
}

} // namespace

void TestMonitor::unplugMailAndProgram_data()
{
    QTest::addColumn<int>("schedule");
    QTest::addColumn<int>("secondMails");
    QTest::newRow("every time") << int(ScheduleEveryTime) << 1;
    QTest::newRow("once per minute") << int(ScheduleOncePerMinute) << 0;
}

void TestMonitor::unplugMailAndProgram()
{
    QFETCH(int, schedule);
    QFETCH(int, secondMails);
    SmtpServerFixture smtp;
    QVERIFY2(smtp.Start(), qPrintable(smtp.Error()));
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    const QString recorder = RecorderProgram::Write(rig.Daemon().Dir());
    QVERIFY(!recorder.isEmpty());
    const QString unplugTemplate = DefaultTemplate(4);
    QVERIFY(unplugTemplate.contains(QLatin1String("The drive was unplugged.")));
    MonitorRig::Mail mail{QStringLiteral("127.0.0.1"), int(smtp.Port()), QStringLiteral("daemon@example.com"),
                          QStringLiteral("admin@example.com")};
    QVERIFY(rig.StoreSettings(2, recorder + QStringLiteral(" %e %bsn %slot %odm"), {{4, unplugTemplate, schedule}},
                              mail));
    QVERIFY(rig.Start());
    const QString boxSerial = rig.BoxSerial(0);
    const QString driveSerial = rig.DriveSerial(0, 1);
    const QString model = rig.DriveModel(0, 1);

    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
    QCOMPARE(rig.WaitForMailReports(1, 20000), QList<int>{0});
    QTRY_COMPARE_WITH_TIMEOUT(smtp.Messages().size(), 1, GiveUpMs(5000));
    const SmtpServerFixture::Message message = smtp.Messages().first();
    QCOMPARE(message.From, mail.From);
    QCOMPARE(message.Recipients, QStringList{mail.To});
    QCOMPARE(SmtpServerFixture::Subject(message), QStringLiteral("Quenvar Manager Event Message"));
    const QString body = SmtpServerFixture::Body(message);
    QVERIFY2(body.contains(QStringLiteral("Quenvar: ") + boxSerial), qPrintable(body));
    QVERIFY2(body.contains(QStringLiteral("Drive: Slot #1")), qPrintable(body));
    QVERIFY2(body.contains(QStringLiteral("The drive was unplugged.")), qPrintable(body));
    const QString record = QStringLiteral("Sent Email for 'Drive Unplugged': ") + boxSerial + QStringLiteral(":1");
    QCOMPARE(rig.EventRows(EventDriveUnplugged), QStringList{record});
    QTRY_COMPARE_WITH_TIMEOUT(Recorded(rig.Daemon().Dir()).size(), 1, GiveUpMs(5000));
    QCOMPARE(Recorded(rig.Daemon().Dir()).first(),
             (QStringList{QStringLiteral("ReplaceDrive"), boxSerial, QStringLiteral("1"), model}));

    // Back in and out again: the program runs each time; the mail only as
    // the schedule allows.
    QVERIFY(rig.Tool({QStringLiteral("plug"), rig.Box(0), QStringLiteral("1"), QStringLiteral("10G"),
                      QStringLiteral("--serial"), driveSerial, QStringLiteral("--model"), model}));
    QVERIFY(rig.WaitForPush([](OxBox& rBox) { return rBox.IsDriveInserted(1); }));
    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
    QVERIFY(rig.WaitForPush([](OxBox& rBox) { return rBox.IsDriveUnplugged(1); }));
    QTRY_COMPARE_WITH_TIMEOUT(Recorded(rig.Daemon().Dir()).size(), 3, GiveUpMs(5000));
    if (secondMails > 0) {
        QCOMPARE(rig.WaitForMailReports(secondMails, 10000), QList<int>{0});
    } else {
        // The comparison that pushed the unplug decided on its mail before
        // the push, and a mail decided has its row: there is none, so no
        // mail went and none is reported.
        QCOMPARE(rig.EventRows(EventDriveUnplugged).size(), 1);
        QCOMPARE(rig.WaitForMailReports(0, 0), QList<int>{});
    }
    QTRY_COMPARE_WITH_TIMEOUT(smtp.Messages().size(), 1 + secondMails, GiveUpMs(5000));
    QCOMPARE(rig.EventRows(EventDriveUnplugged).size(), 1 + secondMails);
    QCOMPARE(rig.Daemon().Stop(), 0);
    QCOMPARE(smtp.Messages().size(), 1 + secondMails);
}

void TestMonitor::boxReconfiguredMail()
{
    SmtpServerFixture smtp;
    QVERIFY2(smtp.Start(), qPrintable(smtp.Error()));
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    MonitorRig::Mail mail{QStringLiteral("127.0.0.1"), int(smtp.Port()), QStringLiteral("daemon@example.com"),
                          QStringLiteral("admin@example.com")};
    QVERIFY(rig.StoreSettings(2, QString(), {{3, QStringLiteral("Box $B was reconfigured."), ScheduleEveryTime}},
                              mail));
    QVERIFY(rig.Start());
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    OxConfigCmd read;
    std::unique_ptr<OxConfigCmd> pCurrent = rig.AskConfig(read);
    QVERIFY(pCurrent);
    auto* pSystem = dynamic_cast<OxSystem*>(pCurrent->GetObject());
    QVERIFY(pSystem && pSystem->GetNumBoxes() == 1);

    OxConfigCmd install;
    install.SetObject(pSystem->GetBoxAt(0)->Clone(), true);
    std::unique_ptr<OxConfigCmd> pReply = rig.AskConfig(install);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    QCOMPARE(rig.WaitForMailReports(1, 20000), QList<int>{0});
    QTRY_COMPARE_WITH_TIMEOUT(smtp.Messages().size(), 1, GiveUpMs(5000));
    QCOMPARE(SmtpServerFixture::Body(smtp.Messages().first()),
             QStringLiteral("Box ") + rig.BoxSerial(0) + QStringLiteral(" was reconfigured."));
    QCOMPARE(rig.EventRows(EventBoxReconfigured), QStringList{QStringLiteral("Sent Email for 'Box Reconfigured': ") + rig.BoxSerial(0)});
    // The monitor shows the clients the box as reconfigured.
    QVERIFY(rig.WaitForPush([](OxBox& rBox) { return rBox.IsConfigChanged(); }));
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::launchRowsHoldTheCommandText()
{
    // The program gets the words; the rows hold the command line as it is
    // after the macros were filled and the unknown ones removed: its double
    // blanks, its tab and the blank a removed macro leaves at the end.
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    const QString recorder = RecorderProgram::Write(rig.Daemon().Dir());
    QVERIFY(!recorder.isEmpty());
    QVERIFY(rig.StoreSettings(2, recorder + QStringLiteral("  %e  %bsn\t%slot %cpps"), {}));
    QVERIFY(rig.Start());
    const QString boxSerial = rig.BoxSerial(0);

    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
    QTRY_COMPARE_WITH_TIMEOUT(Recorded(rig.Daemon().Dir()).size(), 1, GiveUpMs(20000));
    QCOMPARE(Recorded(rig.Daemon().Dir()).first(),
             (QStringList{QStringLiteral("ReplaceDrive"), boxSerial, QStringLiteral("1")}));
    const QString command = recorder + QStringLiteral("  ReplaceDrive  ") + boxSerial + QStringLiteral("\t1 ");
    QTRY_COMPARE_WITH_TIMEOUT(rig.Rows(QStringLiteral("Successfully executed notification program: ")).size(), 1,
                              GiveUpMs(5000));
    QCOMPARE(rig.Rows(QStringLiteral("Successfully launched notification program ")),
             QStringList{QStringLiteral("Successfully launched notification program \"") + command + '"'});
    QCOMPARE(rig.Rows(QStringLiteral("Successfully executed notification program: ")),
             QStringList{QStringLiteral("Successfully executed notification program: \"") + command + '\n'});
    QCOMPARE(rig.Daemon().Stop(), 0);
}
