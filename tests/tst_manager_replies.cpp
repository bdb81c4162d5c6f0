// The main window's requests and its dispatch of what the daemon sends,
// against a scripted daemon: configurations (answers, pushes, downloads and
// the wait for boxes), rescans, firmware installation and its checks, the
// event log, error results, mail reports, peek and poke, and messages that
// arrive while a modal box is open.

#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

#include "GiveUp.h"
#include "ManagerFixture.h"
#include "ModalBoxDriver.h"
#include "OxBlob.h"
#include "OxEmailNotifyCmd.h"
#include "OxEmailStatusCmd.h"
#include "OxEvent.h"
#include "OxEventLog.h"
#include "OxEventLogCmd.h"
#include "OxExitDaemonCmd.h"
#include "OxMicrocodeCmd.h"
#include "OxMicrocodeImage.h"
#include "OxMountDriveCmd.h"
#include "OxNotifyPolicyCmd.h"
#include "OxPeekPokeCmd.h"
#include "OxPhysPartition.h"
#include "OxRebuildDriveCmd.h"
#include "OxScanDevicesCmd.h"
#include "OxTestCmd.h"
#include "OxTestEmailCmd.h"
#include "ProductIdentity.h"
#include "guiEventLog.h"
#include "guiPeekPokeDialog.h"
#include "guiStatusConfig.h"

using namespace ManagerFixture;

namespace {

// Boxes that only carry an id, a serial number and firmware versions, as
// the firmware window hands them over.
OxSystem* FirmwareTargets(const QStringList& rVersions)
{
    // Builds a system with one box per version string, serials BOX-0, BOX-1 and so on, each with a
    // second version of 0.1. The caller receives the system and hands it to InstallMicrocode.
    OxSystem* pSystem = OxObjectFactory::GetFactory()->CreateSystem(nullptr);
    int n = 0;
    for (const QString& version : rVersions) {
        OxBox* pBox = OxObjectFactory::GetFactory()->CreateBox(pSystem);
        // Post-increment, so the first box is BOX-0.
        pBox->SetSerialNumber(QStringLiteral("BOX-%1").arg(n++));
        pBox->SetMicrocodeVersion0(version);
        pBox->SetMicrocodeVersion1(QStringLiteral("0.1"));
    }
    return pSystem;
}

// Makes an event numbered n: its message is "event n", which eventLog reads from column 4, and n
// is the last digit of the seconds, so single digits keep the date's form.
OxEvent* MakeEvent(int n)
{
    auto* pEvent = new OxEvent;
    pEvent->SetDate(QStringLiteral("2024-06-01 12:00:0%1").arg(n));
    pEvent->SetBoxSN(QStringLiteral("BOX-A"));
    pEvent->SetDriveSN(QStringLiteral("BOX-A-D%1").arg(n));
    pEvent->SetManufacturer(QStringLiteral("Maker"));
    pEvent->SetMessage(QStringLiteral("event %1").arg(n));
    return pEvent;
}

} // namespace

// Needed so the shared command pointer can be a QTest data column in shownFailures.
Q_DECLARE_METATYPE(std::shared_ptr<OxCommand>)

class TestManagerReplies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void pagesFollowTheConfigurations();
    void eventsNotRecordedShown();
    void configurationAnswers_data();
    void configurationAnswers();
    void installAnswerSaysWhy_data();
    void installAnswerSaysWhy();
    void downloadWaitsForEveryBox();
    void rescan();
    void firmwareRefusals_data();
    void firmwareRefusals();
    void firmwareVersionQuestions_data();
    void firmwareVersionQuestions();
    void firmwareInstallAndItsAnswers();
    void eventLog();
    void errorsAndMessagesWithoutHandler();
    void shownFailures_data();
    void shownFailures();
    void mailReports();
    void peekAndPoke();
    void requestsCarryTheirFields();
    void waitCursorHasOneLevel();
    void pushDuringAModalBoxWaitsForIt();

private:
    // Recreated by init for every test; each test makes its own window from it with Connect.
    std::unique_ptr<ScriptedServer> pServer;
};

void TestManagerReplies::initTestCase()
{
    ApplyOemIdentity();
}

void TestManagerReplies::init()
{
    // Reset before each test rather than once, so no test inherits it from the one before.
    guiSystemDisplay::ResetFirstRefusal();
    pServer = std::make_unique<ScriptedServer>();
    QVERIFY(pServer->Listen());
}

void TestManagerReplies::pagesFollowTheConfigurations()
{
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A"), QStringLiteral("BOX-B")});
    QVERIFY(pWindow);
    QCOMPARE(TabLabels(*pWindow), (QStringList{"S/N #BOX-A", "S/N #BOX-B"}));
    QCOMPARE(pWindow->GetInstalledConfig()->GetNumBoxes(), quint32(2));
    guiStatusConfig* pPageB = pWindow->FindStatusPage(QStringLiteral("BOX-B"));
    QVERIFY(pPageB);
    // A page keeps its own copy of its box.
    QVERIFY(pPageB->GetBox() != pWindow->GetInstalledConfig()->GetBoxAt(1));

    // A push without the first box removes its page; the other page stays.
    SendConfig(*pServer, {QStringLiteral("BOX-B")}, OxCommand::ImmediateRebuild);
    QTRY_COMPARE_WITH_TIMEOUT(TabLabels(*pWindow), QStringList{"S/N #BOX-B"}, GiveUpMs(5000));
    QCOMPARE(pWindow->FindStatusPage(QStringLiteral("BOX-B")), pPageB);
    QCOMPARE(pWindow->GetRebuildPolicy(), OxCommand::ImmediateRebuild);

    // A new box whose fan fails comes to the front when its page is made...
    {
        ReplyOf<OxConfigCmd> push;
        OxSystem* pSystem = MakeSystem({QStringLiteral("BOX-B"), QStringLiteral("BOX-C")});
        // The new second box has a failing fan, so its page becomes current (index 1) when it is
        // made.
        pSystem->GetBoxAt(1)->SetPowerSupplyFanSpeedOK(false);
        push.SetObject(pSystem, true);
        pServer->Send(push);
    }
    QTRY_COMPARE_WITH_TIMEOUT(pWindow->GetTabWidget()->count(), 2, GiveUpMs(5000));
    QCOMPARE(pWindow->GetTabWidget()->currentIndex(), 1);
    // ...not when it is updated.
    pWindow->GetTabWidget()->setCurrentIndex(1);
    {
        ReplyOf<OxConfigCmd> push;
        OxSystem* pSystem = MakeSystem({QStringLiteral("BOX-B"), QStringLiteral("BOX-C")});
        pSystem->GetBoxAt(0)->SetSystemFanSpeedOK(false);
        pSystem->GetBoxAt(0)->SetTemperature(50);
        push.SetObject(pSystem, true);
        pServer->Send(push);
    }
    // The temperature of 50 reaching the page shows that the update was handled.
    QTRY_COMPARE_WITH_TIMEOUT(pWindow->FindStatusPage(QStringLiteral("BOX-B"))->GetBox()->GetTemperature(), 50,
                              GiveUpMs(5000));
    QCOMPARE(pWindow->GetTabWidget()->currentIndex(), 1);
}

