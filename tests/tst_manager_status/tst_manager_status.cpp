// The status page of a box: the cells and colours of both tables, the
// notices and questions its drive states call for under each rebuild
// policy, what it remembers having told, and questions that stay sound
// while newer states of the box arrive. Against a scripted daemon; a
// picture of the tab is saved under the build folder.

#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QMessageBox>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>

#include <memory>

#include "GiveUp.h"
#include "ModalBoxDriver.h"
#include "OxMountDriveCmd.h"
#include "OxNotifyPolicyCmd.h"
#include "OxRebuildDriveCmd.h"
#include "ProductIdentity.h"
#include "StatusFixture.h"
#include "guiBoxConfigWindow.h"

using namespace ManagerFixture;
using namespace StatusFixture;

namespace {

const QColor Green(0, 255, 0);
const QColor Yellow(255, 255, 0);
const QColor Red(255, 0, 0);
const QColor Orange(242, 175, 0);
const QColor Grey(208, 208, 208);
const QColor Purple(200, 100, 200);
const QColor Cyan(204, 255, 255);

// Makes the window take the daemon's policy, as a policy reply does.
bool SetPolicy(ScriptedServer& rServer, guiSystemDisplay& rWindow,
               OxCommand::RebuildPolicy ePolicy)
{
    ReplyOf<OxNotifyPolicyCmd> reply(OxCommand::ExecSuccess,
                                     QStringLiteral("Notification program retrieved."));
    reply.SetRebuildPolicy(ePolicy);
    rServer.Send(reply);
    return QTest::qWaitFor([&]() { return rWindow.GetRebuildPolicy() == ePolicy; }, GiveUpMs(5000));
}

// Clicks the button of the message box whose text is rText.
void Click(QWidget* pBox, const QString& rText)
{
    for (QAbstractButton* pButton : qobject_cast<QMessageBox*>(pBox)->buttons()) {
        if (pButton->text() == rText)
            pButton->click();
    }
}

QString ArtefactDir()
{
    const QString dir = QStringLiteral(QUENVAR_BINARY_DIR "/test-artefacts");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

class TestManagerStatus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void headersAndLayout();
    void statusTableShowsAllItHolds_data();
    void statusTableShowsAllItHolds();
    void volumesTableScrollsOnlyWhenItMust_data();
    void volumesTableScrollsOnlyWhenItMust();
    void temperatureAndFans_data();
    void temperatureAndFans();
    void absurdNumbersShowAsSuch_data();
    void absurdNumbersShowAsSuch();
    void driveStates_data();
    void driveStates();
    void driveOfAnotherBox();
    void volumesTable();
    void unchangedBoxChangesNothing();
    void wrongSlotWarnedOnce();
    void rebuildQuestionUnderManualPolicy();
    void rebuildRequestWithoutQuestion_data();
    void rebuildRequestWithoutQuestion();
    void mountQuestionByPolicy();
    void rebuildStartAndEndAnnounced();
    void answersNeverActOnAReplacedDrive();
    void pushDuringAQuestionWaitsAndTheAnswerStands();
    void configWindowFollowsTheBox();
    void pictureOfTheStatusTab();

private:
    std::unique_ptr<ScriptedServer> pServer;
    std::unique_ptr<TestSystemDisplay> pWindow;
};

void TestManagerStatus::initTestCase()
{
    ApplyOemIdentity();
    guiSystemDisplay::ResetFirstRefusal();
}

void TestManagerStatus::init()
{
    pServer = std::make_unique<ScriptedServer>();
    QVERIFY(pServer->Listen());
    pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsWaitCursorShown(), GiveUpMs(5000));
    QVERIFY(SetPolicy(*pServer, *pWindow, OxCommand::RebuildOnlyIfNeeded));
    // The rebuild and mount requests the pages make go out at once on a
    // connection that has the password.
    QVERIFY(PasswordAccepted(*pServer, *pWindow));
}

void TestManagerStatus::cleanup()
{
    pWindow.reset();
    pServer.reset();
    TakeMessageBoxes(QStringLiteral("info box"));
    TakeMessageBoxes(QStringLiteral("warning box"));
}

void TestManagerStatus::headersAndLayout()
{
    auto pSystem = OneBox();
    AddSafeVolume(BoxOf(pSystem), 3, -1);
    guiStatusConfig page(nullptr, BoxOf(pSystem), pWindow.get());
    QCOMPARE(page.objectName(), QStringLiteral("Status Tab"));
    QCOMPARE(page.GetSerialNumber(), QStringLiteral("BOX-A"));
    QVERIFY(page.findChild<QWidget*>(QStringLiteral("vgroup")));

    QTableWidget* pStatus = page.GetStatusTable();
    QCOMPARE(HeaderLabels(pStatus, Qt::Horizontal),
             (QStringList{"Temp", "Fan Speed", "Drive #0", "Drive #1", "Drive #2", "Drive #3",
                          "Drive #4"}));
    QCOMPARE(HeaderLabels(pStatus, Qt::Vertical),
             (QStringList{"Box Status", "Drive S/N", "Exp.  S/N"}));
    QTableWidget* pVolumes = page.GetVolumesTable();
    QCOMPARE(HeaderLabels(pVolumes, Qt::Horizontal),
             (QStringList{"Policy", "Total", "Drive #0", "Drive #1", "Drive #2", "Drive #3",
                          "Drive #4"}));
    QCOMPARE(HeaderLabels(pVolumes, Qt::Vertical), (QStringList{"Capacity", "", "Volume #0"}));
    for (QHeaderView* pHeader : {pStatus->horizontalHeader(), pVolumes->verticalHeader()}) {
        QVERIFY(pHeader->font().bold());
        QCOMPARE(pHeader->palette().color(QPalette::ButtonText), QColor(Qt::white));
    }
    // Cells cannot be edited.
    QVERIFY(!(pStatus->item(1, 2)->flags() & Qt::ItemIsEditable));
    QVERIFY(!(pVolumes->item(2, 2)->flags() & Qt::ItemIsEditable));
    QCOMPARE(Text(pStatus, 1, 2), QStringLiteral("BOX-A-D0"));
    QCOMPARE(Text(pStatus, 2, 6), QStringLiteral("BOX-A-D4"));

    // A box with fewer drives and no volumes lays both tables out anew; the
    // cells are made once and reused otherwise.
    QTableWidgetItem* pReused = pStatus->item(0, 0);
    auto pSmaller = OneBox();
    delete BoxOf(pSmaller)->RemoveDrive(4);
    BoxOf(pSmaller)->SetConfigChanged();
    page.UpdateBox(BoxOf(pSmaller), false);
    QCOMPARE(pStatus->columnCount(), 6);
    QCOMPARE(pVolumes->rowCount(), 2);
    QCOMPARE(pStatus->item(0, 0), pReused);
}

