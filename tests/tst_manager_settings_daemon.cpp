// The settings windows with the real quenvar-daemon on simulated boxes: the
// rebuild policy stored and read back, the e-mail rules stored and a test
// mail delivered to a real SMTP server, and firmware installed on a box
// through the firmware window.

#include <QtTest>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

#include "GiveUp.h"
#include "DaemonClient.h"
#include "DaemonFixture.h"
#include "ManagerFixture.h"
#include "ModalBoxDriver.h"
#include "OxEmailNotifyCmd.h"
#include "OxNotifyEvent.h"
#include "OxNotifyPolicyCmd.h"
#include "ProductIdentity.h"
#include "SmtpServerFixture.h"
#include "guiEmailSetup.h"
#include "guiMicrocodeConfig.h"
#include "guiPolicy.h"
#include "guiScheduleChoice.h"

using namespace ManagerFixture;

namespace {

// A fresh daemon's password.
const QString Password = QStringLiteral("admin");

// Starts a daemon on one box per serial (two drives each) whose firmware
// installs do not wait for the chip to restart.
bool StartDaemon(DaemonFixture& rDaemon, const QStringList& rSerials)
{
    for (int n = 0; n < rSerials.size(); ++n)
        if (!rDaemon.Boxes().Create(n, {QStringLiteral("--serial"), rSerials[n], QStringLiteral("--drives"),
                                        QStringLiteral("10G,10G,-,-,-")}))
            return false;
    rDaemon.Environment().insert(QStringLiteral("QUENVAR_CHIP_RESTART_MS"), QStringLiteral("0"));
    return rDaemon.Start();
}

// The main window once it shows the daemon's boxes.
std::unique_ptr<TestSystemDisplay> Connect(DaemonFixture& rDaemon, int boxes)
{
    auto pWindow = std::make_unique<TestSystemDisplay>(QStringLiteral("127.0.0.1"), rDaemon.Port());
    if (!QTest::qWaitFor([&]() {
            return pWindow->GetInstalledConfig() && pWindow->GetTabWidget()->count() == boxes
                   && !pWindow->IsWaitCursorShown();
        }, GiveUpMs(30000)))
        return nullptr;
    return pWindow;
}

guiScheduleChoice* Choice(guiEmailSetup& rSetup, int row)
{
    return qobject_cast<guiScheduleChoice*>(rSetup.GetEventsTable()->cellWidget(row, 0));
}

} // namespace

class TestManagerSettingsDaemon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void policyRoundTrip();
    void emailRulesAndTestMail();
    void firmwareInstalledThroughTheWindow();
};

void TestManagerSettingsDaemon::initTestCase()
{
    ApplyOemIdentity();
    guiSystemDisplay::ResetFirstRefusal();
}

void TestManagerSettingsDaemon::policyRoundTrip()
{
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon, {QStringLiteral("POLICY01")}));
    std::unique_ptr<TestSystemDisplay> pWindow = Connect(daemon, 1);
    QVERIFY(pWindow);

    // The window shows the daemon's own policy, not one of its own making.
    ModalBoxDriver driver;
    driver.ThenType(Password);
    pWindow->SpecifyPolicy();
    QTRY_VERIFY_WITH_TIMEOUT(pWindow->GetPolicyWindow(), GiveUpMs(5000));
    guiPolicy* pPolicy = pWindow->GetPolicyWindow();
    QTRY_VERIFY_WITH_TIMEOUT(pPolicy->GetAcceptButton()->isEnabled(), GiveUpMs(5000));
    QCOMPARE(int(pPolicy->GetSelectedPolicy()), int(OxCommand::RebuildOnlyIfNeeded));
    QVERIFY(pPolicy->GetAutomaticButton()->isChecked());
    QVERIFY(pPolicy->GetIfNeededButton()->isChecked());
    QCOMPARE(pPolicy->GetNotificationField()->text(), QString());

    // Manual, with a program to run (a user cannot type into the field;
    // a program set here shows that the window sends what it shows).
    pPolicy->GetManualButton()->click();
    QVERIFY(!pPolicy->GetOptionsGroup()->isEnabled());
    pPolicy->GetNotificationField()->setText(QStringLiteral("/usr/local/sbin/on-box-change"));
    driver.ThenClick(QStringLiteral("OK"));
    pPolicy->GetAcceptButton()->click();
    QVERIFY(driver.WaitForSeen(2, GiveUpMs(30000)));
    QCOMPARE(driver.Seen().last(), QStringLiteral("The Rebuild Policy information was successfully saved."));
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsWaitCursorShown(), GiveUpMs(5000));
    QCOMPARE(int(pWindow->GetRebuildPolicy()), int(OxCommand::ManualRebuild));

    // The daemon holds it, for every client.
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));
    OxNotifyPolicyCmd query;
    std::unique_ptr<OxNotifyPolicyCmd> pStored = client.Ask(query);
    QVERIFY(pStored);
    QCOMPARE(int(pStored->GetRebuildPolicy()), int(OxCommand::ManualRebuild));
    QCOMPARE(pStored->GetNotificationProgram(), QStringLiteral("/usr/local/sbin/on-box-change"));

    // A new manager reads it back from a restarted daemon.
    pWindow.reset();
    QCOMPARE(daemon.Stop(), 0);
    QVERIFY(daemon.Start());
    pWindow = Connect(daemon, 1);
    QVERIFY(pWindow);
    QCOMPARE(int(pWindow->GetRebuildPolicy()), int(OxCommand::ManualRebuild));
    driver.ThenType(Password);
    pWindow->SpecifyPolicy();
    QTRY_VERIFY_WITH_TIMEOUT(pWindow->GetPolicyWindow(), GiveUpMs(5000));
    pPolicy = pWindow->GetPolicyWindow();
    QTRY_VERIFY_WITH_TIMEOUT(pPolicy->GetAcceptButton()->isEnabled(), GiveUpMs(5000));
    QVERIFY(pPolicy->GetManualButton()->isChecked());
    QCOMPARE(pPolicy->GetNotificationField()->text(), QStringLiteral("/usr/local/sbin/on-box-change"));
    pWindow.reset();
    QCOMPARE(daemon.Stop(), 0);
}

