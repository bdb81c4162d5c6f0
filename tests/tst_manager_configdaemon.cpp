// The box configuration window against the real quenvar-daemon on simulated
// boxes: a layout committed through the window reaches the chip, and the
// editor's refusals hold on the boxes the daemon really reports.

#include <QtTest>

#include <QPointer>

#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <memory>

#include "BoxFixture.h"
#include "DaemonFixture.h"
#include "GiveUp.h"
#include "ManagerFixture.h"
#include "ModalBoxDriver.h"
#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxPhysDrive.h"
#include "OxPolicy.h"
#include "OxSystem.h"
#include "ProductIdentity.h"
#include "guiBoxConfigWindow.h"
#include "guiConfig.h"
#include "guiStatusConfig.h"

using namespace ManagerFixture;

namespace {

const QString kSerial = QStringLiteral("SAFEBOX");
// The daemon's own default password.
const QString kPassword = QStringLiteral("admin");

// A daemon on one simulated box with these drive slots ("100G,-,..."),
// installs that do not wait for the chip to restart, and a main window
// connected to it that has read its boxes.
struct Session
{
    bool Start(const QString& rDrives)
    {
        if (!Daemon.Boxes().Create(0, {QStringLiteral("--serial"), kSerial, QStringLiteral("--drives"), rDrives}))
            return false;
        Daemon.Environment().insert(QStringLiteral("QUENVAR_CHIP_RESTART_MS"), QStringLiteral("0"));
        if (!Daemon.Start())
            return false;
        pWindow = std::make_unique<TestSystemDisplay>(QStringLiteral("127.0.0.1"), Daemon.Port());
        return QTest::qWaitFor([&]() {
            return pWindow->GetInstalledConfig() && !pWindow->IsWaitCursorShown()
                   && pWindow->FindStatusPage(kSerial);
        }, GiveUpMs(5000));
    }

    // The configuration window of the box, opened as a user does: the
    // Configure action, its password question answered.
    guiBoxConfigWindow* Open()
    {
        if (!pWindow->FindStatusPage(kSerial))
            return nullptr;
        if (!pWindow->IsPasswordAccepted())
            Driver.ThenType(kPassword);
        pWindow->ConfigureBox();
        guiBoxConfigWindow* pConfigWindow = nullptr;
        const bool bOpened = QTest::qWaitFor([&]() {
            guiStatusConfig* pPage = pWindow->FindStatusPage(kSerial);
            pConfigWindow = pPage ? pPage->GetConfigWindow() : nullptr;
            return pConfigWindow != nullptr;
        }, GiveUpMs(5000));
        return bOpened ? pConfigWindow : nullptr;
    }

    DaemonFixture Daemon;
    ModalBoxDriver Driver;
    std::unique_ptr<TestSystemDisplay> pWindow;
};

QRadioButton* PolicyButton(guiBoxConfigWindow* pWindow, const char* pName)
{
    return pWindow->findChild<QRadioButton*>(QString::fromLatin1(pName));
}

QStringList Rows(guiConfig* pEditor)
{
    QStringList rows;
    QTreeWidget* pList = pEditor->GetVolumeList();
    for (int i = 0; i < pList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* pRow = pList->topLevelItem(i);
        rows.append(pRow->text(0) + QLatin1Char('/') + pRow->text(1) + QLatin1Char('/') + pRow->text(2));
    }
    return rows;
}

} // namespace

class TestManagerConfigDaemon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commitSafeWithHotSpare();
    void refusalsOnTheDaemonsBox();
};

void TestManagerConfigDaemon::initTestCase()
{
    ApplyOemIdentity();
    guiSystemDisplay::ResetFirstRefusal();
}

