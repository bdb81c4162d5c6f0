// The volume editor in its box configuration window, opened from the box's
// status page of a main window that talks to a scripted daemon: basic and
// advanced layouts, commits, restores, and new states of the box.

#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolBar>
#include <QTreeWidget>

#include <memory>

#include "ConfigFixture.h"
#include "GiveUp.h"
#include "ManagerFixture.h"
#include "ModalBoxDriver.h"
#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxPhysDrive.h"
#include "OxPolicy.h"
#include "OxSystem.h"
#include "PolicyBoxFixture.h"
#include "ProductIdentity.h"
#include "guiBoxConfigWindow.h"
#include "guiConfig.h"
#include "guiDriveDisplay.h"
#include "guiPolicyConfirm.h"
#include "guiStatusConfig.h"

using PolicyBoxFixture::Units;

using namespace ConfigFixture;

// Each slot plays one scenario on a fresh Session; rows read as volume name, kind and size in GB,
// with 500 units shown as 250 GB.
class TestManagerConfigEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void basicSafeWithOnePluggedDrive();
    void basicLayoutAsksBeforeDroppingVolumes();
    void advancedSafeNeedsTwoDrives();
    void hotSpareQuestionKeepsTheEdit();
    void cancelledNewVolumeLeavesNothing();
    void applyWithoutVolumeRefuses();
    void deletingDownloadedVolumes();
    void deleteAllVolumes();
    void refusedUpdateKeepsTheVolume();
    void equalSizesFollowTheSlider();
    void volumeActionsFollowTheHighestNumber();
    void commitAndTheDaemonsAnswers();
    void commitAsksOnlyWhenVolumesAreKept();
    void restoreAndCancel();
    void unpluggedAndInsertedDrives();
    void newBoxDuringAnEdit();
    void boxesWithFewerOrOddDrives();
    void modeSwitchResizesTheWindow();
    void withoutAdvancedPermission();
    void screenshotSafeAndFast();
};

// Done once for all tests, before any session starts.
void TestManagerConfigEditor::initTestCase()
{
    ApplyOemIdentity();
    InstallPolicyConfirmHandler();
    guiSystemDisplay::ResetFirstRefusal();
}

// Runs before every test, since withoutAdvancedPermission turns the permission off.
void TestManagerConfigEditor::init()
{
    SetAdvancedConfigAllowed(true);
}

// Five drives of which only drive 0 is plugged in cannot hold a SAFE mirror; the refusal carries
// the product name as caption and leaves the copy empty and unmodified.
void TestManagerConfigEditor::basicSafeWithOnePluggedDrive()
{
    ModalBoxDriver driver;
    Session session;
    QVERIFY(session.Start(DaemonBox({500, 500, 500, 500, 500}, {true, false, false, false, false})));
    driver.ThenClick(QStringLiteral("OK"));
    session.Policy("Adv Safe")->click();
    QCOMPARE(driver.Seen(), QStringList{QStringLiteral(
                                "Unable to create a SAFE configuration because \nthere are not "
                                "enough drives (2 or more required)")});
    QCOMPARE(driver.SeenCaptions(), QStringList{GetProductName()});
    QCOMPARE(session.Working()->GetNumVolumes(), quint32(0));
    QVERIFY(!session.Editor()->IsModified());

    // A box that holds volumes keeps them when the layout is refused.
    auto pBox = DaemonBox({500, 500, 500, 500, 500}, {true, false, false, false, false});
    LayOut(pBox.get(), OxPolicy::VolumeJBOD);
    pBox->SetConfigChanged();
    QVERIFY(session.Send(std::move(pBox)));
    QCOMPARE(session.Rows().size(), 5);
    // Two answers are queued in order: Yes to dropping the volumes, then OK to the refusal; three
    // boxes have been seen by then.
    driver.ThenClick(QStringLiteral("Yes"));
    driver.ThenClick(QStringLiteral("OK"));
    session.Policy("Adv Safe")->click();
    QVERIFY(driver.WaitForSeen(3));
    // The refused layout leaves all five volumes and the copy unmodified.
    QCOMPARE(session.Working()->GetNumVolumes(), quint32(5));
    QCOMPARE(session.Rows().first(), QStringLiteral("Volume 0/JBOD/250"));
    QVERIFY(!session.Editor()->IsModified());
}

void TestManagerConfigEditor::basicLayoutAsksBeforeDroppingVolumes()
{
    ModalBoxDriver driver;
    Session session;
    auto pBox = DaemonBox({500, 500, 500, 500, 500});
    // BIG over five drives of 500 units makes 2500 units, shown as 1250 GB.
    LayOut(pBox.get(), OxPolicy::VolumeBig);
    QVERIFY(session.Start(std::move(pBox)));
    QCOMPARE(session.Rows(), QStringList{QStringLiteral("Volume 0/BIG/1250")});

    // Unmodified volumes: the user is asked; No changes nothing, but the
    // clicked policy stays checked.
    driver.ThenClick(QStringLiteral("No"));
    session.Policy("Adv Fast")->click();
    QCOMPARE(driver.Seen(), QStringList{QStringLiteral(
                                "Specifying a basic configuration will result in all\nprevious "
                                "volumes being deleted.  Thus, some data\n could be lost.  "
                                "Continue?")});
    QCOMPARE(session.Rows(), QStringList{QStringLiteral("Volume 0/BIG/1250")});
    QVERIFY(session.Policy("Adv Fast")->isChecked());

    // Yes drops the volume and SAFE makes two mirrors of 250 GB; the copy is modified, Apply is
    // enabled and the free capacity label reads 0.
    driver.ThenClick(QStringLiteral("Yes"));
    session.Policy("Adv Safe")->click();
    QCOMPARE(driver.Seen().size(), 2);
    QCOMPARE(session.Rows(), (QStringList{QStringLiteral("Volume 0/SAFE/250"),
                                          QStringLiteral("Volume 1/SAFE/250")}));
    QVERIFY(session.Editor()->IsModified());
    QVERIFY(session.Editor()->GetApplyButton()->isEnabled());
    QCOMPARE(session.Editor()->GetCapacityLabel()->text(), QStringLiteral("0"));

    // A modified copy is laid out again without a question.
    session.Policy("Adv SafeFast")->click();
    QCOMPARE(driver.Seen().size(), 2);
    QCOMPARE(session.Rows(), QStringList{QStringLiteral("Volume 0/SAFE and FAST/500")});
    QCOMPARE(session.Working()->GetDrive(4)->GetHotSpareSize(), Units(500));
    QCOMPARE(session.Column(0)->GetVolumeSizeLabel()->text(), QStringLiteral("Vol #0 = 250 GB"));
    QCOMPARE(session.Column(4)->GetVolumeSizeLabel()->text(), QStringLiteral("HS = 250 GB"));
}