void TestManagerReplies::eventsNotRecordedShown()
{
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    QLabel* pWarning = pWindow->GetEventsWarning();
    QVERIFY(pWarning);
    QVERIFY(pWarning->isHidden());

    // The daemon says its events are not being recorded, and why: the
    // window says so above the boxes, until a configuration without it.
    const QString why = QStringLiteral("Could not open events database 'Ox_Events.db'");
    {
        ReplyOf<OxConfigCmd> push;
        push.SetObject(MakeSystem({QStringLiteral("BOX-A")}), true);
        // The reason travels with the configuration; the label shows a fixed prefix followed by
        // it.
        push.SetEventsNotRecorded(why);
        pServer->Send(push);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!pWarning->isHidden(), GiveUpMs(5000));
    QCOMPARE(pWarning->text(), QStringLiteral("Events are not being recorded: ") + why);
    // A later configuration without the reason hides the label again.
    SendConfig(*pServer, {QStringLiteral("BOX-A")}, OxCommand::ImmediateRebuild);
    QTRY_VERIFY_WITH_TIMEOUT(pWarning->isHidden(), GiveUpMs(5000));
}

void TestManagerReplies::configurationAnswers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QStringList>("tabs");
    // Kind 0 is a success reply without an object: it clears the pages and the installed
    // configuration, and raises no warning.
    QTest::newRow("nothing attached") << 0 << QString() << QStringList();
    // Kind 1 carries a box where a system belongs: a warning naming the object and the daemon's
    // text, and the pages stay.
    QTest::newRow("a box instead of a system")
        << 1
        << "There was a problem either reading or writing the configuration to the device... "
           "(OxBox, 3, 2) -> Retrieved configuration."
        << QStringList{"S/N #BOX-A", "S/N #BOX-B"};
    // Kind 2 is a failed reply: no warning, and the pages stay.
    QTest::newRow("failed") << 2 << QString() << QStringList{"S/N #BOX-A", "S/N #BOX-B"};
}

void TestManagerReplies::configurationAnswers()
{
    QFETCH(int, kind);
    QFETCH(QString, warning);
    QFETCH(QStringList, tabs);
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A"), QStringLiteral("BOX-B")});
    QVERIFY(pWindow);
    // Opened first so the check at the end shows that clearing the display leaves it.
    pWindow->ShowEventLog();
    QVERIFY(pWindow->GetEventLogWindow());

    pWindow->Refresh();
    // Refresh shows the wait cursor at once.
    QVERIFY(pWindow->IsWaitCursorShown());
    ReplyOf<OxConfigCmd> reply(kind == 2 ? OxCommand::ExecFailed : OxCommand::ExecSuccess,
                               QStringLiteral("Retrieved configuration."));
    if (kind == 1)
        reply.SetObject(MakeBox(nullptr, QStringLiteral("BOX-X")), true);
    pServer->Send(reply);
    // The answer ends the wait cursor as it arrives and is handled from the
    // event loop right after.
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsWaitCursorShown(), GiveUpMs(5000));
    // No held message means the reply has been handled, not merely received.
    QTRY_COMPARE_WITH_TIMEOUT(pWindow->GetHeldMessageCount(), 0, GiveUpMs(5000));
    const QStringList warnings = TakeMessageBoxes(QStringLiteral("warning box"));
    QCOMPARE(warnings, warning.isEmpty() ? QStringList() : QStringList{warning});
    QCOMPARE(TabLabels(*pWindow), tabs);
    QCOMPARE(pWindow->GetInstalledConfig() != nullptr, !tabs.isEmpty());
    // Clearing the display this way keeps the other windows.
    QVERIFY(pWindow->GetEventLogWindow());
}

void TestManagerReplies::installAnswerSaysWhy_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("execInfo");
    QTest::addColumn<QString>("boxName"); // the message box shown
    QTest::addColumn<QString>("shown");
    const QString refused = QStringLiteral(
        "Could not install configuration.\nThe configuration does not fit box BOX-A: it pairs mirror halves with "
        "other partners than the box does (the box pairs the half on drive 0 at 0 GB with the half on drive 1 at "
        "0 GB). Delete those volumes and commit the box first; then make the new volumes and commit again.");
    // A refused install is shown as a warning: a fixed opening, the daemon's text, then fixed
    // advice.
    QTest::newRow("refused") << int(OxCommand::ExecFailed) << refused << "warning box"
                             << QStringLiteral("The configuration was not installed; the box windows show the "
                                               "committed configuration again.\n\n")
                                    + refused
                                    + QStringLiteral("\n\nChange the configuration as the reason says, in the box "
                                                     "window, and commit it again.");
    const QString stopped =
        QStringLiteral("The copy box BOX-A ran was stopped by the install; the copies asked for are queued again.");
    // On success only the text after the first line is shown, in an information box.
    QTest::newRow("installed, a copy stopped")
        << int(OxCommand::ExecSuccess) << QStringLiteral("System snapshot obtained.\n") + stopped << "info box"
        << stopped;
}

