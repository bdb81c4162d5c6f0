// The firmware selection window: its list of boxes, the file choice, the
// two refusals of Install, closing with a file not installed, its own copy
// of the system, and an installation handed to the main window (a valid and
// a damaged image) against a scripted daemon.

#include <QtTest>

#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

#include "GiveUp.h"
#include "ManagerFixture.h"
#include "ModalBoxDriver.h"
#include "OxBlob.h"
#include "OxMicrocodeCmd.h"
#include "OxMicrocodeImage.h"
#include "OxPasswordInfoCmd.h"
#include "ProductIdentity.h"
#include "guiMicrocodeConfig.h"
#include "guiObjectListItem.h"

using namespace ManagerFixture;

namespace {

// The password is typed into the prompt that versionsFromTheDaemon meets.
const QString Password = QStringLiteral("s3cret");

// Boxes as the firmware window shows them.
std::unique_ptr<OxSystem> Boxes(const QStringList& rSerials)
{
    // Box i gets the revision "Rev i+1" and firmware "1.(i+10)": BOX-A gets Rev 1 and 1.10, and
    // BOX-B gets Rev 2 and 1.11.
    std::unique_ptr<OxSystem> pSystem(MakeSystem(rSerials));
    pSystem->SetName(QStringLiteral("storage-host"));
    for (quint32 i = 0; i < pSystem->GetNumBoxes(); ++i) {
        pSystem->GetBoxAt(i)->SetICRevisionNum(QStringLiteral("Rev %1").arg(i + 1));
        pSystem->GetBoxAt(i)->SetMicrocodeVersion0(QStringLiteral("1.%1").arg(i + 10));
    }
    return pSystem;
}

QTreeWidgetItem* BoxRow(guiMicrocodeConfig& rWindow, int index)
{
    // Boxes are children of the single root row for the system, and child gives null for an index
    // past the last box.
    return rWindow.GetBoxList()->topLevelItem(0)->child(index);
}

// Chooses the file in the open-file dialog the Browse button opens.
ModalBoxDriver::Answer ChooseFile(const QString& rPath, QString* pTitle = nullptr)
{
    // The answer captures the path by value. When pTitle is given, the title and name filters are
    // joined with | and ; so one comparison checks both.
    return [rPath, pTitle](QWidget* pBox) {
        auto* pDialog = qobject_cast<QFileDialog*>(pBox);
        QVERIFY2(pDialog, "a file dialog was expected");
        if (pTitle)
            *pTitle = pDialog->windowTitle() + QLatin1Char('|')
                      + pDialog->nameFilters().join(QLatin1Char(';'));
        // Selecting the file and then accepting makes the dialog return the path as if the user
        // had chosen it.
        pDialog->selectFile(rPath);
        static_cast<QDialog*>(pDialog)->accept();
    };
}

} // namespace

// Each test gets a fresh daemon and a main window with two boxes. Most tests build their own
// firmware window from Boxes rather than the main window's.
class TestManagerFirmware : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listOfBoxes();
    void newSystemRefillsTheList();
    void installRefusals();
    void chooseFileAndClose();
    void keepsItsOwnCopy();
    void installThroughTheMainWindow();
    void damagedImageRefused();
    void versionsFromTheDaemon();

private:
    std::unique_ptr<ScriptedServer> pServer;
    std::unique_ptr<TestSystemDisplay> pWindow;
    // The directory lasts the whole run, and every firmware file the tests write goes into it.
    QTemporaryDir Dir;
};

void TestManagerFirmware::initTestCase()
{
    ApplyOemIdentity();
    guiSystemDisplay::ResetFirstRefusal();
    // The whole run stops here if no temporary directory could be made, since every file test
    // needs it.
    QVERIFY(Dir.isValid());
}

void TestManagerFirmware::init()
{
    pServer = std::make_unique<ScriptedServer>();
    QVERIFY(pServer->Listen());
    pServer->SetResponder(AcceptAnyPassword);
    // The main window's configuration holds BOX-A and BOX-B.
    pWindow = Connect(*pServer, {QStringLiteral("BOX-A"), QStringLiteral("BOX-B")});
    QVERIFY(pWindow);
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsWaitCursorShown(), GiveUpMs(5000));
}