void TestManagerConfigEditor::advancedSafeNeedsTwoDrives()
{
    ModalBoxDriver driver;
    Session session;
    QVERIFY(session.Start(DaemonBox({500, 500, 500, 500, 500})));
    // Creating a volume switches to advanced mode and opens the edit on a kindless row.
    session.Window()->CreateVolume();
    QVERIFY(session.Editor()->IsAdvancedMode());
    QVERIFY(session.Editor()->IsEditingVolume());
    QCOMPARE(session.Rows(), QStringList{QStringLiteral("Volume 0/NO Mode/0")});
    // A new volume has no kind yet: no drive can be used before one is
    // chosen.
    QVERIFY(!session.Column(0)->GetUseButton()->isEnabled());
    session.Policy("Adv Safe")->click();
    QVERIFY(session.Column(0)->GetUseButton()->isEnabled());
    // Three drives for a SAFE mirror, one too many.
    for (quint32 slot = 0; slot < 3; ++slot)
        session.Use(slot, true);

    // No to the hot-spare question, then OK to the two-drive refusal; the edit stays open and
    // nothing is added.
    driver.ThenClick(QStringLiteral("No"));
    driver.ThenClick(QStringLiteral("OK"));
    session.Editor()->GetUpdateButton()->click();
    QCOMPARE(driver.Seen(),
             (QStringList{QStringLiteral("The mode 'SAFE' is allowed to have a hot spare "
                                         "specified.  \nWould you like to specify a hot spare?"),
                          QStringLiteral("Please use two drives for this 'SAFE' volume.")}));
    QVERIFY(session.Editor()->IsEditingVolume());
    // The test window is not necessarily shown, so a hidden window is accepted too.
    QVERIFY(session.Editor()->GetUpdateButton()->isVisible() || !session.Window()->isVisible());
    QCOMPARE(session.Working()->GetNumVolumes(), quint32(0));

    // Two drives and the fifth as hot spare make the mirror.
    session.Use(2, false);
    session.Column(4)->GetHotSpareButton()->setChecked(true);
    session.Editor()->GetUpdateButton()->click();
    QCOMPARE(driver.Seen().size(), 2);
    QVERIFY(!session.Editor()->IsEditingVolume());
    QCOMPARE(session.Rows(), QStringList{QStringLiteral("Volume 0/SAFE/250")});
    OxLogicalVolume* pVolume = session.Working()->GetVolume(0);
    QVERIFY(pVolume->GetHotSpareDrive());
    QCOMPARE(pVolume->GetHotSpareDrive()->GetID(), 4);
    QCOMPARE(PolicyBoxFixture::CheckConsistency(session.Working()), QString());
}

void TestManagerConfigEditor::hotSpareQuestionKeepsTheEdit()
{
    ModalBoxDriver driver;
    Session session;
    QVERIFY(session.Start(DaemonBox({500, 500, 500, 500, 500})));
    session.Window()->CreateVolume();
    session.Policy("Adv SafeFast")->click();
    for (quint32 slot = 0; slot < 4; ++slot)
        session.Use(slot, true);
    // Yes to the hot-spare question sends the user back to the edit: nothing is made and all four
    // drives stay used.
    driver.ThenClick(QStringLiteral("Yes"));
    session.Editor()->GetUpdateButton()->click();
    QCOMPARE(driver.Seen().size(), 1);
    QVERIFY(session.Editor()->IsEditingVolume());
    QCOMPARE(session.Working()->GetNumVolumes(), quint32(0));
    for (quint32 slot = 0; slot < 4; ++slot)
        QVERIFY(session.Column(slot)->IsUsed());

    // Kinds without a hot spare ask nothing.
    session.Policy("Adv Fast")->click();
    session.Editor()->GetUpdateButton()->click();
    QCOMPARE(driver.Seen().size(), 1);
    QCOMPARE(session.Rows(), QStringList{QStringLiteral("Volume 0/FAST/1000")});
}

void TestManagerConfigEditor::cancelledNewVolumeLeavesNothing()
{
    ModalBoxDriver driver;
    Session session;
    auto pBox = DaemonBox({500, 500, 500, 500, 500});
    // SAFE layout: two volumes, numbers 0 and 1, so the new one is Volume 2.
    LayOut(pBox.get(), OxPolicy::VolumeSafe);
    QVERIFY(session.Start(std::move(pBox)));
    session.ToAdvanced();

    session.Window()->CreateVolume();
    QCOMPARE(session.Rows().last(), QStringLiteral("Volume 2/NO Mode/0"));
    QCOMPARE(session.Editor()->GetCancelButton()->text(), QStringLiteral("Cancel"));
    // Cancel on a new volume removes its row and leaves the copy unmodified.
    session.Editor()->GetCancelButton()->click();
    QVERIFY(!session.Editor()->IsEditingVolume());
    QCOMPARE(session.Rows(), (QStringList{QStringLiteral("Volume 0/SAFE/250"),
                                          QStringLiteral("Volume 1/SAFE/250")}));
    QCOMPARE(session.Working()->GetNumVolumes(), quint32(2));
    QVERIFY(!session.Editor()->IsModified());
    // Cancelling the edit of an existing volume keeps every number.
    session.Select(0);
    session.Window()->EditVolume();
    QVERIFY(session.Editor()->IsEditingVolume());
    // Cancelling an existing volume's edit keeps both volumes with their numbers and asks nothing.
    session.Editor()->CancelEditVolume();
    QCOMPARE(session.Working()->GetVolume(0)->GetID(), 0);
    QCOMPARE(session.Working()->GetVolume(1)->GetID(), 1);
    QCOMPARE(driver.Seen().size(), 0);

    // A new volume given up by leaving advanced mode is gone as well.
    session.Window()->CreateVolume();
    // Leaving advanced mode gives up the new volume just like Cancel.
    session.Editor()->GetModeButton()->click();
    QVERIFY(!session.Editor()->IsAdvancedMode());
    QCOMPARE(session.Working()->GetNumVolumes(), quint32(2));
    QCOMPARE(session.Rows().size(), 2);
}