void TestManagerStatus::statusTableShowsAllItHolds_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("the window as it starts") << QSize(850, 400);
    QTest::newRow("a larger window") << QSize(1300, 600);
    QTest::newRow("a narrow window") << QSize(640, 400);
}

void TestManagerStatus::statusTableShowsAllItHolds()
{
    QFETCH(QSize, size);
    // A window that is up before the first box comes, as when the manager
    // starts: the page is made in a window that shows. Serial numbers as
    // long as the simulator makes them, the widest state texts, and a drive
    // pulled in the last slot.
    ScriptedServer server;
    QVERIFY(server.Listen());
    // Drawn into a picture by the window itself, as the picture mode does.
    const QString file = ArtefactDir() + QStringLiteral("/status-table-%1x%2.png")
                                             .arg(size.width())
                                             .arg(size.height());
    QFile::remove(file);
    qputenv(guiSystemDisplay::ScreenshotVariable, QFile::encodeName(file));
    TestSystemDisplay window(QStringLiteral("127.0.0.1"), server.Port());
    qunsetenv(guiSystemDisplay::ScreenshotVariable);
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(server.WaitForCount(OxConfigCmdType, 1));
    auto pSystem = OneBox(QStringLiteral("BOX-N"));
    OxBox* pBox = BoxOf(pSystem);
    for (int slot = 0; slot < 5; ++slot) {
        const QString serial = QStringLiteral("QDDEMO0001%1-4711%1").arg(slot);
        pBox->GetDrive(slot)->SetSerialNumber(serial);
        pBox->GetDrive(slot)->SetExpectedSerialNumber(serial);
    }
    AddPartition(pBox->GetDrive(1), 8, 1, 99.6);
    pBox->GetDrive(2)->SetSerialNumber(QStringLiteral("QDDEMO00012-99999"));
    pBox->GetDrive(4)->SetPluggedIn(false);
    AddPartition(pBox->GetDrive(4), 0, 2);
    ModalBoxDriver driver;
    {
        ReplyOf<OxConfigCmd> answer(OxCommand::ExecSuccess);
        answer.SetObject(pSystem->Clone(), true);
        server.Send(answer);
    }
    QTRY_COMPARE_WITH_TIMEOUT(window.iQuits, 1, GiveUpMs(5000));
    QVERIFY(QFile::exists(file));
    QTableWidget* pTable = window.FindStatusPage(QStringLiteral("BOX-N"))->GetStatusTable();

    // Every row whole, and no scroll bar.
    QVERIFY(!pTable->horizontalScrollBar()->isVisible());
    QCOMPARE(pTable->rowCount(), 3);
    for (int row = 0; row < pTable->rowCount(); ++row) {
        QVERIFY2(pTable->rowViewportPosition(row) >= 0
                     && pTable->rowViewportPosition(row) + pTable->rowHeight(row)
                            <= pTable->viewport()->height(),
                 qPrintable(QStringLiteral("row %1 is cut").arg(row)));
        // As tall as the style makes a row for its label and its cells.
        QVERIFY(pTable->rowHeight(row) >= pTable->verticalHeader()->sectionSizeHint(row));
        QVERIFY(pTable->rowHeight(row) >= pTable->fontMetrics().height());
    }
    // Every column in sight; the drive columns show their states whole
    // wherever the window leaves them the room.
    const int last = pTable->columnCount() - 1;
    QCOMPARE(pTable->columnCount(), 7);
    QVERIFY2(pTable->columnViewportPosition(last) + pTable->columnWidth(last)
                 <= pTable->viewport()->width(),
             qPrintable(QStringLiteral("the last column ends at %1 of %2")
                            .arg(pTable->columnViewportPosition(last) + pTable->columnWidth(last))
                            .arg(pTable->viewport()->width())));
    // A cell's text has the style's focus margin on either side.
    const int margin =
        2 * (pTable->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, pTable) + 1);
    if (size.width() >= 850) {
        for (int column = 2; column <= last; ++column) {
            const QString state = Text(pTable, 0, column);
            QVERIFY2(pTable->fontMetrics().horizontalAdvance(state) + margin
                         <= pTable->columnWidth(column),
                     qPrintable(state));
        }
    }
}

void TestManagerStatus::volumesTableScrollsOnlyWhenItMust_data()
{
    QTest::addColumn<int>("volumes");
    QTest::addColumn<int>("shortBy");
    QTest::addColumn<bool>("fits");
    // The demo's box (a mirror with its hot spare) in the window as it
    // starts; then in a window that leaves the table short of its rows by
    // the last row's grid line, which lies on the table's frame (the
    // program's tool bar of pictures leaves the demo's window that much
    // less room than the test's tool bar of words); then short of a row's
    // text.
    QTest::newRow("one volume, the window as it starts") << 1 << -1 << true;
    QTest::newRow("one volume, short of the last grid line") << 1 << 1 << true;
    QTest::newRow("one volume, short of a row's text") << 1 << 4 << false;
    QTest::newRow("no volume, short of the last grid line") << 0 << 1 << true;
    QTest::newRow("six volumes, the window as it starts") << 6 << -1 << false;
}

