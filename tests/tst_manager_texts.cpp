// Every text whole at the sizes the windows start with: the status tab of a
// box with five drives and one at 100 % rebuild in the 850 x 400 main
// window, the connect-retry box, and the e-mail setup window with its twelve
// rules. Each is drawn off screen, saved as a picture under the build
// folder, and each cell, header and label is checked against the room it
// gets.

#include <QtTest>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>

#include <memory>

#include "GiveUp.h"
#include "ManagerFixture.h"
#include "NonModalInfoBox.h"
#include "OxEmailNotifyCmd.h"
#include "OxLogicalVolume.h"
#include "OxNotifyEvent.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "PolicyBoxFixture.h"
#include "ProductIdentity.h"
#include "guiEmailSetup.h"
#include "guiStatusConfig.h"

using namespace ManagerFixture;

namespace {

// The texts of a table that do not fit the room they get, each as
// "row,column: text" (header sections as "header: text").
QStringList CutTexts(QTableWidget* pTable)
{
    QStringList cut;
    const int margin = pTable->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, pTable) + 1;
    const QFontMetrics metrics(pTable->font());
    for (int row = 0; row < pTable->rowCount(); ++row) {
        for (int column = 0; column < pTable->columnCount(); ++column) {
            const QTableWidgetItem* pItem = pTable->item(row, column);
            // Cells with no item or no text have nothing that could be cut, so they are skipped.
            if (!pItem || pItem->text().isEmpty())
                continue;
            // The room is the cell's width less the text margin on both sides; a 100 px cell with
            // a margin of 3 leaves 94 px for the text.
            const int room = pTable->visualItemRect(pItem).width() - 2 * margin;
            // The part of the cell inside the viewport. A cell that runs past the viewport's edge
            // counts as cut even when its text fits the cell.
            const QRect visible = pTable->viewport()->rect().intersected(pTable->visualItemRect(pItem));
            // The text is measured in the table's font, not in any font set on the item.
            if (metrics.horizontalAdvance(pItem->text()) > room
                || visible.width() < pTable->visualItemRect(pItem).width())
                cut.append(QStringLiteral("%1,%2: %3").arg(row).arg(column).arg(pItem->text()));
        }
    }
    // Both headers are walked, with the same tests for each.
    for (QHeaderView* pHeader : {pTable->horizontalHeader(), pTable->verticalHeader()}) {
        const QFontMetrics headerMetrics(pHeader->font());
        const bool bHorizontal = pHeader->orientation() == Qt::Horizontal;
        // The horizontal header has one section per column and the vertical one has one per row.
        const int count = bHorizontal ? pTable->columnCount() : pTable->rowCount();
        for (int section = 0; section < count; ++section) {
            const QTableWidgetItem* pItem = bHorizontal ? pTable->horizontalHeaderItem(section)
                                                        : pTable->verticalHeaderItem(section);
            if (!pItem || pItem->text().isEmpty())
                continue;
            // A header draws its text with a margin on each side.
            const int headerMargin = pHeader->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, pHeader);
            // A row header section is as wide as the whole vertical header, so that width is its
            // room.
            const int room = bHorizontal ? pHeader->sectionSize(section) : pHeader->width();
            // This is the right edge of a column section as seen in the header's viewport. For row
            // sections it is 0, so only column headers can be cut off at the viewport's edge.
            const int visibleEnd = bHorizontal ? pHeader->sectionViewportPosition(section)
                                                     + pHeader->sectionSize(section)
                                               : 0;
            // A 80 px text with a header margin of 4 needs 88 px, so it is cut in an 85 px
            // section.
            if (headerMetrics.horizontalAdvance(pItem->text()) + 2 * headerMargin > room
                || visibleEnd > pHeader->viewport()->width())
                cut.append(QStringLiteral("header: ") + pItem->text());
        }
    }
    // An empty list means every cell and header fits.
    return cut;
}

// The labels under pWidget whose text does not fit them.
QStringList CutLabels(QWidget* pWidget)
{
    QStringList cut;
    // findChildren finds labels at any depth under pWidget, not only its direct children.
    for (QLabel* pLabel : pWidget->findChildren<QLabel*>()) {
        // A label of blanks is a spacer: it shows nothing to cut.
        if (pLabel->text().trimmed().isEmpty() || !pLabel->isVisibleTo(pWidget))
            continue;
        // contentsRect leaves out the label's frame and margins, so this is the room the text is
        // drawn in.
        const QRect room = pLabel->contentsRect();
        const QFontMetrics metrics(pLabel->font());
        // The very tall rectangle lets wrapped text take as many lines as it needs, so the height
        // returned is the height the text needs. Without word wrap, the text breaks only at its
        // own line breaks.
        const QRect needed = metrics.boundingRect(
            QRect(0, 0, room.width(), 100000),
            int(pLabel->alignment()) | (pLabel->wordWrap() ? Qt::TextWordWrap : 0), pLabel->text());
        // The label's rectangle in pWidget's coordinates. A label that sticks out of the window
        // counts as cut even when its text fits the label.
        const QRect inWindow(pLabel->mapTo(pWidget, QPoint(0, 0)), pLabel->size());
        if (needed.width() > room.width() || needed.height() > room.height()
            || !pWidget->rect().contains(inWindow))
            cut.append(pLabel->text());
    }
    return cut;
}