void TestManagerConfigEditor::applyWithoutVolumeRefuses()
{
    ModalBoxDriver driver;
    Session session;
    QVERIFY(session.Start(DaemonBox({500, 500, 500, 500, 500})));
    // The count of config commands sent so far; a refused Apply must add none.
    const int sent = session.Server.CountOf(OxConfigCmdType);
    session.Window()->CreateVolume();
    session.Editor()->CancelEditVolume();
    driver.ThenClick(QStringLiteral("OK"));
    session.Editor()->GetApplyButton()->click();
    QCOMPARE(driver.Seen(), QStringList{QStringLiteral(
                                "Valid configurations require at least one mountable volume per "
                                "box")});
    // Waits until everything the display sent has reached the server, so the unchanged count is
    // not a command still on its way.
    QVERIFY(ManagerFixture::SentSoFarArrived(session.Server, *session.pDisplay));
    QCOMPARE(session.Server.CountOf(OxConfigCmdType), sent);
    QVERIFY(!session.Editor()->GetIsTransitionalState());
}

void TestManagerConfigEditor::deletingDownloadedVolumes()
{
    ModalBoxDriver driver;
    Session session;
    auto pBox = DaemonBox({500, 500, 500, 500, 500});
    // Three BIG volumes of 100 units, each on its own drive, installed so they count as
    // downloaded.
    for (int id = 0; id < 3; ++id)
        PolicyBoxFixture::AddBigVolume(pBox.get(), id, id, 100);
    MarkInstalled(pBox.get());
    QVERIFY(session.Start(std::move(pBox)));
    session.ToAdvanced();

    session.Select(0);
    // Only the last downloaded volume may be deleted; the first is refused and all three stay.
    driver.ThenClick(QStringLiteral("OK"));
    session.Window()->DeleteVolume();
    QCOMPARE(driver.Seen(), QStringList{QStringLiteral("When volumes have already been "
                                                       "downloaded,\nonly the last volume can be "
                                                       "deleted.  Abort")});
    QCOMPARE(session.Working()->GetNumVolumes(), quint32(3));

    // The last one may go, after a question.
    session.Select(2);
    driver.ThenClick(QStringLiteral("Yes"));
    session.Window()->DeleteVolume();
    QCOMPARE(driver.Seen().last(),
             QStringLiteral("Would you like to delete Volume #2 in the configuration?\n"));
    QCOMPARE(session.Rows(), (QStringList{QStringLiteral("Volume 0/BIG/50"),
                                          QStringLiteral("Volume 1/BIG/50")}));
    // Deleting Volume 2 frees drive 2 entirely.
    QCOMPARE(session.Working()->GetDrive(2)->GetNumPartitions(), quint32(0));
    QCOMPARE(session.Editor()->GetCancelButton()->text(), QStringLiteral("Cancel"));

    // A new volume may go wherever it stands: the next ones move down.
    session.Window()->CreateVolume();
    session.Policy("Adv Big")->click();
    session.Use(3, true);
    session.Editor()->GetUpdateButton()->click();
    session.Window()->CreateVolume();
    session.Policy("Adv Big")->click();
    session.Use(4, true);
    session.Editor()->GetUpdateButton()->click();
    QCOMPARE(session.Rows().size(), 4);
    // Row 2 is new, so it may go although it is not last; the volume on drive 4 moves down to
    // number 2 and keeps its 500 units.
    session.Select(2);
    driver.ThenClick(QStringLiteral("Yes"));
    session.Window()->DeleteVolume();
    QCOMPARE(session.Rows(), (QStringList{QStringLiteral("Volume 0/BIG/50"),
                                          QStringLiteral("Volume 1/BIG/50"),
                                          QStringLiteral("Volume 2/BIG/250")}));
    QCOMPARE(session.Working()->GetVolume(2)->GetSizeOnDrive(session.Working()->GetDrive(4)),
             Units(500));

    // Nothing selected.
    session.Editor()->GetVolumeList()->clearSelection();
    driver.ThenClick(QStringLiteral("OK"));
    session.Window()->DeleteVolume();
    QCOMPARE(driver.Seen().last(), QStringLiteral("No volume has been specified for deletion.  "
                                                  "Abort"));
}

void TestManagerConfigEditor::deleteAllVolumes()
{
    ModalBoxDriver driver;
    Session session;
    auto pBox = DaemonBox({500, 500, 500, 500, 500});
    LayOut(pBox.get(), OxPolicy::VolumeSafe);
    QVERIFY(session.Start(std::move(pBox)));

    // From basic mode the window switches to advanced first.
    driver.ThenClick(QStringLiteral("No"));
    session.Window()->DeleteAllVolumes();
    QVERIFY(session.Editor()->IsAdvancedMode());
    QCOMPARE(driver.Seen(), QStringList{QStringLiteral("Would you like to delete all volumes in "
                                                       "the configuration?\n")});
    QCOMPARE(session.Rows().size(), 2);
    driver.ThenClick(QStringLiteral("Yes"));
    session.Window()->DeleteAllVolumes();
    // Yes deletes everything, drive 4's hot-spare area too, and all 2500 units are free, 1250 GB.
    QCOMPARE(session.Rows().size(), 0);
    QCOMPARE(session.Working()->GetNumVolumes(), quint32(0));
    QCOMPARE(session.Working()->GetDrive(4)->GetNumPartitions(), quint32(0));
    QCOMPARE(session.Editor()->GetCapacityLabel()->text(), QStringLiteral("1250"));
    driver.ThenClick(QStringLiteral("OK"));
    session.Window()->DeleteAllVolumes();
    QCOMPARE(driver.Seen().last(), QStringLiteral("There are no volumes to delete."));
}