void TestManagerConfigDaemon::commitSafeWithHotSpare()
{
    Session session;
    QVERIFY(session.Start(QStringLiteral("100G,100G,100G,-,-")));
    DaemonFixture& daemon = session.Daemon;
    ModalBoxDriver& driver = session.Driver;
    TestSystemDisplay& window = *session.pWindow;
    guiBoxConfigWindow* pConfigWindow = session.Open();
    QVERIFY(pConfigWindow);
    QVERIFY(window.IsPasswordAccepted());
    guiConfig* pEditor = pConfigWindow->GetConfig();
    QCOMPARE(pEditor->GetBox()->GetNumVolumes(), quint32(0));

    // Basic SAFE on three drives: a mirror of the first two, the third its
    // hot spare. Every volume is new, so the commit asks nothing.
    PolicyButton(pConfigWindow, "Adv Safe")->click();
    QCOMPARE(Rows(pEditor), QStringList{QStringLiteral("Volume 0/SAFE/100")});
    OxBox* pWorking = pEditor->GetBox();
    QVERIFY(pWorking->GetDrive(2)->GetHotSparePartition(false));
    const int rowsBefore = daemon.EventMessages().size();
    const int seen = driver.Seen().size();
    QPointer<guiStatusConfig> pOldPage = window.FindStatusPage(kSerial);
    QVERIFY(pOldPage);
    pEditor->GetApplyButton()->click();
    QVERIFY(pEditor->GetIsTransitionalState());

    // The daemon installs it and answers with nothing attached: the pages go
    // until the boxes are read again. The monitor reads the box every few
    // hundred milliseconds and may push a new page at once, so the old page
    // going is what shows it, not a moment with no tabs.
    QTRY_VERIFY_WITH_TIMEOUT(!pOldPage, GiveUpMs(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!window.IsWaitCursorShown(), GiveUpMs(5000));
    QCOMPARE(driver.Seen().size(), seen);
    const QStringList rows = daemon.EventMessages().mid(rowsBefore);
    QVERIFY2(rows.contains(QStringLiteral("New map table installed.\n")), qPrintable(rows.join(QLatin1Char('|'))));

    // The chip holds it: one mirror over drives 0 and 1, in the EEPROM as
    // well as live, drive 2 the hot spare of volume 0.
    QString shown;
    QCOMPARE(daemon.Boxes().Tool({QStringLiteral("show"), daemon.Boxes().Path(0)}, &shown), 0);
    QVERIFY2(shown.contains(QLatin1String("Hot spares: drive 2 for volume 0;")), qPrintable(shown));
    QVERIFY2(!shown.contains(QLatin1String("Stored map table differs")), qPrintable(shown));
    const QString liveMap = shown.section(QStringLiteral("Live map table:"), 1).section(QStringLiteral("Hot spares"), 0, 0);
    QVERIFY2(liveMap.contains(QLatin1String("volume 0")), qPrintable(shown));
    QVERIFY2(!liveMap.contains(QLatin1String("volume 1")), qPrintable(shown));
    QVERIFY2(liveMap.contains(QLatin1String(" 0@")) && liveMap.contains(QLatin1String(" 1@")), qPrintable(shown));
    QVERIFY2(!liveMap.contains(QLatin1String(" 2@")), qPrintable(shown));

    // The daemon's monitor finds the box again and pushes the new snapshot;
    // without waiting for it the user scans the devices (a plain refresh
    // gives the snapshot the daemon kept, which still has the old layout).
    // The status page then shows the installed layout.
    window.ScanDevices();
    QTRY_VERIFY_WITH_TIMEOUT(window.FindStatusPage(kSerial), GiveUpMs(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!window.IsWaitCursorShown(), GiveUpMs(5000));
    OxBox* pShown = window.FindStatusPage(kSerial)->GetBox();
    QCOMPARE(pShown->GetNumVolumes(), quint32(1));
    OxLogicalVolume* pVolume = pShown->GetVolumeAt(0);
    QCOMPARE(OxPolicy::GetVolumeType(pVolume), quint32(OxPolicy::VolumeSafe));
    QVERIFY(pVolume->GetHotSpareDrive());
    QCOMPARE(pVolume->GetHotSpareDrive()->GetID(), 2);
    QVERIFY(!pShown->IsModified());

    // The window opened again edits the installed layout, unmodified.
    pConfigWindow = session.Open();
    QVERIFY(pConfigWindow);
    pEditor = pConfigWindow->GetConfig();
    QCOMPARE(Rows(pEditor), QStringList{QStringLiteral("Volume 0/SAFE/100")});
    QVERIFY(!pEditor->IsModified());
    QVERIFY(pEditor->GetBox()->GetDrive(2)->GetHotSparePartition(false));
    pConfigWindow->hide();
    QCOMPARE(daemon.Stop(), 0);
}

void TestManagerConfigDaemon::refusalsOnTheDaemonsBox()
{
    Session session;
    QVERIFY(session.Start(QStringLiteral("100G,-,-,-,-")));
    DaemonFixture& daemon = session.Daemon;
    ModalBoxDriver& driver = session.Driver;
    TestSystemDisplay& window = *session.pWindow;
    guiBoxConfigWindow* pConfigWindow = session.Open();
    QVERIFY(pConfigWindow);
    guiConfig* pEditor = pConfigWindow->GetConfig();

    // One plugged drive cannot hold a mirror.
    driver.ThenClick(QStringLiteral("OK"));
    PolicyButton(pConfigWindow, "Adv Safe")->click();
    QCOMPARE(driver.Seen().last(), QStringLiteral("Unable to create a SAFE configuration because \nthere are not "
                                                  "enough drives (2 or more required)"));
    QCOMPARE(pEditor->GetBox()->GetNumVolumes(), quint32(0));

    // Nothing to commit: Apply refuses and sends nothing.
    const int rowsBefore = daemon.EventMessages().size();
    driver.ThenClick(QStringLiteral("OK"));
    pEditor->CommitConfig();
    QCOMPARE(driver.Seen().last(), QStringLiteral("Valid configurations require at least one mountable volume per box"));
    QVERIFY(!pEditor->GetIsTransitionalState());
    QVERIFY(AnsweredSoFar(window));
    QCOMPARE(daemon.EventMessages().size(), rowsBefore);
    QCOMPARE(window.GetTabWidget()->count(), 1);
    pConfigWindow->hide();
    QCOMPARE(daemon.Stop(), 0);
}

QTEST_MAIN(TestManagerConfigDaemon)
#include "tst_manager_configdaemon.moc"