void TestManagerFirmware::cleanup()
{
    pWindow.reset();
    pServer.reset();
}

void TestManagerFirmware::listOfBoxes()
{
    auto pSystem = Boxes({QStringLiteral("BOX-A"), QStringLiteral("BOX-B")});
    // The window is given the test's own system and the main window.
    guiMicrocodeConfig window(pSystem.get(), pWindow.get());
    QCOMPARE(window.objectName(), QStringLiteral("Microcode Window"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Firmware Selection"));
    QCOMPARE(window.minimumSize(), QSize(540, 300));
    QTreeWidget* pList = window.GetBoxList();
    QCOMPARE(pList->selectionMode(), QAbstractItemView::ExtendedSelection);
    QTreeWidgetItem* pHeader = pList->headerItem();
    QCOMPARE((QStringList{pHeader->text(0), pHeader->text(1), pHeader->text(2), pHeader->text(3)}),
             (QStringList{"ID", "IC Revision #", "Firmware", "Copyright"}));
    // The four column widths are fixed at 200, 110, 50 and 120.
    QCOMPARE(pList->columnWidth(0), 200);
    QCOMPARE(pList->columnWidth(1), 110);
    QCOMPARE(pList->columnWidth(2), 50);
    QCOMPARE(pList->columnWidth(3), 120);

    // There is one root row, named after the system and expanded, with one child per box.
    QCOMPARE(pList->topLevelItemCount(), 1);
    QTreeWidgetItem* pRoot = pList->topLevelItem(0);
    QCOMPARE(pRoot->text(0), QStringLiteral("storage-host"));
    QVERIFY(pRoot->isExpanded());
    QCOMPARE(static_cast<guiObjectListItem*>(pRoot)->GetSystem()->GetNumBoxes(), quint32(2));
    QCOMPARE(pRoot->childCount(), 2);
    QCOMPARE(BoxRow(window, 0)->text(0), QStringLiteral("Quenvar Manager #BOX-A"));
    QCOMPARE(BoxRow(window, 0)->text(1), QStringLiteral("Rev 1"));
    QCOMPARE(BoxRow(window, 0)->text(2), QStringLiteral("1.10"));
    QVERIFY(!BoxRow(window, 0)->text(3).isEmpty());
    QCOMPARE(BoxRow(window, 1)->text(2), QStringLiteral("1.11"));
    // On opening, only the first box is selected.
    QVERIFY(BoxRow(window, 0)->isSelected());
    QVERIFY(!BoxRow(window, 1)->isSelected());

    QCOMPARE(window.GetFilenameField()->objectName(), QStringLiteral("Filename"));
    // Install stays disabled until a file is chosen.
    QVERIFY(!window.GetInstallButton()->isEnabled());
    QCOMPARE(window.GetInstallButton()->text(), QStringLiteral("Install\nFirmware"));
    // With no file chosen, the window counts as installed, so closing a fresh window asks nothing.
    QVERIFY(window.IsDownloaded());
}

void TestManagerFirmware::newSystemRefillsTheList()
{
    auto pSystem = Boxes({QStringLiteral("BOX-A"), QStringLiteral("BOX-B")});
    guiMicrocodeConfig window(pSystem.get(), pWindow.get());
    // The selection is moved to the second box and a filename is typed, to see what UpdateSystem
    // keeps.
    BoxRow(window, 0)->setSelected(false);
    BoxRow(window, 1)->setSelected(true);
    window.GetFilenameField()->setText(QStringLiteral("kept.bin"));

    auto pNewer = Boxes({QStringLiteral("BOX-C"), QStringLiteral("BOX-A"), QStringLiteral("BOX-B")});
    // The rows are rebuilt from the newer system. The selection goes back to the first row, BOX-C,
    // instead of following BOX-B, and the filename stays.
    window.UpdateSystem(pNewer.get());
    QCOMPARE(window.GetBoxList()->topLevelItem(0)->childCount(), 3);
    QCOMPARE(BoxRow(window, 0)->text(0), QStringLiteral("Quenvar Manager #BOX-C"));
    QVERIFY(BoxRow(window, 0)->isSelected());
    QVERIFY(!BoxRow(window, 2)->isSelected());
    QCOMPARE(window.GetFilenameField()->text(), QStringLiteral("kept.bin"));

    // A null update leaves the list as it was, while SetSystem with null removes every row.
    window.UpdateSystem(nullptr);
    QCOMPARE(window.GetBoxList()->topLevelItem(0)->childCount(), 3);
    window.SetSystem(nullptr);
    QCOMPARE(window.GetBoxList()->topLevelItemCount(), 0);
}

void TestManagerFirmware::installRefusals()
{
    ModalBoxDriver driver;
    auto pSystem = Boxes({QStringLiteral("BOX-A")});
    guiMicrocodeConfig window(pSystem.get(), pWindow.get());

    // An empty filename is the first refusal.
    driver.ThenClick(QStringLiteral("OK"));
    window.Download();
    QCOMPARE(driver.Seen().last(), QStringLiteral("No filename specified to download."));

    // Only the root row selected: no box.
    window.GetFilenameField()->setText(QStringLiteral("some.bin"));
    // With only the root row selected, no box counts as chosen.
    BoxRow(window, 0)->setSelected(false);
    window.GetBoxList()->topLevelItem(0)->setSelected(true);
    driver.ThenClick(QStringLiteral("OK"));
    window.Download();
    const QString noBox = QStringLiteral(
        "No devices were selected in the list to download their\nfirmware.");
    QCOMPARE(driver.Seen().last(), noBox);

    // A system without boxes shows only its root row.
    auto pEmpty = Boxes({});
    // A system with no boxes still gets its root row and meets the same refusal.
    window.UpdateSystem(pEmpty.get());
    QCOMPARE(window.GetBoxList()->topLevelItemCount(), 1);
    QCOMPARE(window.GetBoxList()->topLevelItem(0)->childCount(), 0);
    driver.ThenClick(QStringLiteral("OK"));
    window.Download();
    QCOMPARE(driver.Seen().last(), noBox);
    // There were three boxes, each captioned with the product name, and no firmware command was
    // sent.
    QCOMPARE(driver.SeenCaptions(), QStringList(3, GetProductName()));
    QCOMPARE(pServer->CountOf(OxMicrocodeCmdType), 0);
}

void TestManagerFirmware::chooseFileAndClose()
{
    ModalBoxDriver driver;
    auto pSystem = Boxes({QStringLiteral("BOX-A")});
    guiMicrocodeConfig window(pSystem.get(), pWindow.get());
    window.show();

    // Cancelling the file dialog changes nothing.
    driver.ThenCancel();
    // A cancelled file dialog leaves the field empty and Install disabled.
    window.ShowFileChoices();
    QVERIFY(window.GetFilenameField()->text().isEmpty());
    QVERIFY(!window.GetInstallButton()->isEnabled());

    const QString path = WriteFile(Dir, QStringLiteral("firmware.bin"), FirmwareImage(2, 0));
    QString dialogLook;
    driver.Then(ChooseFile(path, &dialogLook));
    window.ShowFileChoices();
    QCOMPARE(dialogLook, QStringLiteral("Select a Firmware File|Firmware files (*.bin)"));
    QCOMPARE(window.GetFilenameField()->text(), path);
    QVERIFY(window.GetInstallButton()->isEnabled());
    // Choosing a file clears the installed state until that file is installed.
    QVERIFY(!window.IsDownloaded());

    // Chosen and not installed: closing asks; "No" keeps the window.
    const QString question = QStringLiteral(
        "The firmware file has been selected but not downloaded.Do you still want to quit?");
    // Answering "No" to the close question keeps the window open, and "Yes" hides it.
    driver.ThenClick(QStringLiteral("No"));
    window.CloseSelected();
    QCOMPARE(driver.Seen().last(), question);
    QVERIFY(window.isVisible());
    driver.ThenClick(QStringLiteral("Yes"));
    window.CloseSelected();
    QVERIFY(!window.isVisible());
    // Four boxes were seen: the cancelled dialog, the file dialog and the two questions.
    QCOMPARE(driver.Seen().size(), 4);
}

void TestManagerFirmware::keepsItsOwnCopy()
{
    // The system the window was given is gone (a push replaced it): the
    // window still lists and hands on its boxes.
    auto pSystem = Boxes({QStringLiteral("BOX-A"), QStringLiteral("BOX-B")});
    guiMicrocodeConfig window(pSystem.get(), pWindow.get());
    // The system the window was built from is destroyed here, so the listing and the command below
    // can only come from the window's own copy.
    pSystem.reset();
    // BOX-A was selected on opening; adding the root and BOX-B gives two boxes in the command, and
    // the root adds none.
    window.GetBoxList()->topLevelItem(0)->setSelected(true);
    BoxRow(window, 1)->setSelected(true);
    QCOMPARE(BoxRow(window, 1)->text(0), QStringLiteral("Quenvar Manager #BOX-B"));
    const QString path = WriteFile(Dir, QStringLiteral("copy.bin"), FirmwareImage(2, 0));
    window.GetFilenameField()->setText(path);
    window.Download();
    QVERIFY(pServer->WaitForCount(OxMicrocodeCmdType, 1));
    auto* pCommand = static_cast<OxMicrocodeCmd*>(pServer->LastOf(OxMicrocodeCmdType));
    auto* pTargets = static_cast<OxSystem*>(pCommand->GetObject());
    QVERIFY(pTargets);
    QCOMPARE(pTargets->GetNumBoxes(), quint32(2));
}

void TestManagerFirmware::installThroughTheMainWindow()
{
    ModalBoxDriver driver;
    auto pSystem = Boxes({QStringLiteral("BOX-A"), QStringLiteral("BOX-B")});
    guiMicrocodeConfig window(pSystem.get(), pWindow.get());
    window.show();
    const QString path = WriteFile(Dir, QStringLiteral("new.bin"), FirmwareImage(2, 1));
    driver.Then(ChooseFile(path));
    window.ShowFileChoices();

    // Box B only, by a Ctrl-click on it and one on box A.
    QTreeWidget* pList = window.GetBoxList();
    // The window must be exposed before visualItemRect gives usable positions for the clicks.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A Ctrl-click toggles one row: clicking B adds it to the default selection of A, and clicking
    // A then removes A.
    const auto clickRow = [pList](QTreeWidgetItem* pRow) {
        QTest::mouseClick(pList->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          pList->visualItemRect(pRow).center());
    };
    clickRow(BoxRow(window, 1));
    clickRow(BoxRow(window, 0));
    QVERIFY(!BoxRow(window, 0)->isSelected());
    QVERIFY(BoxRow(window, 1)->isSelected());

    QTest::mouseClick(window.GetInstallButton(), Qt::LeftButton);
    QVERIFY(pServer->WaitForCount(OxMicrocodeCmdType, 1));
    auto* pCommand = static_cast<OxMicrocodeCmd*>(pServer->LastOf(OxMicrocodeCmdType));
    // The command targets bank 0 and carries the file's bytes unchanged.
    QCOMPARE(pCommand->GetBankNum(), 0);
    QVERIFY(pCommand->GetBlob());
    QCOMPARE(pCommand->GetBlob()->GetData(), FirmwareImage(2, 1));
    auto* pTargets = static_cast<OxSystem*>(pCommand->GetObject());
    // Only the selected box goes in the command, with its serial, ID, version and revision, but no
    // drives.
    QCOMPARE(pTargets->GetNumBoxes(), quint32(1));
    const OxBox* pTarget = pTargets->GetBoxAt(0);
    QCOMPARE(pTarget->GetSerialNumber(), QStringLiteral("BOX-B"));
    QCOMPARE(pTarget->GetID(), 1);
    QCOMPARE(pTarget->GetMicrocodeVersion0(), QStringLiteral("1.11"));
    QCOMPARE(pTarget->GetICRevisionNum(), QStringLiteral("Rev 2"));
    QCOMPARE(pTarget->GetNumDrives(), quint32(0));
    // The window counts as installed, and the main window reports a firmware download in progress.
    QVERIFY(window.IsDownloaded());
    QVERIFY(pWindow->IsMicrocodeDownloading());

    // Installed: closing hides without a question.
    window.CloseSelected();
    QVERIFY(!window.isVisible());
    // Only the file dialog was seen; closing after an install asks nothing.
    QCOMPARE(driver.Seen().size(), 1);
}

void TestManagerFirmware::damagedImageRefused()
{
    ModalBoxDriver driver;
    auto pSystem = Boxes({QStringLiteral("BOX-A")});
    guiMicrocodeConfig window(pSystem.get(), pWindow.get());
    QByteArray image = FirmwareImage(2, 0);
    // One byte of the image is changed so its checksum no longer matches.
    image[0x100] = char(image.at(0x100) + 1);
    const QString path = WriteFile(Dir, QStringLiteral("damaged.bin"), image);
    window.GetFilenameField()->setText(path);
    driver.ThenClick(QStringLiteral("OK"));
    window.Download();
    // The refusal message contains the file's path.
    QCOMPARE(driver.Seen(),
             QStringList{QStringLiteral("The firmware data checksum was invalid, so unable \nto "
                                        "install ")
                         + path + QStringLiteral(".  Abort.")});
    // Nothing was sent and no download started.
    QVERIFY(SentSoFarArrived(*pServer, *pWindow));
    QCOMPARE(pServer->CountOf(OxMicrocodeCmdType), 0);
    QVERIFY(!pWindow->IsMicrocodeDownloading());
}

void TestManagerFirmware::versionsFromTheDaemon()
{
    ModalBoxDriver driver;
    // The password box that SelectMicrocode raises is answered with the same password.
    driver.ThenType(Password);
    pWindow->SelectMicrocode();
    QTRY_VERIFY_WITH_TIMEOUT(pWindow->GetMicrocodeWindow(), GiveUpMs(5000));
    guiMicrocodeConfig* pFirmware = pWindow->GetMicrocodeWindow();
    // Opening the window sends a firmware command to the daemon. Until the answer comes, row 1
    // shows the version from the connected configuration.
    QVERIFY(pServer->WaitForCount(OxMicrocodeCmdType, 1));
    QCOMPARE(BoxRow(*pFirmware, 1)->text(2), QStringLiteral("1.10"));

    // The daemon's answer carries the versions: the window shows them.
    {
        // Only BOX-B's version differs, so a change in row 1 can only come from this answer.
        std::unique_ptr<OxSystem> pVersions(MakeSystem({QStringLiteral("BOX-A"), QStringLiteral("BOX-B")}));
        pVersions->GetBoxAt(1)->SetMicrocodeVersion0(QStringLiteral("3.4"));
        ReplyOf<OxMicrocodeCmd> reply(OxCommand::ExecSuccess,
                                      QStringLiteral("Microcode version obtained."));
        // The system is released from the unique_ptr as it is handed to the reply.
        reply.SetObject(pVersions.release(), true);
        pServer->Send(reply);
    }
    // The window shows the version carried by the daemon's answer.
    QTRY_COMPARE_WITH_TIMEOUT(BoxRow(*pFirmware, 1)->text(2), QStringLiteral("3.4"), GiveUpMs(5000));

    // A pushed configuration frees the old one; the window follows it.
    SendConfig(*pServer, {QStringLiteral("BOX-B")});
    // After the pushed configuration with only BOX-B, the window's list shrinks to one row.
    QTRY_COMPARE_WITH_TIMEOUT(pFirmware->GetBoxList()->topLevelItem(0)->childCount(), 1, GiveUpMs(5000));
    QCOMPARE(BoxRow(*pFirmware, 0)->text(0), QStringLiteral("Quenvar Manager #BOX-B"));
}

QTEST_MAIN(TestManagerFirmware)
#include "tst_manager_firmware.moc"