void TestManagerConfigEditor::refusedUpdateKeepsTheVolume()
{
    ModalBoxDriver driver;
    Session session;
    auto pBox = DaemonBox({500, 500, 500, 500, 500});
    // Two installed BIG volumes of 100 units on drives 0 and 1.
    PolicyBoxFixture::AddBigVolume(pBox.get(), 0, 0, 100);
    PolicyBoxFixture::AddBigVolume(pBox.get(), 1, 1, 100);
    MarkInstalled(pBox.get());
    QVERIFY(session.Start(std::move(pBox)));
    session.ToAdvanced();

    // Volume 0 becomes a FAST volume over three drives: refused. The volume
    // is still in the box with its partition on its drive.
    session.Select(0);
    session.Window()->EditVolume();
    session.Policy("Adv Fast")->click();
    // Drive 0 is already used by the edit, so these make three drives for FAST.
    session.Use(1, true);
    session.Use(2, true);
    driver.ThenClick(QStringLiteral("OK"));
    session.Editor()->GetUpdateButton()->click();
    QCOMPARE(driver.Seen().size(), 1);
    QVERIFY(driver.Seen().first().startsWith(QStringLiteral("FAST mode requires 2 or 4 or 5 "
                                                            "drives; you specified 3.")));
    // The refusal ends the edit: the volume keeps its partition and capacity, the copy is
    // unmodified, and column 0 holds no edited volume.
    QVERIFY(!session.Editor()->IsEditingVolume());
    QCOMPARE(session.Rows(), (QStringList{QStringLiteral("Volume 0/BIG/50"),
                                          QStringLiteral("Volume 1/BIG/50")}));
    QCOMPARE(session.Working()->GetDrive(0)->GetNumPartitions(), quint32(1));
    QCOMPARE(session.Working()->GetVolume(0)->GetCapacity(), Units(100));
    QVERIFY(!session.Editor()->IsModified());
    QCOMPARE(session.Column(0)->GetEditedVolume(), nullptr);

    // The same volume grown on its drive is kept with its number.
    session.Select(0);
    session.Window()->EditVolume();
    // 300 units on drive 0 are 150 GB.
    session.Column(0)->GetSlider()->setValue(300);
    session.Editor()->GetUpdateButton()->click();
    // The rebuilt volume comes last in the box's list.
    QCOMPARE(session.Rows(), (QStringList{QStringLiteral("Volume 1/BIG/50"),
                                          QStringLiteral("Volume 0/BIG/150")}));
    QVERIFY(session.Editor()->IsModified());
    QCOMPARE(PolicyBoxFixture::CheckConsistency(session.Working()), QString());
}

void TestManagerConfigEditor::equalSizesFollowTheSlider()
{
    ModalBoxDriver driver;
    Session session;
    // Drive 1 is the smaller one, 400 units.
    QVERIFY(session.Start(DaemonBox({500, 400, 500, 500, 500})));
    session.Window()->CreateVolume();
    session.Policy("Adv Safe")->click();
    session.Use(0, true);
    QCOMPARE(session.Column(0)->GetSlider()->value(), 500);
    // The second drive is smaller: both take what both can hold.
    session.Use(1, true);
    QCOMPARE(session.Column(1)->GetSlider()->value(), 400);
    // A mirror's drives move together, cut to what the smaller drive holds: 450 becomes 400 on
    // both.
    session.Column(0)->GetSlider()->setValue(450);
    QCOMPARE(session.Column(0)->GetSlider()->value(), 400);
    QCOMPARE(session.Column(1)->GetSlider()->value(), 400);
    // Moving drive 1 down to 120 moves drive 0 too; 120 units read as 60 GB.
    session.Column(1)->GetSlider()->setValue(120);
    QCOMPARE(session.Column(0)->GetSlider()->value(), 120);
    QCOMPARE(session.Column(0)->GetSliderNum()->text(), QStringLiteral("60"));
    // Unused drives stay out.
    QCOMPARE(session.Column(2)->GetSlider()->value(), 0);
    // No to the hot-spare question; the mirror is made at 60 GB.
    driver.ThenClick(QStringLiteral("No"));
    session.Editor()->GetUpdateButton()->click();
    QCOMPARE(session.Rows(), QStringList{QStringLiteral("Volume 0/SAFE/60")});
}

void TestManagerConfigEditor::volumeActionsFollowTheHighestNumber()
{
    Session session;
    auto pBox = DaemonBox({2000, 2000, 2000, 2000, 2000});
    // Eleven installed volumes spread over the five drives, numbers 0 to 10.
    for (int id = 0; id < 11; ++id)
        PolicyBoxFixture::AddBigVolume(pBox.get(), id, id % 5, 10);
    MarkInstalled(pBox.get());
    QVERIFY(session.Start(std::move(pBox)));
    session.ToAdvanced();
    session.Window()->show();
    QAction* pEdit = session.Window()->GetEditVolumeAction();
    QAction* pDelete = session.Window()->GetDeleteVolumeAction();
    // Edit and Delete are shown only while the highest-numbered volume, 10, is selected.
    session.Select(10);
    QVERIFY(pEdit->isVisible());
    QVERIFY(pDelete->isVisible());
    session.Select(9);
    QVERIFY(!pEdit->isVisible());
    QVERIFY(!pDelete->isVisible());
    session.Select(10);
    QVERIFY(pEdit->isVisible());
    session.Window()->hide();
}