void TestManagerReplies::installAnswerSaysWhy()
{
    QFETCH(int, result);
    QFETCH(QString, execInfo);
    QFETCH(QString, boxName);
    QFETCH(QString, shown);
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    // The box comes back as the caller's own copy, held here by the unique pointer.
    std::unique_ptr<OxBox> pEdited(pWindow->GetOriginalBox(QStringLiteral("BOX-A")));
    QVERIFY(pEdited);
    QVERIFY(pWindow->DownloadBox(pEdited.get()));
    // Two configuration commands: Connect's request, then the download.
    QVERIFY(pServer->WaitForCount(OxConfigCmdType, 2));
    // A push that comes first is no answer.
    SendConfig(*pServer, {QStringLiteral("BOX-A")});
    ReplyOf<OxConfigCmd> reply(static_cast<OxCommand::ExecResult>(result), execInfo);
    if (result == OxCommand::ExecSuccess)
        reply.SetObject(MakeSystem({QStringLiteral("BOX-A")}), true);
    pServer->Send(reply);
    QTRY_COMPARE_WITH_TIMEOUT(pWindow->GetHeldMessageCount(), 0, GiveUpMs(5000));
    // The box is shown as the answer is handled.
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsConfigDownloading() && TabLabels(*pWindow).size() == 1, GiveUpMs(5000));
    QCOMPARE(TakeMessageBoxes(boxName), QStringList{shown});
    QCOMPARE(TabLabels(*pWindow), QStringList{QStringLiteral("S/N #BOX-A")});
}

void TestManagerReplies::downloadWaitsForEveryBox()
{
    const QStringList three{QStringLiteral("BOX-A"), QStringLiteral("BOX-B"), QStringLiteral("BOX-C")};
    auto pWindow = Connect(*pServer, three);
    QVERIFY(pWindow);
    // Starts from the first page, away from BOX-C's at index 2.
    pWindow->GetTabWidget()->setCurrentIndex(0);

    std::unique_ptr<OxBox> pEdited(pWindow->GetOriginalBox(QStringLiteral("BOX-C")));
    QVERIFY(pEdited);
    // The edited box is a copy, not the installed box.
    QVERIFY(pEdited.get() != pWindow->GetInstalledConfig()->GetBoxAt(2));
    QVERIFY(!pWindow->GetOriginalBox(QStringLiteral("NO-SUCH-BOX")));

    QVERIFY(pWindow->DownloadBox(pEdited.get()));
    QVERIFY(pWindow->IsConfigDownloading());
    // While downloading, the window expects three boxes.
    QCOMPARE(pWindow->GetExpectedNumBoxes(), 3);
    QVERIFY(pServer->WaitForCount(OxConfigCmdType, 2));
    // The download sends the box itself, not a system.
    OxObject* pSent = pServer->LastOf(OxConfigCmdType)->GetObject();
    QVERIFY(pSent && pSent->GetType() == OxBoxType);
    QCOMPARE(static_cast<OxBox*>(pSent)->GetSerialNumber(), QStringLiteral("BOX-C"));
    // The box stays the caller's.
    QCOMPARE(pEdited->GetSerialNumber(), QStringLiteral("BOX-C"));

    // One download at a time.
    ModalBoxDriver driver;
    driver.ThenClick(QStringLiteral("OK"));
    // A second download while one is running is refused with a message box and sends nothing.
    QVERIFY(!pWindow->DownloadBox(pEdited.get()));
    QCOMPARE(driver.Seen(), QStringList{"A new configuration is currently in progress.\n"
                                        "Unable to configure until process is finished."});

    // The boxes vanish for a while: a configuration with fewer boxes leaves
    // the pages as they are (a push too ends the download's wait)...
    SendConfig(*pServer, {QStringLiteral("BOX-A"), QStringLiteral("BOX-B")});
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsConfigDownloading(), GiveUpMs(5000));
    QCOMPARE(pWindow->GetTabWidget()->count(), 3);
    QCOMPARE(pWindow->GetInstalledConfig()->GetNumBoxes(), quint32(2));
    // ...until the wait ends with them still missing.
    QTRY_COMPARE_WITH_TIMEOUT(pWindow->GetTabWidget()->count(), 2, GiveUpMs(5000));
    QCOMPARE(pWindow->GetExpectedNumBoxes(), -1);

    // All three back at once: the pages follow at once, and the downloaded
    // box's page comes to the front.
    SendConfig(*pServer, three);
    QTRY_COMPARE_WITH_TIMEOUT(pWindow->GetTabWidget()->count(), 3, GiveUpMs(5000));
    pWindow->GetTabWidget()->setCurrentIndex(0);
    // This download is answered by a three-box push, after which BOX-C's page at index 2 is
    // current.
    QVERIFY(pWindow->DownloadBox(pEdited.get()));
    SendConfig(*pServer, three);
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsConfigDownloading(), GiveUpMs(5000));
    QCOMPARE(pWindow->GetTabWidget()->currentIndex(), 2);
}

void TestManagerReplies::rescan()
{
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    ModalBoxDriver driver;

    // Undownloaded changes: asked first; "No" keeps everything.
    pWindow->bModified = true;
    driver.ThenClick(QStringLiteral("No"));
    pWindow->ScanDevices();
    QCOMPARE(driver.Seen(), QStringList{"Scanning the hardware again will destroy all\n"
                                        "changes made to the configuration that have not be "
                                        "downloaded.\nDo you still want to continue?"});
    QCOMPARE(pWindow->GetTabWidget()->count(), 1);
    pWindow->bModified = false;

    // Without changes the pages and installed configuration are cleared at once, before the daemon
    // answers.
    pWindow->ScanDevices();
    QCOMPARE(pWindow->GetTabWidget()->count(), 0);
    QVERIFY(!pWindow->GetInstalledConfig());
    QVERIFY(pServer->WaitForCount(OxScanDevicesCmdType, 1));
    ReplyOf<OxScanDevicesCmd> scanned;
    scanned.SetObject(MakeSystem({QStringLiteral("BOX-A"), QStringLiteral("BOX-N")}), true);
    pServer->Send(scanned);
    QTRY_COMPARE_WITH_TIMEOUT(TabLabels(*pWindow), (QStringList{"S/N #BOX-A", "S/N #BOX-N"}), GiveUpMs(5000));

    // A rescan answer without a system.
    pServer->Send(*std::make_unique<ReplyOf<OxScanDevicesCmd>>());
    QStringList warnings;
    // Each poll takes the boxes found so far, so they are added up until one has appeared.
    QTRY_VERIFY_WITH_TIMEOUT((warnings += TakeMessageBoxes(QStringLiteral("warning box"))).size() == 1, GiveUpMs(5000));
    QCOMPARE(warnings.first(), QStringLiteral("There was a problem rescanning the devices."));

    // While a box rebuilds nothing happens, not even a warning when the
    // connection is gone.
    OxSystem* pRebuilding = MakeSystem({QStringLiteral("BOX-A")});
    OxPhysDrive* pDrive = pRebuilding->GetBoxAt(0)->GetDrive(1);
    OxPhysPartition* pPartition = OxObjectFactory::GetFactory()->CreatePhysPartition(pDrive);
    pPartition->SetStatus(1);
    // Installed directly, with the one partition set to status 1, after which ScanDevices must do
    // nothing.
    pWindow->InstallSystem(pRebuilding);
    pServer->DropClient();
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsConnected(), GiveUpMs(5000));
    const int scans = pServer->CountOf(OxScanDevicesCmdType);
    pWindow->ScanDevices();
    // Still only the first question: no box, no cleared page and no scan request, even with the
    // connection gone.
    QCOMPARE(driver.Seen().size(), 1);
    QCOMPARE(pWindow->GetTabWidget()->count(), 1);
    QCOMPARE(pServer->CountOf(OxScanDevicesCmdType), scans);
}