void TestManagerStatus::volumesTableScrollsOnlyWhenItMust()
{
    // A vertical scroll bar only when the rows do not all fit, and then the
    // last row within its reach.
    QFETCH(int, volumes);
    QFETCH(int, shortBy);
    QFETCH(bool, fits);
    ScriptedServer server;
    QVERIFY(server.Listen());
    // The window draws itself once the first configuration came, as the
    // picture mode (and the demo) draws it.
    const QString file = ArtefactDir() + QStringLiteral("/volumes-table-%1.png").arg(QTest::currentDataTag())
                                             .replace(QLatin1Char(' '), QLatin1Char('-'))
                                             .remove(QLatin1Char(','))
                                             .remove(QLatin1Char('\''));
    QFile::remove(file);
    if (shortBy < 0)
        qputenv(guiSystemDisplay::ScreenshotVariable, QFile::encodeName(file));
    TestSystemDisplay window(QStringLiteral("127.0.0.1"), server.Port());
    qunsetenv(guiSystemDisplay::ScreenshotVariable);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(server.WaitForCount(OxConfigCmdType, 1));
    auto pSystem = OneBox(QStringLiteral("BOX-V"));
    OxBox* pBox = BoxOf(pSystem);
    if (volumes > 0)
        QVERIFY(AddSafeVolume(pBox, 200, 2));
    for (int v = 1; v < volumes; ++v)
        QVERIFY(PolicyBoxFixture::AddBigVolume(pBox, v, 3 + v % 2, 20));
    ModalBoxDriver driver;
    {
        ReplyOf<OxConfigCmd> answer(OxCommand::ExecSuccess);
        answer.SetObject(pSystem->Clone(), true);
        server.Send(answer);
    }
    QTRY_VERIFY_WITH_TIMEOUT(window.FindStatusPage(QStringLiteral("BOX-V")), GiveUpMs(5000));
    QTableWidget* pTable = window.FindStatusPage(QStringLiteral("BOX-V"))->GetVolumesTable();
    QCOMPARE(pTable->rowCount(), 2 + volumes);
    const int rowsHeight = pTable->verticalHeader()->length();
    if (shortBy < 0) {
        QTRY_COMPARE_WITH_TIMEOUT(window.iQuits, 1, GiveUpMs(5000));
    } else {
        // The window as much shorter as leaves the table that short.
        QTRY_VERIFY_WITH_TIMEOUT(pTable->viewport()->height() >= rowsHeight, GiveUpMs(5000));
        const int target = rowsHeight - shortBy;
        window.resize(window.width(), window.height() - (pTable->viewport()->height() - target));
        QTRY_COMPARE_WITH_TIMEOUT(pTable->viewport()->height(), target, GiveUpMs(5000));
        QCoreApplication::processEvents();
        QVERIFY(window.grab().save(file));
    }
    QVERIFY(QFile::exists(file));
    qInfo("picture of the volumes table: %s", qPrintable(file));

    QCOMPARE(pTable->verticalScrollBar()->isVisible(), !fits);
    QVERIFY(!pTable->horizontalScrollBar()->isVisible());
    // Every row's text in sight, or the last row within the scroll bar's
    // reach.
    const int last = pTable->rowCount() - 1;
    if (!fits)
        pTable->scrollToBottom();
    const int lastText = pTable->rowViewportPosition(last) + pTable->rowHeight(last) - 1;
    QVERIFY2(lastText <= pTable->viewport()->height(),
             qPrintable(QStringLiteral("the last row's text ends at %1 of %2")
                            .arg(lastText)
                            .arg(pTable->viewport()->height())));
}

void TestManagerStatus::temperatureAndFans_data()
{
    QTest::addColumn<int>("temperature");
    QTest::addColumn<bool>("systemFan");
    QTest::addColumn<bool>("supplyFan");
    QTest::addColumn<QString>("temperatureText");
    QTest::addColumn<QColor>("temperatureColor");
    QTest::addColumn<QString>("fanText");
    QTest::addColumn<QColor>("fanColor");

    const QColor named_green(QStringLiteral("green"));
    const QColor named_red(QStringLiteral("red"));
    QTest::newRow("39, fans good") << 39 << true << true << "39 C / 102 F" << Green
                                   << "System + PS" << named_green;
    QTest::newRow("40 with the system fan bad")
        << 40 << false << true << "40 C / 104 F" << Yellow << "System" << named_red;
    QTest::newRow("44, supply fan bad")
        << 44 << true << false << "44 C / 111 F" << Yellow << "PS" << named_red;
    QTest::newRow("45, both fans bad")
        << 45 << false << false << "45 C / 113 F" << Red << "System + PS" << named_red;
    // 9 x -5 / 5 + 32 + 0.5 = 23.5, cut toward zero.
    QTest::newRow("-5") << -5 << true << true << "-5 C / 23 F" << Green << "System + PS"
                        << named_green;
}

void TestManagerStatus::temperatureAndFans()
{
    QFETCH(int, temperature);
    QFETCH(bool, systemFan);
    QFETCH(bool, supplyFan);
    auto pSystem = OneBox();
    OxBox* pBox = BoxOf(pSystem);
    pBox->SetTemperature(temperature);
    pBox->SetSystemFanSpeedOK(systemFan);
    pBox->SetPowerSupplyFanSpeedOK(supplyFan);
    guiStatusConfig page(nullptr, pBox, pWindow.get());
    QTableWidget* pTable = page.GetStatusTable();
    QTEST(Text(pTable, 0, 0), "temperatureText");
    QTEST(Color(pTable, 0, 0), "temperatureColor");
    QTEST(Text(pTable, 0, 1), "fanText");
    QTEST(Color(pTable, 0, 1), "fanColor");
}

void TestManagerStatus::absurdNumbersShowAsSuch_data()
{
    QTest::addColumn<int>("temperature");
    QTest::addColumn<QString>("progress");
    QTest::addColumn<QString>("capacity");
    QTest::addColumn<QString>("temperatureText");
    QTest::addColumn<QColor>("temperatureColor");
    QTest::addColumn<QString>("slotText");
    QTest::addColumn<QString>("capacityText");

    // The figures are worked out in a type wide enough for them and shown as
    // they are, however absurd; the daemon's own texts are read as the
    // reader reads them (a number too large for a double reads as infinity).
    QTest::newRow("lowest temperature")
        << int(std::numeric_limits<int>::min()) << "-0.7" << "0"
        << "-2147483648 C / -3865470533 F" << Green << "Rebuilding --0%" << "0 GB";
    QTest::newRow("highest temperature")
        << int(std::numeric_limits<int>::max()) << "1e308" << "18446744073709551615"
        << "2147483647 C / 3865470597 F" << Red << "Rebuilding --1e+308%"
        << "8.79609e+12 GB";
    QTest::newRow("progress beyond a double")
        << 0 << "-1e999" << "1" << "0 C / 32 F" << Green << "Rebuilding ---inf%" << "4.76837e-07 GB";
}