void TestManagerConfigEditor::commitAndTheDaemonsAnswers()
{
    ModalBoxDriver driver;
    Session session;
    QVERIFY(session.Start(DaemonBox({500, 500, 500, 500, 500})));
    // A fresh box: the SAFE layout makes two new volumes.
    session.Policy("Adv Safe")->click();
    QCOMPARE(session.Rows().size(), 2);
    const int sent = session.Server.CountOf(OxConfigCmdType);

    // Every volume is new: nothing is asked.
    session.Editor()->GetApplyButton()->click();
    QCOMPARE(driver.Seen().size(), 0);
    QVERIFY(session.Server.WaitForCount(OxConfigCmdType, sent + 1));
    auto* pSent = session.Server.LastOf(OxConfigCmdType)->GetObject();
    QVERIFY(pSent && pSent->GetType() == OxBoxType);
    QCOMPARE(static_cast<OxBox*>(pSent)->GetNumVolumes(), quint32(2));
    // Until the daemon answers, the editor and window are transitional, the window holds no box,
    // Apply is disabled and Cancel reads Close.
    QVERIFY(session.Editor()->GetIsTransitionalState());
    QVERIFY(session.Window()->GetIsTransitionalState());
    QCOMPARE(session.Window()->GetBox(), nullptr);
    QVERIFY(session.Editor()->IsModified());
    QVERIFY(!session.Editor()->GetApplyButton()->isEnabled());
    QCOMPARE(session.Editor()->GetCancelButton()->text(), QStringLiteral("Close"));

    // While the commit is in flight nothing edits.
    session.Window()->CreateVolume();
    session.Window()->DeleteAllVolumes();
    session.Policy("Adv Big")->click();
    session.Editor()->CommitConfig();
    QCOMPARE(driver.Seen().size(), 0);
    QCOMPARE(session.Server.CountOf(OxConfigCmdType), sent + 1);
    session.Window()->show();
    session.Editor()->GetCancelButton()->click();
    QVERIFY(!session.Window()->isVisible());

    // A failed download gives the committed copy back to edit.
    session.Server.Send(*std::make_unique<ReplyOf<OxConfigCmd>>(OxCommand::ExecFailed,
                                                                QStringLiteral("failed")));
    QTRY_VERIFY_WITH_TIMEOUT(session.Window()->GetBox() != nullptr, GiveUpMs(5000));
    // ...and says why, in one notice beside the box window.
    const QStringList warnings = TakeMessageBoxes(QStringLiteral("warning box"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QStringLiteral("\n\nfailed\n\n")), qPrintable(warnings.first()));
    QCOMPARE(session.Rows().size(), 2);
    QVERIFY(session.Editor()->IsModified());
    QVERIFY(session.Editor()->GetApplyButton()->isEnabled());
    QCOMPARE(session.Editor()->GetCancelButton()->text(), QStringLiteral("Cancel"));

    // Committed again; the daemon's new box (marked changed) replaces it.
    session.Editor()->GetApplyButton()->click();
    QVERIFY(session.Server.WaitForCount(OxConfigCmdType, sent + 2));
    // The committed box is cloned, marked installed and changed, and sent back as the daemon's new
    // state.
    std::unique_ptr<OxBox> pInstalled(
        static_cast<OxBox*>(session.Server.LastOf(OxConfigCmdType)->GetObject())->Clone());
    MarkInstalled(pInstalled.get());
    pInstalled->SetConfigChanged();
    QVERIFY(session.Send(std::move(pInstalled)));
    QTRY_VERIFY_WITH_TIMEOUT(session.Window()->GetBox() != nullptr, GiveUpMs(5000));
    // The new box ends the transitional state and becomes the unmodified copy.
    QVERIFY(!session.Editor()->GetIsTransitionalState());
    QVERIFY(!session.Editor()->IsModified());
    QVERIFY(!session.Page()->IsModified());
    QVERIFY(!session.Editor()->GetApplyButton()->isEnabled());
    QCOMPARE(session.Rows(), (QStringList{QStringLiteral("Volume 0/SAFE/250"),
                                          QStringLiteral("Volume 1/SAFE/250")}));
}

void TestManagerConfigEditor::commitAsksOnlyWhenVolumesAreKept()
{
    ModalBoxDriver driver;
    Session session;
    auto pBox = DaemonBox({500, 500, 500, 500, 500});
    // One installed volume is kept while a new one is added on drive 1.
    PolicyBoxFixture::AddBigVolume(pBox.get(), 0, 0, 100);
    MarkInstalled(pBox.get());
    QVERIFY(session.Start(std::move(pBox)));
    session.Window()->CreateVolume();
    session.Policy("Adv Big")->click();
    session.Use(1, true);
    session.Editor()->GetUpdateButton()->click();
    QCOMPARE(session.Rows().size(), 2);
    const int sent = session.Server.CountOf(OxConfigCmdType);

    // An information box whose first button goes on.
    driver.Then([](QWidget* pBox) {
        auto* pQuestion = qobject_cast<QMessageBox*>(pBox);
        QVERIFY(pQuestion);
        QCOMPARE(pQuestion->icon(), QMessageBox::Information);
        QStringList buttons;
        for (QAbstractButton* pButton : pQuestion->buttons())
            buttons.append(pButton->text());
        QCOMPARE(buttons, (QStringList{QStringLiteral("Continue"), QStringLiteral("Cancel")}));
        pQuestion->buttons().last()->click();
    });
    session.Editor()->GetApplyButton()->click();
    QCOMPARE(driver.Seen(), QStringList{QStringLiteral(
                                "Downloading the volumes may destroy the previous "
                                "configuration.\nThus, data could be lost.Continue?")});
    QVERIFY(ManagerFixture::SentSoFarArrived(session.Server, *session.pDisplay));
    QCOMPARE(session.Server.CountOf(OxConfigCmdType), sent);
    QVERIFY(!session.Editor()->GetIsTransitionalState());

    // Continue goes on and the commit is sent.
    driver.ThenClick(QStringLiteral("Continue"));
    session.Editor()->GetApplyButton()->click();
    QVERIFY(session.Server.WaitForCount(OxConfigCmdType, sent + 1));
    QVERIFY(session.Editor()->GetIsTransitionalState());
}