void TestManagerReplies::firmwareRefusals_data()
{
    QTest::addColumn<int>("bank");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("warning");
    const QString file = QStringLiteral("fw.bin");
    // Bank 2 is refused before the file is read.
    QTest::newRow("bank 2") << 2 << FirmwareImage(2, 0)
                            << "Invalid EEPROM bank number provided.Unable to install firmware.";
    QTest::newRow("no file") << 0 << QByteArray()
                             << "There was a problem reading the firmware found in \nthe file: "
                                    + file + ".  Abort.";
    QByteArray damaged = FirmwareImage(2, 0);
    // Changing one byte of a valid image makes its checksum fail.
    damaged[100] = char(damaged[100] + 1);
    QTest::newRow("damaged") << 0 << damaged
                             << "The firmware data checksum was invalid, so unable \nto install "
                                    + file + ".  Abort.";
    // The first 0xFFFF bytes (65535) of a valid image also fail the checksum, here for bank 1.
    QTest::newRow("too short") << 1 << FirmwareImage(2, 0).left(0xFFFF)
                               << "The firmware data checksum was invalid, so unable \nto install "
                                      + file + ".  Abort.";
}

void TestManagerReplies::firmwareRefusals()
{
    QFETCH(int, bank);
    QFETCH(QByteArray, image);
    QFETCH(QString, warning);
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    QTemporaryDir dir;
    // Makes the current folder the temporary one, so the relative name fw.bin is looked up there;
    // the "no file" row writes nothing.
    QVERIFY(QDir::setCurrent(dir.path()));
    if (!image.isEmpty())
        QVERIFY(!WriteFile(dir, QStringLiteral("fw.bin"), image).isEmpty());

    ModalBoxDriver driver;
    driver.ThenClick(QStringLiteral("OK"));
    pWindow->InstallMicrocode(FirmwareTargets({QStringLiteral("1.0")}), QStringLiteral("fw.bin"),
                              quint32(bank));
    // Each refusal shows exactly one box, captioned with the product name, and sends no firmware
    // command.
    QCOMPARE(driver.Seen(), QStringList{warning});
    QCOMPARE(driver.SeenCaptions(), QStringList{GetProductName()});
    QVERIFY(!pWindow->IsMicrocodeDownloading());
    QVERIFY(SentSoFarArrived(*pServer, *pWindow));
    QCOMPARE(pServer->CountOf(OxMicrocodeCmdType), 0);
}

void TestManagerReplies::firmwareVersionQuestions_data()
{
    QTest::addColumn<QStringList>("boxVersions");
    QTest::addColumn<int>("questions");
    // The image is version 1.10 (minor word 0x10), which reads as the
    // number 1.1.
    QTest::newRow("same version twice") << QStringList{"1.10", "1.10"} << 1;
    // Read as numbers, 1.10 is 1.1 and 1.9 is above it, so both boxes look no older than the image
    // and each raises a question.
    QTest::newRow("two older-looking versions") << QStringList{"1.10", "1.9"} << 2;
    // Unknown versions and an older version raise no question.
    QTest::newRow("unknown") << QStringList{"Unknown", "Unknown"} << 0;
    QTest::newRow("older") << QStringList{"0.9"} << 0;
}

void TestManagerReplies::firmwareVersionQuestions()
{
    QFETCH(QStringList, boxVersions);
    QFETCH(int, questions);
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    QTemporaryDir dir;
    const QString file = WriteFile(dir, QStringLiteral("fw.bin"), FirmwareImage(1, 0x10));
    QVERIFY(!file.isEmpty());

    const QString question = QStringLiteral(
        "Selected Firmware version is not newer than current version,\n  Continue to install?");
    ModalBoxDriver driver;
    // One Yes is queued per expected question, so the install goes ahead in every row.
    for (int i = 0; i < questions; ++i)
        driver.ThenClick(QStringLiteral("Yes"));
    pWindow->InstallMicrocode(FirmwareTargets(boxVersions), file, 0);
    // QStringList(n, text) holds n copies of the question.
    QCOMPARE(driver.Seen(), QStringList(questions, question));
    QVERIFY(pWindow->IsMicrocodeDownloading());
    QVERIFY(pServer->WaitForCount(OxMicrocodeCmdType, 1));
}