void TestManagerStatus::absurdNumbersShowAsSuch()
{
    QFETCH(int, temperature);
    QFETCH(QString, progress);
    QFETCH(QString, capacity);
    auto pSystem = OneBox();
    OxBox* pBox = BoxOf(pSystem);
    pBox->SetTemperature(temperature);
    pBox->SetStatusChanged();
    AddPartition(pBox->GetDrive(2), 8, 1);
    ReplyOf<OxConfigCmd> push(OxCommand::ExecSuccess);
    push.SetRebuildPolicy(OxCommand::RebuildOnlyIfNeeded);
    push.SetObject(pSystem.release(), true);
    // As the daemon would write them: the attributes' texts replaced.
    QString text;
    QTextStream stream(&text);
    push.WriteXML(stream);
    stream << "\n";
    stream.flush();
    text.replace(QRegularExpression(QStringLiteral("RebuildProgress='[^']*'")),
                 QStringLiteral("RebuildProgress='%1'").arg(progress));
    text.replace(QRegularExpression(QStringLiteral(" Capacity='[^']*'")),
                 QStringLiteral(" Capacity='%1'").arg(capacity));
    ModalBoxDriver driver;
    pServer->SendRaw(text.toUtf8());

    QTRY_COMPARE_WITH_TIMEOUT(pWindow->FindStatusPage(QStringLiteral("BOX-A"))->GetBox()->GetTemperature(),
                 temperature, GiveUpMs(5000));
    guiStatusConfig* pPage = pWindow->FindStatusPage(QStringLiteral("BOX-A"));
    QTEST(Text(pPage->GetStatusTable(), 0, 0), "temperatureText");
    QTEST(Color(pPage->GetStatusTable(), 0, 0), "temperatureColor");
    QTEST(SlotText(*pPage, 2), "slotText");
    QTEST(Text(pPage->GetVolumesTable(), 0, 2), "capacityText");
    // Drawn too.
    pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
    QVERIFY(!pWindow->grab().isNull());
}

void TestManagerStatus::driveStates_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("state");

    QTest::newRow("normal") << "" << "Normal" << Green << int(guiStatusConfig::Normal);
    QTest::newRow("unplugged") << "unplug" << "Unplugged" << Grey
                               << int(guiStatusConfig::Unplugged);
    QTest::newRow("unplugged, broken partition")
        << "unplug broken" << "Unplugged" << Red << int(guiStatusConfig::UnpluggedNeedsRebuild);
    QTest::newRow("broken partition") << "broken" << "Needs Rebuild" << Red
                                      << int(guiStatusConfig::NeedsRebuild);
    QTest::newRow("rebuilding at 99.6 %")
        << "rebuild99.6" << "Rebuilding --100%" << Orange << int(guiStatusConfig::Rebuilding);
    QTest::newRow("rebuilding at 42.4 %")
        << "rebuild42.4" << "Rebuilding --42%" << Orange << int(guiStatusConfig::Rebuilding);
    QTest::newRow("rebuilding and broken")
        << "broken rebuild10" << "Rebuilding --10%" << Orange << int(guiStatusConfig::Rebuilding);
    QTest::newRow("wrong slot") << "wrongslot" << "Wrong slot" << Purple
                                << int(guiStatusConfig::WrongSlot);
    // Slot 3's drive put into slot 2, a slot that records no drive (it
    // reads as expecting the drive it holds): it has moved all the same.
    QTest::newRow("moved into a slot that records none")
        << "movedfree" << "Wrong slot" << Purple << int(guiStatusConfig::WrongSlot);
    QTest::newRow("new drive") << "newdrive" << "New Drive" << Cyan
                               << int(guiStatusConfig::NewDrive);
    QTest::newRow("nothing expected") << "noexpected" << "Normal" << Green
                                      << int(guiStatusConfig::Normal);
}

void TestManagerStatus::driveStates()
{
    QFETCH(QString, setup);
    auto pSystem = OneBox();
    OxBox* pBox = BoxOf(pSystem);
    OxPhysDrive* pDrive = pBox->GetDrive(2);
    if (setup.contains(QLatin1String("unplug")))
        pDrive->SetPluggedIn(false);
    if (setup.contains(QLatin1String("broken")))
        AddPartition(pDrive, 0, 2);
    if (setup.contains(QLatin1String("rebuild"))) {
        const double progress = setup.section(QLatin1String("rebuild"), 1).toDouble();
        AddPartition(pDrive, 8, 1, progress);
    }
    if (setup == QLatin1String("wrongslot")) {
        // Drive 2 carries the drive slot 3 expects; slot 3 holds another.
        pDrive->SetSerialNumber(QStringLiteral("BOX-A-D3"));
        pBox->GetDrive(3)->SetSerialNumber(QStringLiteral("  SPARE-9  "));
    }
    if (setup == QLatin1String("movedfree")) {
        pDrive->SetSerialNumber(QStringLiteral("BOX-A-D3"));
        pDrive->SetExpectedSerialNumber(QStringLiteral("BOX-A-D3"));
        pBox->GetDrive(3)->SetPluggedIn(false);
        pBox->GetDrive(3)->SetSerialNumber(QString());
    }
    if (setup == QLatin1String("newdrive"))
        pDrive->SetSerialNumber(QStringLiteral("SPARE-9"));
    if (setup == QLatin1String("noexpected"))
        pDrive->SetExpectedSerialNumber(QString());

    // Whatever notice a state calls for is answered by default.
    ModalBoxDriver driver;
    guiStatusConfig page(nullptr, pBox, pWindow.get());
    QTEST(int(guiStatusConfig::GetDriveState(page.GetBox()->GetDrive(2))), "state");
    QTEST(SlotText(page, 2), "text");
    QTEST(SlotColor(page, 2), "color");
    QCOMPARE(Text(page.GetStatusTable(), 1, 4), pDrive->GetSerialNumber());
    QCOMPARE(Text(page.GetStatusTable(), 2, 4), pDrive->GetExpectedSerialNumber());
    // Serial numbers are shown without their surrounding blanks.
    if (setup == QLatin1String("wrongslot"))
        QCOMPARE(Text(page.GetStatusTable(), 1, 5), QStringLiteral("SPARE-9"));

    // A box of four drives with ids 0, 2, 3, 4: slot 1 has no drive object.
    auto pGap = std::unique_ptr<OxBox>(pBox->Clone());
    delete pGap->RemoveDrive(1);
    pGap->SetConfigChanged();
    page.UpdateBox(pGap.get(), false);
    QCOMPARE(page.GetStatusTable()->columnCount(), 6);
    QCOMPARE(SlotText(page, 1), QStringLiteral("Unknown"));
    QVERIFY(!SlotColor(page, 1).isValid());
    QCOMPARE(Text(page.GetStatusTable(), 1, 3), QString());
    QCOMPARE(Text(page.GetStatusTable(), 2, 3), QString());
}