// Saves what pWidget draws to a file under the artefact folder and gives back the path. It gives
// back an empty string when the save fails, so callers check isEmpty.
QString Picture(QWidget* pWidget, const QString& rName)
{
    const QString file = ArtefactPath(rName);
    if (!pWidget->grab().save(file))
        return QString();
    // The path is printed so the picture can be found after the run.
    qInfo("picture: %s", qPrintable(file));
    return file;
}

} // namespace

class TestManagerTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void statusTabWithARebuild();
    void retryBox_data();
    void retryBox();
    void emailSetupWindow();
};

// Runs once, before the first test.
void TestManagerTexts::initTestCase()
{
    ApplyOemIdentity();
}

// Runs before each test, so no test starts with the first-refusal state that another test left
// behind.
void TestManagerTexts::init()
{
    guiSystemDisplay::ResetFirstRefusal();
}

// Runs after each test, even one that failed.
void TestManagerTexts::cleanup()
{
    TakeMessageBoxes(QStringLiteral("info box"));
    TakeMessageBoxes(QStringLiteral("warning box"));
}

void TestManagerTexts::statusTabWithARebuild()
{
    ScriptedServer server;
    QVERIFY(server.Listen());
    // One box, so the window has a single status page.
    auto pWindow = Connect(server, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);

    // A SAFE volume over drives 0 and 1 with its hot spare on drive 4, a BIG
    // volume on drive 2, and drive 1 rebuilding, nearly done.
    std::unique_ptr<OxSystem> pSystem(MakeSystem({QStringLiteral("BOX-A")}));
    OxBox* pBox = pSystem->GetBoxAt(0);
    // The braces set every drive size to zero. Only drives 0 and 1 are given room for the SAFE
    // volume.
    OxPolicy::DriveSizes sizes{};
    sizes[0] = sizes[1] = PolicyBoxFixture::Units(400);
    QString message;
    OxPolicy policy;
    QVERIFY(policy.CreateVolume(*pBox, message, OxPolicy::VolumeSafe, sizes, 4, 0));
    QVERIFY(PolicyBoxFixture::AddBigVolume(pBox, 1, 2, 300));
    // Only the partitions of drive 1 that belong to a volume get the status and the progress; its
    // free partitions are left as they are.
    for (quint32 i = 0; i < pBox->GetDrive(1)->GetNumPartitions(); ++i) {
        OxPhysPartition* pPartition = pBox->GetDrive(1)->GetPartitionAt(i);
        if (pPartition->GetLogicalVolume()) {
            pPartition->SetStatus(1);
            // 99.6 is shown as "100%" (see the wait below), so the page rounds the progress rather
            // than cutting off the fraction.
            pPartition->SetRebuildProgress(99.6);
        }
    }
    pBox->SetConfigChanged();
    {
        ReplyOf<OxConfigCmd> push(OxCommand::ExecSuccess);
        // release() gives up the unique_ptr's hold, so pSystem does not delete the system when it
        // goes out of scope; the push is given it instead.
        push.SetObject(pSystem.release(), true);
        server.Send(push);
    }
    guiStatusConfig* pPage = pWindow->FindStatusPage(QStringLiteral("BOX-A"));
    QVERIFY(pPage);
    // The push arrives through the socket, so the test waits for the cell instead of reading it at
    // once.
    QTRY_COMPARE_WITH_TIMEOUT(pPage->GetStatusTable()->item(0, 3)->text(), QStringLiteral("Rebuilding --100%"),
                              GiveUpMs(5000));

    pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
    // Lets the window finish drawing before the picture is taken.
    QTest::qWait(50);
    QVERIFY(!Picture(pWindow.get(), QStringLiteral("texts-status-tab-rebuild.png")).isEmpty());
    // The size the window starts with, where everything fits it.
    QCOMPARE(pWindow->height(), 400);
    QVERIFY2(pWindow->width() >= 850, qPrintable(QString::number(pWindow->width())));
    // On a failure, the message lists every cut text, separated by " | ".
    QVERIFY2(CutTexts(pPage->GetStatusTable()).isEmpty(), qPrintable(CutTexts(pPage->GetStatusTable()).join(QLatin1String(" | "))));
    QVERIFY2(CutTexts(pPage->GetVolumesTable()).isEmpty(), qPrintable(CutTexts(pPage->GetVolumesTable()).join(QLatin1String(" | "))));
}