void TestManagerReplies::firmwareInstallAndItsAnswers()
{
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A"), QStringLiteral("BOX-B")});
    QVERIFY(pWindow);
    QTemporaryDir dir;
    const QByteArray image = FirmwareImage(2, 0x1f);
    const QString file = WriteFile(dir, QStringLiteral("fw.bin"), image);
    ModalBoxDriver driver;

    // "No" to the version question sends nothing.
    driver.ThenClick(QStringLiteral("No"));
    // Version 3.0 is newer than the image, so the question comes, and "No" leaves no download
    // running.
    pWindow->InstallMicrocode(FirmwareTargets({QStringLiteral("3.0")}), file, 0);
    QCOMPARE(driver.Seen().size(), 1);
    QVERIFY(!pWindow->IsMicrocodeDownloading());

    // Two boxes at 1.2 are older than the image, so no question comes and the command is sent for
    // bank 1.
    pWindow->InstallMicrocode(FirmwareTargets({QStringLiteral("1.2"), QStringLiteral("1.2")}), file,
                              1);
    QVERIFY(pWindow->IsMicrocodeDownloading());
    QVERIFY(pWindow->IsWaitCursorShown());
    QVERIFY(pServer->WaitForCount(OxMicrocodeCmdType, 1));
    auto* pSent = static_cast<OxMicrocodeCmd*>(pServer->LastOf(OxMicrocodeCmdType));
    QCOMPARE(pSent->GetBankNum(), 1);
    QVERIFY(pSent->GetBlob());
    // The blob carries the file's bytes unchanged, and the command carries the whole two-box
    // system.
    QCOMPARE(pSent->GetBlob()->GetData(), image);
    QCOMPARE(static_cast<OxSystem*>(pSent->GetObject())->GetNumBoxes(), quint32(2));

    // While it runs, neither firmware nor a configuration may start.
    driver.ThenClick(QStringLiteral("OK"));
    driver.ThenClick(QStringLiteral("OK"));
    pWindow->InstallMicrocode(FirmwareTargets({QStringLiteral("1.0")}), file, 0);
    std::unique_ptr<OxBox> pBox(pWindow->GetOriginalBox(QStringLiteral("BOX-A")));
    QVERIFY(!pWindow->DownloadBox(pBox.get()));
    // mid(1) skips the earlier version question; the two refusals follow, one per request.
    QCOMPARE(driver.Seen().mid(1),
             (QStringList{"Firmware is currently being installed.\n"
                          "Unable to install until process is finished.",
                          "New firmware is currently being downloaded.\n"
                          "Unable to configure until process is finished."}));

    // The answer: the success box, the versions go to the installed boxes,
    // and the configuration is asked for again.
    driver.ThenClick(QStringLiteral("OK"));
    {
        ReplyOf<OxMicrocodeCmd> done;
        OxSystem* pVersions = FirmwareTargets({QStringLiteral("2.1f")});
        // The answer carries only BOX-B's new versions; they are copied into the installed
        // configuration.
        pVersions->GetBoxAt(0)->SetSerialNumber(QStringLiteral("BOX-B"));
        pVersions->GetBoxAt(0)->SetMicrocodeVersion1(QStringLiteral("2.1f"));
        done.SetObject(pVersions, true);
        pServer->Send(done);
    }
    // Four boxes: the question, the two refusals, and the success box.
    QVERIFY(driver.WaitForSeen(4));
    QCOMPARE(driver.Seen().at(3), QStringLiteral("The firmware was successfully downloaded."));
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsMicrocodeDownloading(), GiveUpMs(5000));
    QCOMPARE(pWindow->GetInstalledConfig()->FindBox(QStringLiteral("BOX-B"))->GetMicrocodeVersion1(),
             QStringLiteral("2.1f"));
    // The second configuration command is the new request that follows the firmware answer.
    QVERIFY(pServer->WaitForCount(OxConfigCmdType, 2));

    // A failed installation shows the daemon's text and ends the download.
    pWindow->InstallMicrocode(FirmwareTargets({QStringLiteral("1.0")}), file, 0);
    QVERIFY(pWindow->IsMicrocodeDownloading());
    driver.ThenClick(QStringLiteral("OK"));
    // A failed answer shows the daemon's text as the fifth box and ends the download.
    pServer->Send(*std::make_unique<ReplyOf<OxMicrocodeCmd>>(OxCommand::ExecChecksumError,
                                                              QStringLiteral("Checksum failed.")));
    QVERIFY(driver.WaitForSeen(5));
    QCOMPARE(driver.Seen().at(4), QStringLiteral("Checksum failed."));
    QVERIFY(!pWindow->IsMicrocodeDownloading());
}

void TestManagerReplies::eventLog()
{
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);

    // Before the window ever existed an answer is dropped: a push sent after
    // it is installed, and still there is no window.
    {
        ReplyOf<OxEventLogCmd> early;
        auto* pLog = new OxEventLog;
        pLog->AddEvent(MakeEvent(1));
        early.SetObject(pLog, true);
        pServer->Send(early);
        // The push sent after the early answer serves as a marker: the install count rising by one
        // shows that the earlier answer was handled.
        const quint64 installs = pWindow->GetInstallCount();
        SendConfig(*pServer, {QStringLiteral("BOX-A")});
        QTRY_COMPARE_WITH_TIMEOUT(pWindow->GetInstallCount(), installs + 1, GiveUpMs(5000));
        QVERIFY(!pWindow->GetEventLogWindow());
    }

    pWindow->ShowEventLog();
    QVERIFY(pServer->WaitForCount(OxEventLogCmdType, 1));
    guiEventLog* pLogWindow = pWindow->GetEventLogWindow();
    QVERIFY(pLogWindow && pLogWindow->isVisible());
    // Before its answer the table holds 100 rows.
    QCOMPARE(pLogWindow->GetEventTable()->rowCount(), 100);
    {
        ReplyOf<OxEventLogCmd> reply;
        auto* pLog = new OxEventLog;
        // Added newest first, and shown in that order: row 0 holds event 3.
        for (int n = 3; n >= 1; --n)
            pLog->AddEvent(MakeEvent(n));
        reply.SetObject(pLog, true);
        pServer->Send(reply);
    }
    QTRY_COMPARE_WITH_TIMEOUT(pLogWindow->GetEventTable()->rowCount(), 3, GiveUpMs(5000));
    QCOMPARE(pLogWindow->GetEventTable()->item(0, 4)->text(), QStringLiteral("event 3"));
    QCOMPARE(pLogWindow->GetEventTable()->item(2, 4)->text(), QStringLiteral("event 1"));

    // Closed (hidden), refreshed: the answer still fills the hidden window;
    // opening it again asks nothing new.
    pLogWindow->Close();
    pWindow->RefreshEventLog();
    QVERIFY(pServer->WaitForCount(OxEventLogCmdType, 2));
    {
        ReplyOf<OxEventLogCmd> reply;
        // A single event instead of a log is added to the rows already shown, making four.
        reply.SetObject(MakeEvent(4), true);
        pServer->Send(reply);
    }
    QTRY_COMPARE_WITH_TIMEOUT(pLogWindow->GetEventTable()->rowCount(), 4, GiveUpMs(5000));
    QCOMPARE(pLogWindow->GetEventTable()->item(3, 4)->text(), QStringLiteral("event 4"));
    // Showing it again reuses the window and sends no new request.
    pWindow->ShowEventLog();
    QCOMPARE(pWindow->GetEventLogWindow(), pLogWindow);
    QVERIFY(pLogWindow->isVisible());
    QVERIFY(SentSoFarArrived(*pServer, *pWindow));
    QCOMPARE(pServer->CountOf(OxEventLogCmdType), 2);

    // Its Refresh button goes through the main window.
    emit pLogWindow->RefreshEventLogSignal();
    QVERIFY(pServer->WaitForCount(OxEventLogCmdType, 3));
}