void TestManagerSettingsDaemon::emailRulesAndTestMail()
{
    SmtpServerFixture smtp;
    QVERIFY2(smtp.Start(), qPrintable(smtp.Error()));
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon, {QStringLiteral("MAILBOX1")}));
    std::unique_ptr<TestSystemDisplay> pWindow = Connect(daemon, 1);
    QVERIFY(pWindow);

    ModalBoxDriver driver;
    driver.ThenType(Password);
    pWindow->SetupEmailPolicy();
    QTRY_VERIFY_WITH_TIMEOUT(pWindow->GetEmailSetupWindow(), GiveUpMs(5000));
    guiEmailSetup* pSetup = pWindow->GetEmailSetupWindow();
    // The daemon's rules fill the table.
    QTRY_VERIFY_WITH_TIMEOUT(pSetup->GetEventsTable()->rowCount() > 3 && Choice(*pSetup, 3), GiveUpMs(5000));
    const int rules = pSetup->GetEventsTable()->rowCount();

    pSetup->GetServerField()->setText(QStringLiteral("127.0.0.1"));
    pSetup->GetPortField()->setText(QString::number(smtp.Port()));
    pSetup->GetFromField()->setText(QStringLiteral("boxes@example.org"));
    pSetup->GetToField()->setText(QStringLiteral("admin@example.org"));
    pSetup->GetCCField()->clear();
    Choice(*pSetup, 2)->SetSchedule(ScheduleOncePerHour);
    QTest::mouseClick(Choice(*pSetup, 3)->GetNeverButton(), Qt::LeftButton);
    const int rule2 = pSetup->GetHeldCommand().GetEvent(2)->GetEventType();
    const int rule3 = pSetup->GetHeldCommand().GetEvent(3)->GetEventType();

    // A test mail with the fields as they stand reaches the server.
    driver.ThenClick(QStringLiteral("OK"));
    pSetup->TestEmail();
    QTRY_COMPARE_WITH_TIMEOUT(smtp.Messages().size(), 1, GiveUpMs(30000));
    const SmtpServerFixture::Message mail = smtp.Messages().first();
    QCOMPARE(mail.From, QStringLiteral("boxes@example.org"));
    QCOMPARE(mail.Recipients, QStringList{QStringLiteral("admin@example.org")});
    QVERIFY(driver.WaitForSeen(2, GiveUpMs(30000)));
    // The daemon's own report of the delivery.
    QCOMPARE(driver.Seen().last(), QStringLiteral("Message successfully sent to 'admin@example.org' via '127.0.0.1'"));

    // Accept stores settings and rules in the daemon.
    pSetup->GetAcceptButton()->click();
    QVERIFY(!pSetup->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsWaitCursorShown(), GiveUpMs(5000));
    DaemonClient client;
    QVERIFY(client.Connect(daemon.Port()));
    QVERIFY(client.Authorise(Password));
    OxEmailNotifyCmd read;
    std::unique_ptr<OxEmailNotifyCmd> pStored = client.Ask(read);
    QVERIFY(pStored);
    QCOMPARE(pStored->GetSMTPServer(), QStringLiteral("127.0.0.1"));
    QCOMPARE(pStored->GetSMTPPort(), uint(smtp.Port()));
    QCOMPARE(pStored->GetFromAddress(), QStringLiteral("boxes@example.org"));
    QCOMPARE(pStored->GetToAddress(), QStringLiteral("admin@example.org"));
    QCOMPARE(int(pStored->GetEventCount()), rules);
    QVERIFY(pStored->FindEventByType(rule2));
    QCOMPARE(pStored->FindEventByType(rule2)->GetSchedule(), int(ScheduleOncePerHour));
    QCOMPARE(pStored->FindEventByType(rule3)->GetSchedule(), int(ScheduleNever));

    // A port the daemon would refuse never leaves the window (the password
    // was accepted once for this connection).
    pWindow->SetupEmailPolicy();
    QVERIFY(pSetup->isVisible());
    pSetup->GetPortField()->setText(QStringLiteral("0"));
    driver.ThenClick(QStringLiteral("OK"));
    pSetup->Accept();
    QCOMPARE(driver.Seen().last(), QStringLiteral("The SMTP server port must be a number from 1 to 65535."));
    pStored = client.Ask(read);
    QCOMPARE(pStored->GetSMTPPort(), uint(smtp.Port()));
    pWindow.reset();
    QCOMPARE(daemon.Stop(), 0);
}