void TestManagerConfigEditor::restoreAndCancel()
{
    ModalBoxDriver driver;
    Session session;
    auto pBox = DaemonBox({500, 500, 500, 500, 500});
    LayOut(pBox.get(), OxPolicy::VolumeBig);
    QVERIFY(session.Start(std::move(pBox)));
    // Yes to dropping the BIG volume; the SAFE layout leaves the copy modified.
    driver.ThenClick(QStringLiteral("Yes"));
    session.Policy("Adv Safe")->click();
    QVERIFY(session.Editor()->IsModified());
    QVERIFY(session.pDisplay->CheckForModifiedConfiguration());

    // No leaves the changes; Yes restores the installed BIG volume, unmodified, with Apply
    // disabled and Cancel reading Close.
    driver.ThenClick(QStringLiteral("No"));
    session.Window()->RestoreInstalledConfig();
    QCOMPARE(driver.Seen().last(), QStringLiteral("Would you like to restore the configuration?\n"
                                                  "All changes made since the last 'Commit' will "
                                                  "be lost."));
    QVERIFY(session.Editor()->IsModified());
    driver.ThenClick(QStringLiteral("Yes"));
    session.Window()->RestoreInstalledConfig();
    QCOMPARE(session.Rows(), QStringList{QStringLiteral("Volume 0/BIG/1250")});
    QVERIFY(!session.Editor()->IsModified());
    QVERIFY(!session.Editor()->GetApplyButton()->isEnabled());
    QCOMPARE(session.Editor()->GetCancelButton()->text(), QStringLiteral("Close"));

    // Cancel on a modified copy offers the restore and closes either way.
    driver.ThenClick(QStringLiteral("Yes"));
    session.Policy("Adv Fast")->click();
    session.Window()->show();
    driver.ThenClick(QStringLiteral("No"));
    session.Editor()->GetCancelButton()->click();
    QVERIFY(!session.Window()->isVisible());
    QVERIFY(session.Editor()->IsModified());
    QCOMPARE(driver.Seen().size(), 5);
}

void TestManagerConfigEditor::unpluggedAndInsertedDrives()
{
    ModalBoxDriver driver;
    Session session;
    QVERIFY(session.Start(DaemonBox({500, 500, 500, 500, 500})));
    // A mirror on drives 0 and 1 that the user made.
    session.Window()->CreateVolume();
    session.Policy("Adv Big")->click();
    // BIG over drives 0 and 1: 1000 units, 500 GB.
    session.Use(0, true);
    session.Use(1, true);
    session.Editor()->GetUpdateButton()->click();
    QCOMPARE(session.Rows(), QStringList{QStringLiteral("Volume 0/BIG/500")});

    // Drive 3, untouched, is unplugged: the edits stay, the drive is empty.
    auto pUnplugged = DaemonBox({500, 500, 500, 0, 500}, {true, true, true, false, true});
    pUnplugged->SetDriveUnplugged(3);
    QVERIFY(session.Send(std::move(pUnplugged)));
    QCOMPARE(driver.Seen().size(), 0);
    QCOMPARE(session.Rows(), QStringList{QStringLiteral("Volume 0/BIG/500")});
    QVERIFY(!session.Working()->GetDrive(3)->IsPluggedIn());
    QCOMPARE(session.Working()->GetDrive(3)->GetCapacity(), quint64(0));
    QCOMPARE(session.Column(3)->GetCapacityLabel()->text(), QStringLiteral("Cap. = 0 GB"));
    QCOMPARE(session.Editor()->GetCapacityLabel()->text(), QStringLiteral("500"));

    // It comes back.
    auto pInserted = DaemonBox({500, 500, 500, 500, 500});
    // Drive 3 back adds 250 GB of free space, 750 in all; the edits stay.
    pInserted->SetDriveInserted(3);
    QVERIFY(session.Send(std::move(pInserted)));
    QVERIFY(session.Working()->GetDrive(3)->IsPluggedIn());
    QCOMPARE(session.Working()->GetDrive(3)->GetCapacity(), Units(500));
    QCOMPARE(session.Editor()->GetCapacityLabel()->text(), QStringLiteral("750"));
    QVERIFY(session.Editor()->IsModified());

    // Drives 0 and 1 carry the user's volume: one warning, and the
    // installed configuration is back.
    auto pBoth = DaemonBox({0, 0, 500, 500, 500}, {false, false, true, true, true});
    pBoth->SetDriveUnplugged(0);
    pBoth->SetDriveUnplugged(1);
    driver.ThenClick(QStringLiteral("OK"));
    QVERIFY(session.Send(std::move(pBoth)));
    QTRY_COMPARE_WITH_TIMEOUT(driver.Seen().size(), 1, GiveUpMs(5000));
    QCOMPARE(driver.Seen().first(),
             QStringLiteral("Because drive #0 was unplugged, the configuration had to be restored."));
    QTRY_VERIFY_WITH_TIMEOUT(!session.Editor()->IsModified(), GiveUpMs(5000));
    QCOMPARE(session.Working()->GetNumVolumes(), quint32(0));
    QVERIFY(!session.Working()->GetDrive(0)->IsPluggedIn());

    // An unmodified copy simply takes the new box.
    auto pAgain = DaemonBox({500, 0, 500, 500, 500}, {true, false, true, true, true});
    pAgain->SetDriveUnplugged(1);
    QVERIFY(session.Send(std::move(pAgain)));
    QVERIFY(session.Working()->GetDrive(0)->IsPluggedIn());
    QCOMPARE(driver.Seen().size(), 1);
}