void TestManagerReplies::errorsAndMessagesWithoutHandler()
{
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    ModalBoxDriver driver;
    driver.ThenClick(QStringLiteral("OK"));
    // Refused with a text: shown (failures without one: shownFailures).
    pServer->Send(*std::make_unique<ReplyOf<OxNotifyPolicyCmd>>(
        OxCommand::ExecRestricted, QStringLiteral("A password is required.")));
    // Answers no handler takes, and an object that is no command.
    pServer->Send(*std::make_unique<ReplyOf<OxRebuildDriveCmd>>());
    pServer->Send(*std::make_unique<ReplyOf<OxTestCmd>>());
    pServer->Send(*std::make_unique<ReplyOf<OxTestEmailCmd>>());
    std::unique_ptr<OxSystem> pLoose(MakeSystem({QStringLiteral("BOX-Q")}));
    pServer->Send(*pLoose);
    // Sent last as a marker: the connection keeps the order, so two tabs mean everything before it
    // was handled.
    SendConfig(*pServer, {QStringLiteral("BOX-A"), QStringLiteral("BOX-Z")});
    QTRY_COMPARE_WITH_TIMEOUT(pWindow->GetTabWidget()->count(), 2, GiveUpMs(5000));
    QCOMPARE(driver.Seen(), QStringList{"A password is required."});
    QCOMPARE(driver.SeenCaptions(), QStringList{GetProductName()});
    QVERIFY(TakeMessageBoxes(QStringLiteral("warning box")).isEmpty());
}

void TestManagerReplies::shownFailures_data()
{
    // The answer the daemon sends, and what the user is shown: a failure's
    // text as a warning, or a sentence that says the operation failed when
    // the text is empty; a mount that left a volume alone says so, while
    // a mount or rebuild that went as asked says nothing.
    QTest::addColumn<std::shared_ptr<OxCommand>>("answer");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("kind");

    // A generic lambda, so the same helper sets the drive and box on mount and rebuild replies
    // alike.
    const auto drive = [](auto* pCommand, int id) {
        pCommand->SetDriveID(id);
        pCommand->SetBoxSerialNumber(QStringLiteral("BOX-A"));
        return std::shared_ptr<OxCommand>(pCommand);
    };
    const QString leftAlone = QStringLiteral(
        "Drive 2 was mounted; its part of volume 0 was left as it is: it holds the only good copy.");
    QTest::newRow("a mount that left a volume alone")
        << drive(new ReplyOf<OxMountDriveCmd>(OxCommand::ExecSuccess, leftAlone), 2) << leftAlone
        << "info box";
    const QString rebuiltInPart = QStringLiteral(
        "Drive 2: its part of volume 1 was left as it is: the volume has no good copy to rebuild it from.");
    QTest::newRow("a rebuild that left a volume alone")
        << drive(new ReplyOf<OxRebuildDriveCmd>(OxCommand::ExecSuccess, rebuiltInPart), 2) << rebuiltInPart
        << "info box";
    QTest::newRow("a mount as asked") << drive(new ReplyOf<OxMountDriveCmd>(), 2) << QString() << QString();
    QTest::newRow("a rebuild as asked") << drive(new ReplyOf<OxRebuildDriveCmd>(), 2) << QString() << QString();
    const QString onlyCopy = QStringLiteral("Drive 1 was not rebuilt: it holds the only good copy of volume 0.");
    QTest::newRow("a rebuild refused with its reason")
        << drive(new ReplyOf<OxRebuildDriveCmd>(OxCommand::ExecFailed, onlyCopy), 1) << onlyCopy << "warning box";
    QTest::newRow("a rebuild refused without a reason")
        << drive(new ReplyOf<OxRebuildDriveCmd>(OxCommand::ExecFailed), 1)
        << "The rebuild of drive #1 of box BOX-A failed; the daemon gave no reason." << "warning box";
    QTest::newRow("a mount refused without a reason")
        << drive(new ReplyOf<OxMountDriveCmd>(OxCommand::ExecInvalidInput), 3)
        << "The mount of drive #3 of box BOX-A failed; the daemon gave no reason." << "warning box";
    // With drive -1 the sentence names neither drive nor box.
    QTest::newRow("a mount of no drive refused without a reason")
        << drive(new ReplyOf<OxMountDriveCmd>(OxCommand::ExecMissingObject), -1)
        << "The mount failed; the daemon gave no reason." << "warning box";
    // A policy failure without a text gets a sentence that names no operation.
    QTest::newRow("a policy refused without a reason")
        << std::shared_ptr<OxCommand>(new ReplyOf<OxNotifyPolicyCmd>(OxCommand::ExecFailed))
        << "The daemon could not carry out the request and gave no reason." << "warning box";
}

void TestManagerReplies::shownFailures()
{
    QFETCH(std::shared_ptr<OxCommand>, answer);
    QFETCH(QString, shown);
    QFETCH(QString, kind);
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    ModalBoxDriver driver;
    QString seenKind;
    // Records the box's kind from its icon and answers with its first button.
    driver.Then([&seenKind](QWidget* pBox) {
        auto* pMessage = qobject_cast<QMessageBox*>(pBox);
        QVERIFY2(pMessage && !pMessage->buttons().isEmpty(), "a message box was expected");
        seenKind = pMessage->icon() == QMessageBox::Warning ? QStringLiteral("warning box")
                                                            : QStringLiteral("info box");
        pMessage->buttons().first()->click();
    });
    pServer->Send(*answer);
    // The configuration sent after it is installed once the answer was
    // handled: the connection keeps the order.
    SendConfig(*pServer, {QStringLiteral("BOX-A"), QStringLiteral("BOX-Z")});
    QTRY_COMPARE_WITH_TIMEOUT(pWindow->GetTabWidget()->count(), 2, GiveUpMs(5000));
    // No box at all when the row expects nothing shown.
    QCOMPARE(driver.Seen(), shown.isEmpty() ? QStringList() : QStringList{shown});
    QCOMPARE(seenKind, kind);
    if (!shown.isEmpty())
        QCOMPARE(driver.SeenCaptions(), QStringList{GetProductName()});
}