void TestManagerTexts::retryBox_data()
{
    QTest::addColumn<QString>("host");
    // A short host and a long one, so the box must grow to fit the longer text.
    QTest::newRow("address") << QStringLiteral("127.0.0.1");
    QTest::newRow("long name") << QStringLiteral("storage-daemon.lab-building-7.example.org");
}

void TestManagerTexts::retryBox()
{
    QFETCH(QString, host);
    TestSystemDisplay window(host, 5229);
    window.StartTryConnect();
    NonModalInfoBox* pBox = window.GetTryConnectBox();
    QVERIFY(pBox);
    QVERIFY(QTest::qWaitForWindowExposed(pBox));
    QCOMPARE(pBox->GetText(), QStringLiteral("Trying to connect to '%1' on port #5229...").arg(host));
    // The data tag names the picture, with spaces turned to dashes: "long name" gives
    // texts-retry-box-long-name.png.
    QVERIFY(!Picture(pBox, QStringLiteral("texts-retry-box-%1.png").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))).isEmpty());
    // The size the box is given, grown only as far as its text needs.
    QVERIFY(pBox->width() >= 350);
    QVERIFY(pBox->height() >= 100);
    QCOMPARE(CutLabels(pBox), QStringList());
    // Each button must lie wholly inside the box.
    for (QPushButton* pButton : pBox->findChildren<QPushButton*>())
        QVERIFY(pBox->rect().contains(QRect(pButton->mapTo(pBox, QPoint(0, 0)), pButton->size())));
    // Stops the retries before the window is destroyed at the end of the test.
    window.CancelTryConnect();
}

void TestManagerTexts::emailSetupWindow()
{
    ScriptedServer server;
    QVERIFY(server.Listen());
    // Any password is accepted, so whatever the driver types gets through.
    server.SetResponder(AcceptAnyPassword);
    auto pWindow = Connect(server, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    {
        // The driver lives only in this block. It types "secret" into the box that asks for a
        // password, and stops answering once the setup window is there.
        ModalBoxDriver driver;
        driver.ThenType(QStringLiteral("secret"));
        pWindow->SetupEmailPolicy();
        QTRY_VERIFY_WITH_TIMEOUT(pWindow->GetEmailSetupWindow(), GiveUpMs(5000));
    }
    // The twelve default rules, as the daemon sends them.
    ReplyOf<OxEmailNotifyCmd> settings;
    settings.SetSMTPServer(QStringLiteral("mail.example.org"));
    settings.SetFromAddress(QStringLiteral("storage@example.org"));
    settings.SetToAddress(QStringLiteral("admin@example.org"));
    settings.AddDefaultEvents();
    // 12u is unsigned to match the type GetEventCount returns.
    QCOMPARE(settings.GetEventCount(), 12u);
    server.Send(settings);
    guiEmailSetup* pSetup = pWindow->GetEmailSetupWindow();
    // The table is found by its object name.
    auto* pTable = pSetup->findChild<QTableWidget*>(QStringLiteral("events table"));
    QVERIFY(pTable);
    QTRY_COMPARE_WITH_TIMEOUT(pTable->rowCount(), 12, GiveUpMs(5000));

    QVERIFY(QTest::qWaitForWindowExposed(pSetup));
    QTest::qWait(50);
    QVERIFY(!Picture(pSetup, QStringLiteral("texts-email-setup.png")).isEmpty());
    QVERIFY(pSetup->width() >= 700);
    QCOMPARE(pSetup->height(), 700);
    QVERIFY2(CutTexts(pTable).isEmpty(), qPrintable(CutTexts(pTable).join(QLatin1String(" | "))));
    QVERIFY2(CutLabels(pSetup).isEmpty(), qPrintable(CutLabels(pSetup).join(QLatin1String(" | "))));
    // No horizontal scroll bar, so no column is hidden beyond the right edge.
    QVERIFY(!pTable->horizontalScrollBar()->isVisible());
    // Every Message button is in sight.
    for (int row = 0; row < pTable->rowCount(); ++row) {
        // Column 1 of each row holds the Message button as a cell widget.
        QWidget* pButton = pTable->cellWidget(row, 1);
        QVERIFY(pButton);
        const QRect inViewport(pButton->mapTo(pTable->viewport(), QPoint(0, 0)), pButton->size());
        QVERIFY2(pTable->viewport()->rect().left() <= inViewport.left()
                     && inViewport.right() <= pTable->viewport()->rect().right(),
                 qPrintable(QStringLiteral("row %1").arg(row)));
        // A button narrower than its size hint would squeeze its text.
        QVERIFY(pButton->width() >= pButton->sizeHint().width());
    }
}

// Makes the application and runs every private slot in turn. The moc include below is needed
// because the class with Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestManagerTexts)
#include "tst_manager_texts.moc"