void TestManagerConfigEditor::newBoxDuringAnEdit()
{
    ModalBoxDriver driver;
    Session session;
    QVERIFY(session.Start(DaemonBox({500, 500, 500, 500, 500})));
    // A box laid out with the given kind and marked changed, as the daemon would report it.
    auto changedBox = [](OxPolicy::VolumeType type) {
        auto pBox = DaemonBox({500, 500, 500, 500, 500});
        LayOut(pBox.get(), type);
        pBox->SetConfigChanged();
        return pBox;
    };

    // A new state of the box ends the edit: no column keeps the volume and
    // the new volume that was being made is gone.
    session.Window()->CreateVolume();
    session.Policy("Adv Safe")->click();
    session.Use(0, true);
    QVERIFY(session.Send(changedBox(OxPolicy::VolumeBig)));
    QVERIFY(!session.Editor()->IsEditingVolume());
    QCOMPARE(session.Rows(), QStringList{QStringLiteral("Volume 0/BIG/1250")});
    for (quint32 slot = 0; slot < 5; ++slot) {
        QCOMPARE(session.Column(slot)->GetEditedVolume(), nullptr);
        QCOMPARE(session.Column(slot)->GetDrive(), session.Working()->GetDrive(int(slot)));
    }

    // One that arrives while a question is open waits for the answer; the
    // update made meanwhile is then replaced, not mixed with it.
    driver.ThenClick(QStringLiteral("Yes"));
    session.Window()->DeleteAllVolumes();
    session.Window()->CreateVolume();
    session.Policy("Adv Safe")->click();
    session.Use(0, true);
    session.Use(1, true);
    // While the question is open a system holding a FAST box is pushed; the display keeps it back,
    // counted as one held message, until the last button answers.
    driver.Then([&session, &changedBox](QWidget* pBox) {
        std::unique_ptr<OxSystem> pSystem(OxObjectFactory::GetFactory()->CreateSystem(nullptr));
        pSystem->AddBox(changedBox(OxPolicy::VolumeFast).release());
        ReplyOf<OxConfigCmd> push;
        push.SetObject(pSystem.release(), true);
        session.Server.Send(push);
        QTRY_COMPARE_WITH_TIMEOUT(session.pDisplay->GetHeldMessageCount(), 1, GiveUpMs(5000));
        auto* pQuestion = qobject_cast<QMessageBox*>(pBox);
        QVERIFY(pQuestion);
        pQuestion->buttons().last()->click();
    });
    session.Editor()->GetUpdateButton()->click();
    QCOMPARE(driver.Seen().size(), 2);
    // The held box is then applied over the update: one FAST volume of 1250 GB, no edit and no
    // changes.
    QTRY_COMPARE_WITH_TIMEOUT(session.Rows(), QStringList{QStringLiteral("Volume 0/FAST/1250")}, GiveUpMs(5000));
    QVERIFY(!session.Editor()->IsEditingVolume());
    QVERIFY(!session.Editor()->IsModified());
}

void TestManagerConfigEditor::boxesWithFewerOrOddDrives()
{
    // One driver for all three sessions, so its seen boxes add up across them.
    ModalBoxDriver driver;
    {
        // Three drives: a mirror with a hot spare, and single volumes too.
        Session session;
        // Three drives: the SAFE layout mirrors two and makes drive 2 a whole-drive hot spare.
        QVERIFY(session.Start(DaemonBox({500, 500, 500})));
        QCOMPARE(session.Editor()->GetNumDrives(), quint32(3));
        QCOMPARE(session.Column(3), nullptr);
        session.Policy("Adv Safe")->click();
        QCOMPARE(session.Rows(), QStringList{QStringLiteral("Volume 0/SAFE/250")});
        QCOMPARE(session.Working()->GetDrive(2)->GetHotSpareSize(), Units(500));
        driver.ThenClick(QStringLiteral("Yes"));
        session.Window()->DeleteAllVolumes();
        session.Window()->CreateVolume();
        session.Policy("Adv Safe")->click();
        session.Use(0, true);
        session.Use(2, true);
        // With drive 1 checked as hot spare the update asks no question, which the single seen box
        // after this block shows.
        session.Column(1)->GetHotSpareButton()->setChecked(true);
        session.Editor()->GetUpdateButton()->click();
        QCOMPARE(session.Rows(), QStringList{QStringLiteral("Volume 0/SAFE/250")});
        QCOMPARE(session.Working()->GetVolume(0)->GetHotSpareDrive()->GetID(), 1);
    }
    QCOMPARE(driver.Seen(), QStringList{QStringLiteral("Would you like to delete all volumes in "
                                                       "the configuration?\n")});
    {
        // Drives numbered 0, 1 and 3 (a damaged report): no whole-box layout,
        // single volumes on the numbered slots still work.
        Session session;
        auto pBox = DaemonBox({500, 500, 500});
        // The third drive reports number 3: columns follow the drive numbers, so slot 2 has none,
        // and the whole-box layout is refused.
        pBox->GetDrive(2)->SetID(3);
        QVERIFY(session.Start(std::move(pBox)));
        QCOMPARE(session.Column(2), nullptr);
        driver.ThenClick(QStringLiteral("OK"));
        session.Policy("Adv Safe")->click();
        QCOMPARE(driver.Seen().last(), QStringLiteral("The drives of this box are not numbered "
                                                      "from 0 to 2,\nso no configuration can be "
                                                      "laid out on them."));
        QCOMPARE(session.Working()->GetNumVolumes(), quint32(0));
        session.Window()->CreateVolume();
        session.Policy("Adv Safe")->click();
        session.Use(0, true);
        session.Use(1, true);
        driver.ThenClick(QStringLiteral("No"));
        session.Editor()->GetUpdateButton()->click();
        QCOMPARE(session.Rows(), QStringList{QStringLiteral("Volume 0/SAFE/250")});
    }
    {
        // No drive at all.
        Session session;
        // No drive: FAST is refused, and a new volume cancelled leaves the box empty.
        QVERIFY(session.Start(DaemonBox({})));
        QCOMPARE(session.Editor()->GetNumDrives(), quint32(0));
        driver.ThenClick(QStringLiteral("OK"));
        session.Policy("Adv Fast")->click();
        QVERIFY(driver.Seen().last().startsWith(QStringLiteral("Unable to create a FAST")));
        session.Window()->CreateVolume();
        session.Editor()->CancelEditVolume();
        QCOMPARE(session.Working()->GetNumVolumes(), quint32(0));
    }
}