void TestManagerStatus::driveOfAnotherBox()
{
    // BOX-B's drive 1 put into slot 2 of BOX-A, a slot that records no
    // drive (it reads as expecting the drive it holds): with both boxes as
    // the daemon sent them it belongs in BOX-B, as the daemon's rule says;
    // on its own box alone it would pass for that slot's drive.
    std::unique_ptr<OxSystem> pSystem(ManagerFixture::MakeSystem({QStringLiteral("BOX-A"), QStringLiteral("BOX-B")}));
    OxPhysDrive* pDrive = BoxOf(pSystem, 0)->GetDrive(2);
    pDrive->SetSerialNumber(QStringLiteral("BOX-B-D1"));
    pDrive->SetExpectedSerialNumber(QStringLiteral("BOX-B-D1"));
    QCOMPARE(int(guiStatusConfig::GetDriveState(pDrive, pSystem.get())), int(guiStatusConfig::WrongSlot));
    QCOMPARE(int(guiStatusConfig::GetDriveState(pDrive)), int(guiStatusConfig::Normal));
}

void TestManagerStatus::volumesTable()
{
    auto pSystem = OneBox();
    OxBox* pBox = BoxOf(pSystem);
    // Volume 0: SAFE over drives 0 and 1, 1.5 GB each, hot spare on drive 4;
    // volume 1: BIG on drive 2 only.
    QVERIFY(AddSafeVolume(pBox, 3, 4));
    QVERIFY(PolicyBoxFixture::AddBigVolume(pBox, 1, 2, 5));
    guiStatusConfig page(nullptr, pBox, pWindow.get());
    QTableWidget* pTable = page.GetVolumesTable();

    // Row 0: each drive's capacity; the rest of rows 0 and 1 empty.
    for (int slot = 0; slot < 5; ++slot)
        QCOMPARE(Text(pTable, 0, 2 + slot), QStringLiteral("232.5 GB"));
    QCOMPARE(Text(pTable, 0, 0), QString());
    QCOMPARE(Text(pTable, 1, 3), QString());

    QCOMPARE(Text(pTable, 2, 0), QStringLiteral("SAFE"));
    QCOMPARE(Text(pTable, 2, 1), QStringLiteral("1.5 GB"));
    const QColor volumeColor = pWindow->GetVolumeColor(0, 0);
    QCOMPARE(volumeColor, QColor(188, 165, 208));
    for (int slot : {0, 1}) {
        QCOMPARE(Text(pTable, 2, 2 + slot), QStringLiteral("1.5 GB "));
        QCOMPARE(Color(pTable, 2, 2 + slot), volumeColor);
    }
    QCOMPARE(Text(pTable, 2, 6), QStringLiteral("1.5 GB (HS)"));
    QCOMPARE(Color(pTable, 2, 6), QColor(210, 202, 48));
    for (int slot : {2, 3}) {
        QCOMPARE(Text(pTable, 2, 2 + slot), QString());
        QVERIFY(!Color(pTable, 2, 2 + slot).isValid());
    }

    QCOMPARE(Text(pTable, 3, 0), QStringLiteral("BIG"));
    QCOMPARE(Text(pTable, 3, 1), QStringLiteral("2.5 GB"));
    QCOMPARE(Text(pTable, 3, 4), QStringLiteral("2.5 GB "));
    QCOMPARE(Color(pTable, 3, 4), QColor(188, 211, 232));
    // Volume 1 has no hot spare: drive 4's cell stays empty.
    QCOMPARE(Text(pTable, 3, 6), QString());

    // The BIG volume goes and the SAFE one loses its hot spare: the reused
    // cells lose their text and colour.
    auto pLater = std::unique_ptr<OxBox>(pBox->Clone());
    delete pLater->RemoveVolume(1);
    pLater->GetVolume(0)->SetHotSpareDrive(nullptr);
    pLater->SetConfigChanged();
    page.UpdateBox(pLater.get(), false);
    QCOMPARE(pTable->rowCount(), 3);
    QCOMPARE(Text(pTable, 2, 6), QString());
    QVERIFY(!Color(pTable, 2, 6).isValid());
}

void TestManagerStatus::unchangedBoxChangesNothing()
{
    auto pSystem = OneBox();
    guiStatusConfig page(nullptr, BoxOf(pSystem), pWindow.get());
    QCOMPARE(Text(page.GetStatusTable(), 0, 0), QStringLiteral("35 C / 95 F"));

    BoxOf(pSystem)->SetTemperature(50);
    BoxOf(pSystem)->GetDrive(0)->SetPluggedIn(false);
    page.UpdateBox(BoxOf(pSystem), false);
    QCOMPARE(Text(page.GetStatusTable(), 0, 0), QStringLiteral("35 C / 95 F"));
    QCOMPARE(SlotText(page, 0), QStringLiteral("Normal"));
    // The copy is the new one all the same.
    QCOMPARE(page.GetBox()->GetTemperature(), 50);

    BoxOf(pSystem)->SetStatusChanged();
    page.UpdateBox(BoxOf(pSystem), false);
    QCOMPARE(Text(page.GetStatusTable(), 0, 0), QStringLiteral("50 C / 122 F"));
    QCOMPARE(SlotText(page, 0), QStringLiteral("Unplugged"));
}

void TestManagerStatus::wrongSlotWarnedOnce()
{
    auto pSystem = OneBox();
    OxBox* pBox = BoxOf(pSystem);
    // Slot 1 holds the drive that slots 3 and 4 expect (slot 3 is empty).
    pBox->GetDrive(1)->SetSerialNumber(QStringLiteral("BOX-A-D3"));
    pBox->GetDrive(3)->SetPluggedIn(false);
    pBox->GetDrive(3)->SetSerialNumber(QString());
    pBox->GetDrive(4)->SetExpectedSerialNumber(QStringLiteral("BOX-A-D3"));
    pBox->GetDrive(4)->SetSerialNumber(QString());
    ModalBoxDriver driver;
    driver.ThenClick(QStringLiteral("OK"));
    guiStatusConfig page(nullptr, pBox, pWindow.get());
    QCOMPARE(driver.Seen(),
             QStringList{"The drive 'BOX-A-D3' was found in the wrong slot(slot #1).  Expected "
                         "this drive to be in slot #3  Expected this drive to be in slot #4"});
    QCOMPARE(driver.SeenCaptions(), QStringList{GetProductName()});

    // Not again on the next states, until the drive is seen in order or the
    // configuration changes.
    pBox->SetStatusChanged();
    page.UpdateBox(pBox, false);
    QCOMPARE(driver.Seen().size(), 1);
    pBox->SetConfigChanged();
    driver.ThenClick(QStringLiteral("OK"));
    page.UpdateBox(pBox, false);
    QCOMPARE(driver.Seen().size(), 2);

    pBox->GetDrive(1)->SetSerialNumber(QStringLiteral("BOX-A-D1"));
    pBox->ClearHowChanged();
    pBox->SetStatusChanged();
    page.UpdateBox(pBox, false);
    QCOMPARE(SlotText(page, 1), QStringLiteral("Normal"));
    pBox->GetDrive(1)->SetSerialNumber(QStringLiteral("BOX-A-D3"));
    driver.ThenClick(QStringLiteral("OK"));
    page.UpdateBox(pBox, false);
    QCOMPARE(driver.Seen().size(), 3);
    QCOMPARE(driver.Unanswered(), 0);
}