void TestManagerReplies::mailReports()
{
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    ModalBoxDriver driver;
    // One OK per report: each status reply shows a box.
    driver.ThenClick(QStringLiteral("OK"));
    driver.ThenClick(QStringLiteral("OK"));
    driver.ThenClick(QStringLiteral("OK"));
    {
        ReplyOf<OxEmailStatusCmd> sent;
        // A reply with a server and no text reports the server used; the next two show their own
        // texts, success and failure alike.
        sent.SetSMTPServer(QStringLiteral("mail.example.org"));
        pServer->Send(sent);
        ReplyOf<OxEmailStatusCmd> told(OxCommand::ExecSuccess, QStringLiteral("250 queued"));
        pServer->Send(told);
        ReplyOf<OxEmailStatusCmd> failed(OxCommand::ExecFailed, QStringLiteral("550 no such user"));
        pServer->Send(failed);
    }
    QVERIFY(driver.WaitForSeen(3));
    QCOMPARE(driver.Seen(), (QStringList{"Test Email was sent using mail.example.org",
                                         "250 queued", "550 no such user"}));
}

void TestManagerReplies::peekAndPoke()
{
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    auto pRequester = std::make_unique<guiPeekPokeDialog>(pWindow.get(), QStringLiteral("BOX-A"));
    // The address 0x100000010 (4294967312) is sent as 0x10: only its low 32 bits reach the
    // command.
    pWindow->PeekBoxMemory(pRequester.get(), QStringLiteral("BOX-A"), 1,
                           quint64(0x100000010), 20);
    QVERIFY(pServer->WaitForCount(OxPeekPokeCmdType, 1));
    auto* pPeek = static_cast<OxPeekPokeCmd*>(pServer->LastOf(OxPeekPokeCmdType));
    QVERIFY(pPeek->GetReadOp());
    QCOMPARE(pPeek->GetBoxSN(), QStringLiteral("BOX-A"));
    QCOMPARE(pPeek->GetAddressMode(), 1);
    QCOMPARE(pPeek->GetAddress(), 0x10);
    QCOMPARE(pPeek->GetLength(), 20);

    // The window that asked is closed for good before the answer comes: the
    // answer is dropped.
    pRequester.reset();
    {
        ReplyOf<OxPeekPokeCmd> data;
        data.SetReadOp(true);
        data.SetAddress(0x10);
        data.SetLength(4);
        data.SetData(QByteArray("\x01\x02\x03\x04", 4));
        pServer->Send(data);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsWaitCursorShown(), GiveUpMs(5000));

    pWindow->PokeBoxMemory(QStringLiteral("BOX-A"), 3, 0x20, 2, QByteArray("\xAB\xCD", 2));
    QVERIFY(pServer->WaitForCount(OxPeekPokeCmdType, 2));
    auto* pPoke = static_cast<OxPeekPokeCmd*>(pServer->LastOf(OxPeekPokeCmdType));
    QVERIFY(!pPoke->GetReadOp());
    QCOMPARE(pPoke->GetAddressMode(), 3);
    QCOMPARE(pPoke->GetAddress(), 0x20);
    QCOMPARE(pPoke->GetData(), QByteArray("\xAB\xCD", 2));
    ModalBoxDriver driver;
    driver.ThenClick(QStringLiteral("OK"));
    {
        ReplyOf<OxPeekPokeCmd> written;
        written.SetReadOp(false);
        // A write answer shows the success box.
        pServer->Send(written);
    }
    QVERIFY(driver.WaitForSeen(1));
    QCOMPARE(driver.Seen(), QStringList{"The data was successfully written to the device."});
}

void TestManagerReplies::requestsCarryTheirFields()
{
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    // The password is accepted before the requests that follow are sent.
    QVERIFY(PasswordAccepted(*pServer, *pWindow));
    OxBox* pBox = pWindow->GetInstalledConfig()->GetBoxAt(0);

    pWindow->StartRebuild(*pBox->GetDrive(3));
    // A rebuild shows no wait cursor, while a mount does.
    QVERIFY(!pWindow->IsWaitCursorShown());
    QVERIFY(pServer->WaitForCount(OxRebuildDriveCmdType, 1));
    auto* pRebuild = static_cast<OxRebuildDriveCmd*>(pServer->LastOf(OxRebuildDriveCmdType));
    QVERIFY(pRebuild->GetRebuildConfirm());
    QCOMPARE(pRebuild->GetDriveID(), 3);
    QCOMPARE(pRebuild->GetBoxSerialNumber(), QStringLiteral("BOX-A"));
    // A drive of no box asks for nothing.
    OxPhysDrive loose;
    // A drive of no box sends no rebuild command.
    pWindow->StartRebuild(loose);

    pWindow->MountNewDrive(QStringLiteral("BOX-A"), 4);
    QVERIFY(pWindow->IsWaitCursorShown());
    QVERIFY(pServer->WaitForCount(OxMountDriveCmdType, 1));
    auto* pMount = static_cast<OxMountDriveCmd*>(pServer->LastOf(OxMountDriveCmdType));
    QVERIFY(pMount->GetMountDrive());
    QCOMPARE(pMount->GetDriveID(), 4);
    QCOMPARE(pMount->GetBoxSerialNumber(), QStringLiteral("BOX-A"));

    pWindow->SaveNotifyPolicy(OxCommand::ImmediateRebuild, QStringLiteral("/usr/bin/logger %e"));
    QVERIFY(pServer->WaitForCount(OxNotifyPolicyCmdType, 1));
    auto* pPolicy = static_cast<OxNotifyPolicyCmd*>(pServer->LastOf(OxNotifyPolicyCmdType));
    QVERIFY(pPolicy->GetInstall());
    QCOMPARE(pPolicy->GetRebuildPolicy(), OxCommand::ImmediateRebuild);
    QCOMPARE(pPolicy->GetNotificationProgram(), QStringLiteral("/usr/bin/logger %e"));

    pWindow->SendTestEmail(QStringLiteral("smtp.example.org"), 2525, QStringLiteral("from@x"),
                           QStringLiteral("to@y"), QStringLiteral("cc@z"));
    QVERIFY(pServer->WaitForCount(OxTestEmailCmdType, 1));
    auto* pMail = static_cast<OxTestEmailCmd*>(pServer->LastOf(OxTestEmailCmdType));
    QCOMPARE(pMail->GetSMTPServer(), QStringLiteral("smtp.example.org"));
    QCOMPARE(pMail->GetSMTPPort(), 2525u);
    QCOMPARE(pMail->GetFromAddress(), QStringLiteral("from@x"));
    QCOMPARE(pMail->GetToAddress(), QStringLiteral("to@y"));
    QCOMPARE(pMail->GetCCAddress(), QStringLiteral("cc@z"));

    OxEmailNotifyCmd settings;
    settings.SetToAddress(QStringLiteral("ops@example.org"));
    // SendCommand passes any command as given.
    pWindow->SendCommand(settings);
    QVERIFY(pServer->WaitForCount(OxEmailNotifyCmdType, 1));
    QCOMPARE(static_cast<OxEmailNotifyCmd*>(pServer->LastOf(OxEmailNotifyCmdType))->GetToAddress(),
             QStringLiteral("ops@example.org"));

    pWindow->ExitDaemon();
    QVERIFY(pServer->WaitForCount(OxExitDaemonCmdType, 1));
}

