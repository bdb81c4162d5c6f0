// The status tab with the real quenvar-daemon on simulated boxes: one box
// rebuilding a drive of its SAFE volume, one that lost a drive of its SAFE
// volume. The boxes are put in those states before the daemon starts, so
// the daemon's first reading shows them; the picture of both pages is
// saved beside the other test pictures.

#include <QtTest>

#include <QDir>

#include <memory>

#include "GiveUp.h"
#include "BoxFixture.h"
#include "DaemonFixture.h"
#include "HardwareInterface.h"
#include "ManagerFixture.h"
#include "ModalBoxDriver.h"
#include "OxBox.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "ProductIdentity.h"
#include "guiColoredTableItem.h"
#include "guiStatusConfig.h"

namespace {

const QString Rebuilding = QStringLiteral("REBUILDS");
const QString Pulled = QStringLiteral("PULLED01");

QString Cell(guiStatusConfig& rPage, int row, int column)
{
    QTableWidgetItem* pItem = rPage.GetStatusTable()->item(row, column);
    return pItem ? pItem->text() : QStringLiteral("<no item>");
}

QColor CellColor(guiStatusConfig& rPage, int row, int column)
{
    auto* pItem = static_cast<guiColoredTableItem*>(rPage.GetStatusTable()->item(row, column));
    return pItem ? pItem->GetColor() : QColor();
}

// Gives box n a SAFE volume over its two drives through the hardware layer,
// as an earlier daemon would have; the box as read back, null on a failure.
std::unique_ptr<OxBox> MakeSafe(HardwareInterface& rHw, int n)
{
    if (!rHw.Open(n, false))
        return nullptr;
    std::unique_ptr<OxBox> pBox(rHw.GetBoxInfo());
    OxPolicy policy;
    QString message;
    if (!pBox || !policy.CreateConfiguration(pBox.get(), OxPolicy::VolumeSafe, message)
        || !rHw.WriteConfiguration(pBox.get(), true))
        return nullptr;
    return std::unique_ptr<OxBox>(rHw.GetBoxInfo());
}

} // namespace

class TestManagerStatusDaemon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rebuildingAndPulledBoxes();
};

void TestManagerStatusDaemon::initTestCase()
{
    ApplyOemIdentity();
    guiSystemDisplay::ResetFirstRefusal();
}

void TestManagerStatusDaemon::rebuildingAndPulledBoxes()
{
    DaemonFixture daemon;
    BoxFixture& boxes = daemon.Boxes();
    const QStringList drives{QStringLiteral("--drives"), QStringLiteral("10G,10G,-,-,-")};
    QVERIFY(boxes.Create(0, QStringList{QStringLiteral("--serial"), Rebuilding} + drives));
    QVERIFY(boxes.Create(1, QStringList{QStringLiteral("--serial"), Pulled} + drives));
    {
        // Box 0 copies drive 0's half of the mirror onto drive 1, 63.4 %
        // done; the copy moves only when told to.
        HardwareInterface hw;
        std::unique_ptr<OxBox> pBox = MakeSafe(hw, 0);
        QVERIFY(pBox);
        OxPhysPartition* pSource = pBox->GetDrive(0)->GetPartitionAt(0);
        OxPhysPartition* pTarget = pBox->GetDrive(1)->GetPartitionAt(0);
        pTarget->SetStatus(1);
        QVERIFY(hw.WriteMapTable(pBox.get()));
        QVERIFY(hw.CopyPartition(pSource, pTarget, false));
        const quint64 size = pSource->GetSize();
        QCOMPARE(boxes.Tool({QStringLiteral("copy"), boxes.Path(0), QStringLiteral("remaining"),
                             QString::number(size - size * 634 / 1000)}),
                 0);

        // Box 1 loses drive 1, half of its mirror.
        HardwareInterface other;
        QVERIFY(MakeSafe(other, 1));
    }
    QCOMPARE(boxes.Tool({QStringLiteral("unplug"), boxes.Path(1), QStringLiteral("1")}), 0);
    QVERIFY(daemon.Start());

    // The daemon's policy rebuilds what needs it without asking; whatever
    // notice the manager gives is answered.
    ModalBoxDriver driver;
    TestSystemDisplay window(QStringLiteral("127.0.0.1"), daemon.Port());
    QTRY_VERIFY_WITH_TIMEOUT(window.GetTabWidget()->count() == 2 && !window.IsWaitCursorShown(), GiveUpMs(30000));
    guiStatusConfig* pRebuilding = window.FindStatusPage(Rebuilding);
    guiStatusConfig* pPulled = window.FindStatusPage(Pulled);
    QVERIFY(pRebuilding && pPulled);

    QCOMPARE(Cell(*pRebuilding, 0, 2), QStringLiteral("Normal"));
    QCOMPARE(CellColor(*pRebuilding, 0, 2), QColor(0, 255, 0));
    QCOMPARE(Cell(*pRebuilding, 0, 3), QStringLiteral("Rebuilding --63%"));
    QCOMPARE(CellColor(*pRebuilding, 0, 3), QColor(242, 175, 0));
    // An empty slot is a drive that is not plugged in.
    QCOMPARE(Cell(*pRebuilding, 0, 4), QStringLiteral("Unplugged"));
    QCOMPARE(CellColor(*pRebuilding, 0, 4), QColor(208, 208, 208));
    QCOMPARE(pRebuilding->GetVolumesTable()->item(2, 0)->text(), QStringLiteral("SAFE"));

    QCOMPARE(Cell(*pPulled, 0, 2), QStringLiteral("Normal"));
    QCOMPARE(Cell(*pPulled, 0, 3), QStringLiteral("Unplugged"));
    // The daemon's first reading has not marked the lost drive's half of
    // the mirror broken, so the slot is a plain empty one; the drive the
    // slot expects is still named.
    QCOMPARE(CellColor(*pPulled, 0, 3), QColor(208, 208, 208));
    QCOMPARE(Cell(*pPulled, 1, 3), QString());
    QCOMPARE(Cell(*pPulled, 2, 3), QStringLiteral("QDPULLED01-1"));
    QCOMPARE(pPulled->GetVolumesTable()->item(2, 0)->text(), QStringLiteral("SAFE"));

    window.resize(850, 470);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString folder = QStringLiteral(QUENVAR_BINARY_DIR "/test-artefacts");
    QVERIFY(QDir().mkpath(folder));
    for (guiStatusConfig* pPage : {pRebuilding, pPulled}) {
        window.GetTabWidget()->setCurrentWidget(pPage);
        QTest::qWait(50);
        const QString file = folder + QStringLiteral("/status-tab-daemon-") + pPage->GetSerialNumber()
                             + QStringLiteral(".png");
        QVERIFY(window.grab().save(file));
        qInfo("picture of the status tab: %s", qPrintable(file));
    }
    QCOMPARE(daemon.Stop(), 0);
}

QTEST_MAIN(TestManagerStatusDaemon)
#include "tst_manager_status_daemon.moc"