void TestManagerStatus::rebuildQuestionUnderManualPolicy()
{
    QVERIFY(SetPolicy(*pServer, *pWindow, OxCommand::ManualRebuild));
    auto pSystem = OneBox();
    OxBox* pBox = BoxOf(pSystem);
    QVERIFY(AddSafeVolume(pBox, 3, -1, 0));
    QVERIFY(AddSafeVolume(pBox, 2, -1, 1));
    // Drive 1 is pulled: both its mirror halves are broken.
    pBox->GetDrive(1)->SetPluggedIn(false);
    PartitionOf(pBox, 0, 1)->SetStatus(2);
    PartitionOf(pBox, 1, 1)->SetStatus(2);
    pBox->SetStatusChanged();

    const QString question = QStringLiteral(
        "Logical volume #0 and #1 of Box #BOX-A needs to be rebuilt.  Rebuild now?");
    ModalBoxDriver driver;
    driver.ThenClick(QStringLiteral("No"));
    guiStatusConfig page(nullptr, pBox, pWindow.get());
    QCOMPARE(SlotText(page, 1), QStringLiteral("Unplugged"));
    QCOMPARE(SlotColor(page, 1), Red);
    // Asked after the update, through the posted event.
    QCOMPARE(driver.Seen().size(), 0);
    QVERIFY(driver.WaitForSeen(1));
    QCOMPARE(driver.Seen().last(), question);

    // Declined: not asked again on later states.
    page.UpdateBox(pBox, false);
    QVERIFY(PostedSoFarHandled());
    QCOMPARE(driver.Seen().size(), 1);

    // Once the rebuild has been seen running, a new need asks again; "Yes"
    // asks the daemon to rebuild the drive.
    pBox->GetDrive(1)->SetPluggedIn(true);
    PartitionOf(pBox, 0, 1)->SetStatus(1);
    page.UpdateBox(pBox, false);
    PartitionOf(pBox, 0, 1)->SetStatus(2);
    driver.ThenClick(QStringLiteral("Yes"));
    page.UpdateBox(pBox, false);
    QVERIFY(driver.WaitForSeen(2));
    QVERIFY(pServer->WaitForCount(OxRebuildDriveCmdType, 1));
    auto* pRequest = static_cast<OxRebuildDriveCmd*>(pServer->LastOf(OxRebuildDriveCmdType));
    QCOMPARE(pRequest->GetDriveID(), 1);
    QCOMPARE(pRequest->GetBoxSerialNumber(), QStringLiteral("BOX-A"));
    QVERIFY(pRequest->GetRebuildConfirm());

    // A configuration change lets a declined question come back.
    driver.ThenClick(QStringLiteral("No"));
    page.UpdateBox(pBox, false);
    QVERIFY(driver.WaitForSeen(3));
    page.UpdateBox(pBox, false);
    QVERIFY(PostedSoFarHandled());
    QCOMPARE(driver.Seen().size(), 3);
    pBox->SetConfigChanged();
    driver.ThenClick(QStringLiteral("No"));
    page.UpdateBox(pBox, false);
    QVERIFY(driver.WaitForSeen(4));
    QCOMPARE(pServer->CountOf(OxRebuildDriveCmdType), 1);
}

void TestManagerStatus::rebuildRequestWithoutQuestion_data()
{
    QTest::addColumn<int>("policy");
    QTest::newRow("immediate") << int(OxCommand::ImmediateRebuild);
    QTest::newRow("only if needed") << int(OxCommand::RebuildOnlyIfNeeded);
}

void TestManagerStatus::rebuildRequestWithoutQuestion()
{
    QFETCH(int, policy);
    QVERIFY(SetPolicy(*pServer, *pWindow, static_cast<OxCommand::RebuildPolicy>(policy)));
    auto pSystem = OneBox();
    OxBox* pBox = BoxOf(pSystem);
    QVERIFY(AddSafeVolume(pBox, 3, -1, 0));
    PartitionOf(pBox, 0, 0)->SetStatus(2);
    ModalBoxDriver driver;
    guiStatusConfig page(nullptr, pBox, pWindow.get());
    QCOMPARE(SlotText(page, 0), QStringLiteral("Needs Rebuild"));
    QVERIFY(pServer->WaitForCount(OxRebuildDriveCmdType, 1));
    QCOMPARE(static_cast<OxRebuildDriveCmd*>(pServer->LastOf(OxRebuildDriveCmdType))->GetDriveID(),
             0);
    QCOMPARE(driver.Seen().size(), 0);
}