void TestManagerReplies::waitCursorHasOneLevel()
{
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    QVERIFY(!QApplication::overrideCursor());
    pWindow->Refresh();
    // Two requests still give one wait cursor level.
    pWindow->Refresh();
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Three configuration commands: Connect's and the two refreshes.
    QVERIFY(pServer->WaitForCount(OxConfigCmdType, 3));
    // One message ends it, however many requests were out.
    SendConfig(*pServer, {QStringLiteral("BOX-A")});
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsWaitCursorShown(), GiveUpMs(5000));
    // No override cursor is left stacked once the single message has ended the wait.
    QVERIFY(!QApplication::overrideCursor());
}

void TestManagerReplies::pushDuringAModalBoxWaitsForIt()
{
    auto pWindow = Connect(*pServer, {QStringLiteral("BOX-A"), QStringLiteral("BOX-B")});
    QVERIFY(pWindow);
    guiStatusConfig* pPageA = pWindow->FindStatusPage(QStringLiteral("BOX-A"));
    OxBox* pBoxA = pPageA->GetBox();

    // A question of the window's own is open while two pushes arrive: the
    // first drops box A, the second brings a third box. They wait until the
    // question is answered, the newer in place of the older: only the
    // newest system is installed.
    int tabsWhileOpen = -1;
    int heldWhileOpen = -1;
    bool bPageStillThere = false;
    const quint64 installs = pWindow->GetInstallCount();
    ModalBoxDriver driver;
    // The sentences the connection has handed to the window, counted as
    // they arrive.
    int arrived = 0;
    // The connection's context object; it is destroyed before the counter it captures, so the slot
    // never outlives it.
    QObject counting;
    connect(pWindow->GetConnection(), &OxClientConnex::SentenceReady, &counting,
            [&arrived](OxObject*) { ++arrived; });
    // Runs while the window's own question is open: both pushes arrive, only the newer is held,
    // and box A's page and its box must still be intact before "No" is clicked.
    auto pushTwice = [&](QWidget* pBox) {
        const int before = arrived;
        SendConfig(*pServer, {QStringLiteral("BOX-B")});
        SendConfig(*pServer, {QStringLiteral("BOX-B"), QStringLiteral("BOX-C")});
        // Both have arrived; the second took the first one's place.
        QTRY_COMPARE_WITH_TIMEOUT(arrived, before + 2, GiveUpMs(5000));
        tabsWhileOpen = pWindow->GetTabWidget()->count();
        heldWhileOpen = pWindow->GetHeldMessageCount();
        // Nothing the code behind the box may still use has been freed.
        bPageStillThere = pWindow->FindStatusPage(QStringLiteral("BOX-A")) == pPageA
                          && pPageA->GetBox() == pBoxA
                          && pBoxA->GetSerialNumber() == QLatin1String("BOX-A");
        for (QAbstractButton* pButton : qobject_cast<QMessageBox*>(pBox)->buttons()) {
            if (pButton->text() == QLatin1String("No"))
                pButton->click();
        }
    };
    // Unsent changes make ChangeConnection ask its question, which the driver's pushTwice answers.
    pWindow->bModified = true;
    driver.Then(pushTwice);
    pWindow->ChangeConnection();
    QVERIFY(bPageStillThere);
    QCOMPARE(tabsWhileOpen, 2);
    QCOMPARE(heldWhileOpen, 1);
    // Still held right after the question returns: the code that asked it
    // finishes first.
    QCOMPARE(pWindow->GetTabWidget()->count(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(TabLabels(*pWindow), (QStringList{"S/N #BOX-B", "S/N #BOX-C"}), GiveUpMs(5000));
    QCOMPARE(pWindow->GetHeldMessageCount(), 0);
    // Two pushes give one install: only the newest system is installed.
    QCOMPARE(pWindow->GetInstallCount(), installs + 1);

    // A box that a handler opens (a mail report) holds what comes next too.
    pWindow->bModified = false;
    // The second box seen is a mail report opened by a handler; a push during it is held and
    // installed after OK.
    driver.Then([&](QWidget* pBox) {
        SendConfig(*pServer, {QStringLiteral("BOX-A")});
        QTRY_COMPARE_WITH_TIMEOUT(pWindow->GetHeldMessageCount(), 1, GiveUpMs(5000));
        tabsWhileOpen = pWindow->GetTabWidget()->count();
        qobject_cast<QMessageBox*>(pBox)->button(QMessageBox::Ok)->click();
    });
    {
        ReplyOf<OxEmailStatusCmd> sent;
        sent.SetSMTPServer(QStringLiteral("mail.example.org"));
        pServer->Send(sent);
    }
    QVERIFY(driver.WaitForSeen(2));
    QTRY_COMPARE_WITH_TIMEOUT(TabLabels(*pWindow), QStringList{"S/N #BOX-A"}, GiveUpMs(5000));
    QCOMPARE(tabsWhileOpen, 2);
}

QTEST_MAIN(TestManagerReplies)
#include "tst_manager_replies.moc"