void TestManagerConfigEditor::modeSwitchResizesTheWindow()
{
    Session session;
    QVERIFY(session.Start(DaemonBox({500, 500, 500, 500, 500})));
    guiBoxConfigWindow* pWindow = session.Window();
    pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(pWindow));
    QToolBar* pAdvanced = pWindow->GetAdvancedToolBar();
    QVERIFY(pAdvanced);
    QVERIFY(!pAdvanced->isVisible());
    QVERIFY(!pWindow->GetAdvancedMenu()->menuAction()->isEnabled());
    QVERIFY(!session.Column(0)->GetUseButton()->isVisible());

    // Size and the controls height are taken in basic mode; advanced mode adds exactly that height
    // and keeps the width.
    const int width = pWindow->width();
    const int height = pWindow->height();
    const int controls = session.Column(0)->GetControlsHeight();
    session.Editor()->GetModeButton()->click();
    QCOMPARE(session.Editor()->GetModeButton()->text(), QStringLiteral("To Basic Mode"));
    QTRY_COMPARE_WITH_TIMEOUT(pWindow->height(), height + controls, GiveUpMs(5000));
    QCOMPARE(pWindow->width(), width);
    QVERIFY(pAdvanced->isVisible());
    QVERIFY(pWindow->GetAdvancedMenu()->menuAction()->isEnabled());
    QVERIFY(session.Column(0)->GetUseButton()->isVisible());
    // In advanced mode the basic mode group is disabled; back in basic mode the height, toolbar
    // and group return.
    QVERIFY(!session.Editor()->GetModeGroupBox()->isEnabled());

    session.Editor()->GetModeButton()->click();
    QCOMPARE(session.Editor()->GetModeButton()->text(), QStringLiteral("To Advanced Mode"));
    QTRY_COMPARE_WITH_TIMEOUT(pWindow->height(), height, GiveUpMs(5000));
    QVERIFY(!pAdvanced->isVisible());
    QVERIFY(pWindow->isVisible());
    QVERIFY(session.Editor()->GetModeGroupBox()->isEnabled());
    pWindow->hide();
}

void TestManagerConfigEditor::withoutAdvancedPermission()
{
    // Without the permission the editor has no mode button and the window no advanced toolbar.
    SetAdvancedConfigAllowed(false);
    Session session;
    QVERIFY(session.Start(DaemonBox({500, 500, 500, 500, 500})));
    guiBoxConfigWindow* pWindow = session.Window();
    QCOMPARE(session.Editor()->GetModeButton(), nullptr);
    QCOMPARE(pWindow->GetAdvancedToolBar(), nullptr);
    QStringList menus;
    // Each menu with its entries, written as title, colon, entries joined by commas.
    for (QAction* pMenu : pWindow->menuBar()->actions()) {
        QStringList entries;
        for (QAction* pEntry : pMenu->menu()->actions())
            entries.append(pEntry->text());
        menus.append(pMenu->text() + QStringLiteral(": ") + entries.join(QStringLiteral(", ")));
    }
    QCOMPARE(menus, (QStringList{QStringLiteral("&File: Read &Config File, &Save to Config File"),
                                 QStringLiteral("&Edit: &Restore Config")}));
    QStringList tools;
    // Separators are written as a bar between tool tips.
    for (QAction* pAction : pWindow->GetBasicToolBar()->actions())
        tools.append(pAction->isSeparator() ? QStringLiteral("|") : pAction->toolTip());
    QCOMPARE(tools, (QStringList{QStringLiteral("Read a configuration from a file"),
                                 QStringLiteral("|"),
                                 QStringLiteral("Write configuration for system to a file"),
                                 QStringLiteral("|"),
                                 QStringLiteral("Restore configuration to last Commit"),
                                 QStringLiteral("|")}));
    // The editor stays in basic mode.
    session.Window()->CreateVolume();
    QVERIFY(!session.Editor()->IsAdvancedMode());
    QVERIFY(!session.Editor()->IsEditingVolume());
    QCOMPARE(pWindow->windowTitle(), QStringLiteral(" ID #BOX-0 -- Configuration"));
}

void TestManagerConfigEditor::screenshotSafeAndFast()
{
    // The tool-bar pictures are found where the manager was built.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QStringLiteral(QUENVAR_MANAGER_BINARY_DIR)));
    ModalBoxDriver driver;
    Session session;
    // Drive 4 is larger, 600 units.
    QVERIFY(session.Start(DaemonBox({500, 500, 500, 500, 600})));
    session.Policy("Adv SafeFast")->click();
    QCOMPARE(session.Rows(), QStringList{QStringLiteral("Volume 0/SAFE and FAST/500")});
    session.ToAdvanced();
    session.Select(0);
    guiBoxConfigWindow* pWindow = session.Window();
    pWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(pWindow));
    // A short wait before the grab.
    QTest::qWait(100);
    const QImage picture = pWindow->grab().toImage();
    QVERIFY(!picture.isNull());
    QVERIFY(picture.save(ArtefactPath(QStringLiteral("config-window-safe-and-fast.png"))));
    pWindow->hide();

    // A SAFE volume being edited beside it: two drives, a hot spare.
    Session editing;
    auto pBox = DaemonBox({500, 500, 500, 500, 600});
    // One installed BIG volume of 300 units on drive 3 stands beside the edited one.
    PolicyBoxFixture::AddBigVolume(pBox.get(), 0, 3, 300);
    MarkInstalled(pBox.get());
    QVERIFY(editing.Start(std::move(pBox)));
    editing.Window()->CreateVolume();
    editing.Policy("Adv Safe")->click();
    editing.Use(0, true);
    editing.Use(1, true);
    // 200 units on drive 0; drive 1 follows as its mirror, and drive 2 is checked as hot spare.
    editing.Column(0)->GetSlider()->setValue(200);
    editing.Column(2)->GetHotSpareButton()->setChecked(true);
    editing.Window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(editing.Window()));
    QTest::qWait(100);
    QVERIFY(editing.Window()->grab().save(ArtefactPath(QStringLiteral("config-window-editing.png"))));
    editing.Window()->hide();
    QVERIFY(QDir::setCurrent(before));
}

QTEST_MAIN(TestManagerConfigEditor)
#include "tst_manager_configeditor.moc"