void TestManagerStatus::mountQuestionByPolicy()
{
    auto pSystem = OneBox();
    OxBox* pBox = BoxOf(pSystem);
    pBox->GetDrive(3)->SetSerialNumber(QStringLiteral("FRESH-1"));
    pBox->SetStatusChanged();

    // Policy 1: never asked.
    QVERIFY(SetPolicy(*pServer, *pWindow, OxCommand::ImmediateRebuild));
    ModalBoxDriver driver;
    {
        guiStatusConfig page(nullptr, pBox, pWindow.get());
        QCOMPARE(SlotText(page, 3), QStringLiteral("New Drive"));
        QCOMPARE(driver.Seen().size(), 0);
    }

    // Otherwise asked once, whatever the answer; "Yes" mounts.
    QVERIFY(SetPolicy(*pServer, *pWindow, OxCommand::ManualRebuild));
    driver.ThenClick(QStringLiteral("No"));
    guiStatusConfig page(nullptr, pBox, pWindow.get());
    QCOMPARE(driver.Seen(), QStringList{"A new drive is detected.  Do you want to mount it?"});
    page.UpdateBox(pBox, false);
    QCOMPARE(driver.Seen().size(), 1);
    QCOMPARE(pServer->CountOf(OxMountDriveCmdType), 0);

    // Back in order, then new again: asked again.
    pBox->GetDrive(3)->SetSerialNumber(QStringLiteral("BOX-A-D3"));
    page.UpdateBox(pBox, false);
    pBox->GetDrive(3)->SetSerialNumber(QStringLiteral("FRESH-2"));
    QVERIFY(SetPolicy(*pServer, *pWindow, OxCommand::RebuildOnlyIfNeeded));
    driver.ThenClick(QStringLiteral("Yes"));
    page.UpdateBox(pBox, false);
    QCOMPARE(driver.Seen().size(), 2);
    QVERIFY(pServer->WaitForCount(OxMountDriveCmdType, 1));
    auto* pMount = static_cast<OxMountDriveCmd*>(pServer->LastOf(OxMountDriveCmdType));
    QCOMPARE(pMount->GetDriveID(), 3);
    QCOMPARE(pMount->GetBoxSerialNumber(), QStringLiteral("BOX-A"));
    QVERIFY(pMount->GetMountDrive());
}

void TestManagerStatus::rebuildStartAndEndAnnounced()
{
    auto pSystem = OneBox();
    OxBox* pBox = BoxOf(pSystem);
    OxPhysPartition* pCopy = AddPartition(pBox->GetDrive(2), 0, 1, 12.0);
    pBox->SetStatusChanged();
    guiStatusConfig page(nullptr, pBox, pWindow.get());
    QCOMPARE(SlotText(page, 2), QStringLiteral("Rebuilding --12%"));
    QCOMPARE(TakeMessageBoxes(QStringLiteral("info box")),
             QStringList{"The drive #2 of Box #BOX-A has started rebuilding.\n "});

    // Progress without another notice.
    pCopy->SetRebuildProgress(57.5);
    page.UpdateBox(pBox, false);
    QCOMPARE(SlotText(page, 2), QStringLiteral("Rebuilding --58%"));
    QVERIFY(TakeMessageBoxes(QStringLiteral("info box")).isEmpty());

    // Done: told once.
    pCopy->SetStatus(0);
    page.UpdateBox(pBox, false);
    QCOMPARE(SlotText(page, 2), QStringLiteral("Normal"));
    QCOMPARE(TakeMessageBoxes(QStringLiteral("info box")),
             QStringList{"The drive #2 of Box #BOX-A was successfully rebuilt.\n "});
    page.UpdateBox(pBox, false);
    QVERIFY(TakeMessageBoxes(QStringLiteral("info box")).isEmpty());

    // A rebuild seen without a status change is not announced.
    pCopy->SetStatus(1);
    pBox->ClearHowChanged();
    pBox->SetConfigChanged();
    page.UpdateBox(pBox, false);
    QCOMPARE(SlotColor(page, 2), Orange);
    QVERIFY(TakeMessageBoxes(QStringLiteral("info box")).isEmpty());
}

void TestManagerStatus::answersNeverActOnAReplacedDrive()
{
    QVERIFY(SetPolicy(*pServer, *pWindow, OxCommand::ManualRebuild));
    auto pSystem = OneBox();
    OxBox* pBox = BoxOf(pSystem);
    QVERIFY(AddSafeVolume(pBox, 3, -1, 0));
    auto pPage = std::make_unique<guiStatusConfig>(nullptr, pBox, pWindow.get());
    ModalBoxDriver driver;

    // While the mount question is open, a newer state has another new
    // drive in slot 3: "Yes" mounts nothing, and the newer drive, which
    // arrived while its slot's question was open, is not asked about again.
    auto pNew = std::unique_ptr<OxBox>(pBox->Clone());
    pNew->GetDrive(3)->SetSerialNumber(QStringLiteral("FRESH-1"));
    pNew->SetStatusChanged();
    auto pReplaced = std::unique_ptr<OxBox>(pNew->Clone());
    pReplaced->GetDrive(3)->SetSerialNumber(QStringLiteral("FRESH-2"));
    driver.Then([&](QWidget* pBoxWidget) {
        pPage->UpdateBox(pReplaced.get(), false);
        Click(pBoxWidget, QStringLiteral("Yes"));
    });
    pPage->UpdateBox(pNew.get(), false);
    QCOMPARE(driver.Seen(), QStringList{"A new drive is detected.  Do you want to mount it?"});
    QCOMPARE(Text(pPage->GetStatusTable(), 1, 5), QStringLiteral("FRESH-2"));

    // While the rebuild question is open, the drive has been rebuilt:
    // "Yes" rebuilds nothing.
    auto pBroken = std::unique_ptr<OxBox>(pReplaced->Clone());
    PartitionOf(pBroken.get(), 0, 1)->SetStatus(2);
    auto pRebuilt = std::unique_ptr<OxBox>(pReplaced->Clone());
    driver.Then([&](QWidget* pBoxWidget) {
        pPage->UpdateBox(pRebuilt.get(), false);
        Click(pBoxWidget, QStringLiteral("Yes"));
    });
    pPage->UpdateBox(pBroken.get(), false);
    QVERIFY(driver.WaitForSeen(2));
    QCOMPARE(driver.Seen().last(),
             QStringLiteral("Logical volume #0 of Box #BOX-A needs to be rebuilt.  Rebuild now?"));
    QCOMPARE(SlotText(*pPage, 1), QStringLiteral("Normal"));

    // A question posted for a drive that is fine again by the time it is
    // handled is not asked at all.
    pPage->UpdateBox(pBroken.get(), false);
    pPage->UpdateBox(pRebuilt.get(), false);
    QVERIFY(PostedSoFarHandled());
    QVERIFY(SentSoFarArrived(*pServer, *pWindow));
    QCOMPARE(driver.Seen().size(), 2);
    QCOMPARE(pServer->CountOf(OxMountDriveCmdType), 0);
    QCOMPARE(pServer->CountOf(OxRebuildDriveCmdType), 0);
}