void TestManagerSettingsDaemon::firmwareInstalledThroughTheWindow()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DaemonFixture daemon;
    QVERIFY(StartDaemon(daemon, {QStringLiteral("FIRMWARE"), QStringLiteral("UNTOUCHD")}));
    std::unique_ptr<TestSystemDisplay> pWindow = Connect(daemon, 2);
    QVERIFY(pWindow);

    ModalBoxDriver driver;
    driver.ThenType(Password);
    pWindow->SelectMicrocode();
    QTRY_VERIFY_WITH_TIMEOUT(pWindow->GetMicrocodeWindow(), GiveUpMs(5000));
    guiMicrocodeConfig* pFirmware = pWindow->GetMicrocodeWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsWaitCursorShown(), GiveUpMs(5000));
    QTreeWidgetItem* pRoot = pFirmware->GetBoxList()->topLevelItem(0);
    QCOMPARE(pRoot->childCount(), 2);
    int target = -1;
    for (int i = 0; i < 2; ++i)
        if (pRoot->child(i)->text(0).endsWith(QLatin1String("#FIRMWARE")))
            target = i;
    QVERIFY(target >= 0);
    const QString oldVersion = pRoot->child(target)->text(2);
    QVERIFY(!oldVersion.isEmpty());

    // A damaged image is refused before anything is sent.
    QByteArray damaged = FirmwareImage(3, 2);
    damaged[0x200] = char(damaged.at(0x200) ^ 0x40);
    const QString damagedPath = WriteFile(dir, QStringLiteral("damaged.bin"), damaged);
    QVERIFY(!damagedPath.isEmpty());
    for (int i = 0; i < 2; ++i)
        pRoot->child(i)->setSelected(i == target);
    pFirmware->GetFilenameField()->setText(damagedPath);
    driver.ThenClick(QStringLiteral("OK"));
    pFirmware->Download();
    QCOMPARE(driver.Seen().last(), QStringLiteral("The firmware data checksum was invalid, so unable \nto install ")
                                       + damagedPath + QStringLiteral(".  Abort."));
    QVERIFY(!pWindow->IsMicrocodeDownloading());

    // A stamped one installs on the chosen box only, and its version shows.
    const QString path = WriteFile(dir, QStringLiteral("firmware.bin"), FirmwareImage(3, 2));
    QVERIFY(!path.isEmpty());
    pFirmware->GetFilenameField()->setText(path);
    const int seen = driver.Seen().size();
    driver.ThenClick(QStringLiteral("OK"));
    pFirmware->Download();
    QVERIFY(pWindow->IsMicrocodeDownloading());
    QVERIFY(driver.WaitForSeen(seen + 1, GiveUpMs(60000)));
    QCOMPARE(driver.Seen().last(), QStringLiteral("The firmware was successfully downloaded."));
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsMicrocodeDownloading(), GiveUpMs(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsWaitCursorShown(), GiveUpMs(30000));

    // The daemon answers the refresh that follows the install with its
    // reading from before it, until its monitor reads the boxes again; the
    // user's Rescan Devices reads them now.
    pWindow->ScanDevices();
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsWaitCursorShown(), GiveUpMs(30000));
    // The answer is handled from the event loop after it ends the wait
    // cursor, and installed once the install interval allows.
    QString newVersion, otherVersion;
    auto readVersions = [&]() {
        QTreeWidgetItem* pTop = pFirmware->GetBoxList()->topLevelItem(0);
        for (int i = 0; pTop && i < pTop->childCount(); ++i) {
            if (pTop->child(i)->text(0).endsWith(QLatin1String("#FIRMWARE")))
                newVersion = pTop->child(i)->text(2);
            else
                otherVersion = pTop->child(i)->text(2);
        }
        return newVersion;
    };
    QTRY_COMPARE_WITH_TIMEOUT(readVersions(), QStringLiteral("3.2"), GiveUpMs(5000));
    QCOMPARE(pFirmware->GetBoxList()->topLevelItem(0)->childCount(), 2);
    QCOMPARE(otherVersion, oldVersion);
    QVERIFY(daemon.EventMessages().contains(QStringLiteral("Microcode, version 3.2, installed.\n")));
    pWindow.reset();
    QCOMPARE(daemon.Stop(), 0);
}

QTEST_MAIN(TestManagerSettingsDaemon)
#include "tst_manager_settings_daemon.moc"