void TestManagerStatus::pushDuringAQuestionWaitsAndTheAnswerStands()
{
    QVERIFY(SetPolicy(*pServer, *pWindow, OxCommand::ManualRebuild));
    auto pSystem = OneBox();
    OxBox* pBox = BoxOf(pSystem);
    QVERIFY(AddSafeVolume(pBox, 3, -1, 0));
    PartitionOf(pBox, 0, 1)->SetStatus(2);
    pBox->SetStatusChanged();

    // The daemon pushes a state without box A while the question is open:
    // the push waits for the answer, the answer is given for the drive that
    // was asked about, and then the page goes.
    ModalBoxDriver driver;
    int heldWhileOpen = -1;
    driver.Then([&](QWidget* pBoxWidget) {
        SendConfig(*pServer, {QStringLiteral("BOX-B")}, OxCommand::ManualRebuild);
        QTRY_COMPARE_WITH_TIMEOUT(pWindow->GetHeldMessageCount(), 1, GiveUpMs(5000));
        heldWhileOpen = pWindow->GetHeldMessageCount();
        Click(pBoxWidget, QStringLiteral("Yes"));
    });
    {
        ReplyOf<OxConfigCmd> push(OxCommand::ExecSuccess);
        push.SetRebuildPolicy(OxCommand::ManualRebuild);
        push.SetObject(pSystem->Clone(), true);
        pServer->Send(push);
    }
    QVERIFY(driver.WaitForSeen(1));
    QCOMPARE(heldWhileOpen, 1);
    QVERIFY(pServer->WaitForCount(OxRebuildDriveCmdType, 1));
    QCOMPARE(static_cast<OxRebuildDriveCmd*>(pServer->LastOf(OxRebuildDriveCmdType))->GetDriveID(),
             1);
    QTRY_COMPARE_WITH_TIMEOUT(TabLabels(*pWindow), QStringList{"S/N #BOX-B"}, GiveUpMs(5000));
}

void TestManagerStatus::configWindowFollowsTheBox()
{
    guiStatusConfig* pPage = pWindow->FindStatusPage(QStringLiteral("BOX-A"));
    QVERIFY(pPage);
    QVERIFY(!pPage->IsModified());
    pPage->OpenConfigWindow();
    QVERIFY(pPage->GetConfigWindow());
    QVERIFY(pPage->GetConfigWindow()->isVisible());
    guiBoxConfigWindow* pConfigWindow = pPage->GetConfigWindow();
    pPage->OpenConfigWindow();
    QCOMPARE(pPage->GetConfigWindow(), pConfigWindow);
    pPage->ReinstateCommittedConfig();

    // A page whose box is not installed under its id opens none.
    auto pSystem = OneBox(QStringLiteral("BOX-Z"));
    BoxOf(pSystem)->SetID(7);
    guiStatusConfig stray(nullptr, BoxOf(pSystem), pWindow.get());
    stray.OpenConfigWindow();
    QVERIFY(!stray.GetConfigWindow());

    // The page's end hides its window.
    SendConfig(*pServer, {QStringLiteral("BOX-B")});
    QTRY_COMPARE_WITH_TIMEOUT(TabLabels(*pWindow), QStringList{"S/N #BOX-B"}, GiveUpMs(5000));
}

void TestManagerStatus::pictureOfTheStatusTab()
{
    // Box A rebuilds drive 1 of its SAFE volume onto itself; box B has lost
    // drive 3, which held half of a mirror.
    std::unique_ptr<OxSystem> pSystem(MakeSystem({QStringLiteral("BOX-A"), QStringLiteral("BOX-B")}));
    OxBox* pRebuilding = BoxOf(pSystem, 0);
    QVERIFY(AddSafeVolume(pRebuilding, 200, 4, 0));
    QVERIFY(PolicyBoxFixture::AddBigVolume(pRebuilding, 1, 2, 300));
    PartitionOf(pRebuilding, 0, 1)->SetStatus(1);
    PartitionOf(pRebuilding, 0, 1)->SetRebuildProgress(63.4);
    pRebuilding->SetTemperature(41);
    OxBox* pPulled = BoxOf(pSystem, 1);
    OxPolicy::DriveSizes sizes{};
    sizes[2] = sizes[3] = PolicyBoxFixture::Units(400);
    QString message;
    OxPolicy policy;
    QVERIFY(policy.CreateVolume(*pPulled, message, OxPolicy::VolumeSafe, sizes, 4, 0));
    pPulled->GetDrive(3)->SetPluggedIn(false);
    PartitionOf(pPulled, 0, 3)->SetStatus(2);
    pPulled->SetSystemFanSpeedOK(false);
    pPulled->SetStatusChanged();
    pRebuilding->SetStatusChanged();

    ModalBoxDriver driver;
    QVERIFY(SetPolicy(*pServer, *pWindow, OxCommand::ManualRebuild));
    driver.ThenClick(QStringLiteral("No"));
    {
        ReplyOf<OxConfigCmd> push(OxCommand::ExecSuccess);
        push.SetRebuildPolicy(OxCommand::ManualRebuild);
        push.SetObject(pSystem->Clone(), true);
        pServer->Send(push);
    }
    QTRY_COMPARE_WITH_TIMEOUT(TabLabels(*pWindow), (QStringList{"S/N #BOX-A", "S/N #BOX-B"}), GiveUpMs(5000));
    QVERIFY(driver.WaitForSeen(1));
    QCOMPARE(driver.Seen().first(),
             QStringLiteral("Logical volume #0 of Box #BOX-B needs to be rebuilt.  Rebuild now?"));
    TakeMessageBoxes(QStringLiteral("info box"));

    guiStatusConfig* pPageA = pWindow->FindStatusPage(QStringLiteral("BOX-A"));
    guiStatusConfig* pPageB = pWindow->FindStatusPage(QStringLiteral("BOX-B"));
    QCOMPARE(SlotText(*pPageA, 1), QStringLiteral("Rebuilding --63%"));
    QCOMPARE(SlotText(*pPageB, 3), QStringLiteral("Unplugged"));
    QCOMPARE(SlotColor(*pPageB, 3), Red);
    QCOMPARE(Text(pPageB->GetStatusTable(), 0, 1), QStringLiteral("System"));

    // A little taller than the window starts, so that both volumes show.
    pWindow->resize(850, 470);
    pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
    const QString dir = ArtefactDir();
    for (guiStatusConfig* pPage : {pPageA, pPageB}) {
        pWindow->GetTabWidget()->setCurrentWidget(pPage);
        QTest::qWait(50);
        const QString file = dir + QStringLiteral("/status-tab-") + pPage->GetSerialNumber()
                             + QStringLiteral(".png");
        QVERIFY(pWindow->grab().save(file));
        qInfo("picture of the status tab: %s", qPrintable(file));
    }
}

QTEST_MAIN(TestManagerStatus)
#include "tst_manager_status.moc"
