// The manager's commit path checks a layout against the box it was read from
// before it sends it, with the same check the daemon makes: a layout the box
// cannot hold is refused with the problem named and never sent; one that
// fits goes out. The volume editor offers a drive as a volume's hot spare
// exactly where that check takes it, and says why where it does not.
#include <QtTest>

#include <QCheckBox>
#include <QSlider>

#include <memory>

#include "ConfigFixture.h"
#include "EditorLayouts.h"
#include "ManagerFixture.h"
#include "ModalBoxDriver.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPhysDrive.h"
#include "OxPolicy.h"
#include "ProductIdentity.h"

using namespace ManagerFixture;
using PolicyBoxFixture::Units;

namespace {

// The window's box BOX-A as the volume editor leaves it after the SAFE
// layout; null when the policy could not make it.
std::unique_ptr<OxBox> EditedSafeBox(TestSystemDisplay& rWindow)
{
    std::unique_ptr<OxBox> pEdited(rWindow.GetOriginalBox(QStringLiteral("BOX-A")));
    OxPolicy policy;
    QString message;
    if (!pEdited || !policy.CreateConfiguration(pEdited.get(), OxPolicy::VolumeSafe, message)) {
        qWarning("%s", qPrintable(message));
        return nullptr;
    }
    return pEdited;
}

} // namespace

class TestManagerLayoutCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusedBeforeSending();
    void unwrittenNotSent();
    void editorOffersWhatTheCheckTakes_data();
    void editorOffersWhatTheCheckTakes();
    void spareNotOfferedSaysWhy();
    void spareOnAnEmptySlot();
};

void TestManagerLayoutCheck::initTestCase()
{
    ApplyOemIdentity();
    SetAdvancedConfigAllowed(true);
}

void TestManagerLayoutCheck::refusedBeforeSending()
{
    guiSystemDisplay::ResetFirstRefusal();
    ScriptedServer server;
    QVERIFY(server.Listen());
    auto pWindow = Connect(server, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    std::unique_ptr<OxBox> pEdited = EditedSafeBox(*pWindow);
    QVERIFY(pEdited);
    QVERIFY(pEdited->GetVolume(1));
    QVERIFY(pEdited->GetVolume(1)->SetID(20));

    const int sent = server.CountOf(OxConfigCmdType);
    ModalBoxDriver driver;
    driver.ThenClick(QStringLiteral("OK"));
    QVERIFY(!pWindow->DownloadBox(pEdited.get()));
    QCOMPARE(driver.Seen(), QStringList{"The configuration does not fit box BOX-A: Volume #20 has an id the chip "
                                        "cannot hold: volume ids run from 0 to 15."});
    QVERIFY(!pWindow->IsConfigDownloading());
    QCOMPARE(server.CountOf(OxConfigCmdType), sent);

    QVERIFY(pEdited->GetVolume(20)->SetID(1));
    QVERIFY(pWindow->DownloadBox(pEdited.get()));
    QVERIFY(server.WaitForCount(OxConfigCmdType, sent + 1));
    OxObject* pSent = server.LastOf(OxConfigCmdType)->GetObject();
    QVERIFY(pSent && pSent->GetType() == OxBoxType);
    QCOMPARE(static_cast<OxBox*>(pSent)->GetNumVolumes(), 2u);
}

void TestManagerLayoutCheck::unwrittenNotSent()
{
    // A volume without partial volumes and a hot-spare area that protects
    // nothing are left out of what is sent, as the chip's write leaves them
    // out; the caller's box keeps them.
    guiSystemDisplay::ResetFirstRefusal();
    ScriptedServer server;
    QVERIFY(server.Listen());
    auto pWindow = Connect(server, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    std::unique_ptr<OxBox> pEdited = EditedSafeBox(*pWindow);
    QVERIFY(pEdited);
    const quint32 volumes = pEdited->GetNumVolumes();
    OxLogicalVolume* pEmpty = OxObjectFactory::GetFactory()->CreateLogicalVolume(nullptr);
    pEmpty->SetID(9);
    QVERIFY(pEdited->AddVolume(pEmpty));
    OxPhysDrive* pSpare = pEdited->GetVolumeAt(0)->GetHotSpareDrive();
    QVERIFY(pSpare);
    for (quint32 v = 0; v < volumes; ++v)
        pEdited->GetVolumeAt(v)->SetHotSpareDrive(nullptr);
    pSpare->GetHotSparePartition(true);

    const int sent = server.CountOf(OxConfigCmdType);
    QVERIFY(pWindow->DownloadBox(pEdited.get()));
    QVERIFY(server.WaitForCount(OxConfigCmdType, sent + 1));
    OxObject* pSent = server.LastOf(OxConfigCmdType)->GetObject();
    QVERIFY(pSent && pSent->GetType() == OxBoxType);
    auto* pBox = static_cast<OxBox*>(pSent);
    QCOMPARE(pBox->GetNumVolumes(), volumes);
    QVERIFY(!pBox->GetVolume(9));
    QVERIFY(!pBox->GetDrive(pSpare->GetID())->GetHotSparePartition(false));
    QVERIFY(pEdited->GetVolume(9));
    QVERIFY(pSpare->GetHotSparePartition(false));
}

namespace {

const char* PolicyButton(OxPolicy::VolumeType eKind)
{
    switch (eKind) {
    case OxPolicy::VolumeSafe: return "Adv Safe";
    case OxPolicy::VolumeSafeAndFast: return "Adv SafeFast";
    case OxPolicy::VolumeSafeAndBig: return "Adv SafeBig";
    default: return "Adv Big";
    }
}

// Starts a new volume on the layout in the editor as a user does: the
// kind, the Use boxes, and the first used drive's slider at the size.
// False when the columns do not come to the request's sizes.
EditorLayouts::Request WithSpare(EditorLayouts::Request request, int spare)
{
    request.HotSpare = spare;
    return request;
}

bool EditNewVolume(ConfigFixture::Session& rSession, const OxBox& rBefore, const EditorLayouts::Request& rVolume,
                   bool bNewLayout = true)
{
    if (bNewLayout) {
        std::unique_ptr<OxBox> pBefore(rBefore.Clone());
        rSession.Editor()->SetBox(pBefore.get());
    }
    rSession.Window()->CreateVolume();
    rSession.Policy(PolicyButton(rVolume.Kind))->click();
    for (int drive : rVolume.Drives)
        rSession.Use(quint32(drive), true);
    const int first = rVolume.Drives.first();
    rSession.Column(quint32(first))
        ->GetSlider()
        ->setValue(int(rVolume.Sizes[size_t(first)] / PolicyBoxFixture::Unit));
    for (quint32 slot = 0; slot < rSession.Editor()->GetNumDrives(); ++slot)
        if (rSession.Column(slot)->GetSize() != rVolume.Sizes[slot])
            return false;
    return true;
}

} // namespace

void TestManagerLayoutCheck::editorOffersWhatTheCheckTakes_data()
{
    QTest::addColumn<QList<quint64>>("units");
    QTest::addColumn<QList<bool>>("plugged");
    QTest::newRow("five drives of one size") << QList<quint64>{500, 500, 500, 500, 500} << QList<bool>{};
    QTest::newRow("drives of three sizes and an empty slot")
        << QList<quint64>{600, 400, 500, 0, 500} << QList<bool>{true, true, true, false, true};
}

void TestManagerLayoutCheck::editorOffersWhatTheCheckTakes()
{
    // Every point of the editor-built layouts (none or one volume before)
    // where the user picks a hot spare: the Hot Spare box of each drive the
    // volume does not use is enabled exactly where the layout built with
    // that spare passes the commit's check, and a drive not offered says
    // why in its tool tip.
    QFETCH(QList<quint64>, units);
    QFETCH(QList<bool>, plugged);
    guiSystemDisplay::ResetFirstRefusal();
    ModalBoxDriver driver;
    ConfigFixture::Session session;
    QVERIFY(session.Start(ConfigFixture::DaemonBox(units, plugged)));
    session.ToAdvanced();
    const OxBox* pHardware = session.pDisplay->GetInstalledConfig()->FindBox(session.Serial);
    QVERIFY(pHardware);

    const std::vector<EditorLayouts::SpareChoice> choices = EditorLayouts::SpareChoices(*pHardware, 1);
    int asked = 0;
    int offered = 0;
    int refusedAtUpdate = 0;
    int refusedAtApply = 0;
    QStringList disagreements;
    const OxBox* pLastBefore = nullptr;
    for (const EditorLayouts::SpareChoice& rChoice : choices) {
        const QString where = rChoice.BeforeText + QStringLiteral(" + ") + rChoice.Volume.Text();
        // A cancelled new volume leaves the layout as it was: the choices
        // on one layout follow each other.
        QVERIFY2(EditNewVolume(session, *rChoice.pBefore, rChoice.Volume, rChoice.pBefore.get() != pLastBefore),
                 qPrintable(where));
        pLastBefore = rChoice.pBefore.get();
        for (int drive : EditorLayouts::SpareCandidates(*rChoice.pBefore, rChoice.Volume)) {
            ++asked;
            const QCheckBox* pBox = session.Column(quint32(drive))->GetHotSpareButton();
            QString why;
            const bool bTaken = EditorLayouts::SpareTaken(*rChoice.pBefore, *pHardware, rChoice.Volume, drive, why);
            offered += pBox->isEnabled() ? 1 : 0;
            if (pBox->isEnabled() && !bTaken) {
                // Refused at Update by the policy, or only at Apply by the
                // commit's check.
                std::unique_ptr<OxBox> pBuilt = EditorLayouts::Add(*rChoice.pBefore, WithSpare(rChoice.Volume, drive), why);
                ++(pBuilt ? refusedAtApply : refusedAtUpdate);
            }
            if (pBox->isEnabled() != bTaken || (!pBox->isEnabled() && pBox->toolTip().isEmpty()))
                disagreements.append(QStringLiteral("%1, drive %2: offered %3 (%4), the check %5 (%6)")
                                         .arg(where)
                                         .arg(drive)
                                         .arg(pBox->isEnabled())
                                         .arg(pBox->toolTip())
                                         .arg(bTaken)
                                         .arg(why));
        }
        session.Editor()->CancelEditVolume();
    }
    qInfo("%zu spare choices, %d drives asked about, %d offered; offered but refused: %d by the policy at Update, "
          "%d by the commit's check at Apply",
          choices.size(), asked, offered, refusedAtUpdate, refusedAtApply);
    QCOMPARE(driver.Seen(), QStringList());
    QVERIFY2(disagreements.isEmpty(), qPrintable(QStringLiteral("%1 disagreements, the first: %2")
                                                     .arg(disagreements.size())
                                                     .arg(disagreements.mid(0, 5).join(QLatin1Char('\n')))));
}

void TestManagerLayoutCheck::spareNotOfferedSaysWhy()
{
    // A five-drive FAST volume on half of each drive leaves four partitions
    // on every drive; a SAFE volume on drives 2 and 4 then has no spare to
    // offer on drives 0, 1 and 3, and each says why. Without the FAST
    // volume's partitions in the way (a BIG volume on drive 1 alone), drive
    // 0 is offered, and the mirror with it goes to the daemon.
    guiSystemDisplay::ResetFirstRefusal();
    ModalBoxDriver driver;
    ConfigFixture::Session session;
    QVERIFY(session.Start(ConfigFixture::DaemonBox({500, 500, 500, 500, 500})));
    session.ToAdvanced();
    const OxBox* pHardware = session.pDisplay->GetInstalledConfig()->FindBox(session.Serial);
    QVERIFY(pHardware);

    EditorLayouts::Request fast;
    fast.Kind = OxPolicy::VolumeFast;
    fast.Drives = {0, 1, 2, 3, 4};
    for (int drive : fast.Drives)
        fast.Sizes[size_t(drive)] = Units(250);
    QString message;
    std::unique_ptr<OxBox> pFast = EditorLayouts::Add(*pHardware, fast, message);
    QVERIFY2(pFast, qPrintable(message));
    EditorLayouts::Request safe;
    safe.Kind = OxPolicy::VolumeSafe;
    safe.Drives = {2, 4};
    safe.Sizes[2] = safe.Sizes[4] = Units(200);
    QVERIFY(EditNewVolume(session, *pFast, safe));
    for (quint32 slot : {0u, 1u, 3u}) {
        QVERIFY(!session.Column(slot)->GetHotSpareButton()->isEnabled());
        QCOMPARE(session.Column(slot)->GetHotSpareButton()->toolTip(),
                 QStringLiteral("Hot-spare drive #%1 holds 4 partitions, but the chip keeps a hot spare only on a "
                                "drive of at most one.")
                     .arg(slot));
    }
    QCOMPARE(session.Column(2)->GetHotSpareButton()->toolTip(), QStringLiteral("Drive #2 holds a part of this volume."));
    const QString picture = ArtefactPath(QStringLiteral("editor-spares-beside-a-stripe.png"));
    QVERIFY(session.Window()->grab().save(picture));
    qInfo("picture of the editor: %s", qPrintable(picture));
    // A kind without a spare offers none, and says so.
    session.Policy("Adv Fast")->click();
    QVERIFY(!session.Column(3)->GetHotSpareButton()->isEnabled());
    QCOMPARE(session.Column(3)->GetHotSpareButton()->toolTip(), QStringLiteral("The mode 'FAST' has no hot spare."));
    session.Editor()->CancelEditVolume();

    EditorLayouts::Request big;
    big.Kind = OxPolicy::VolumeBig;
    big.Drives = {1};
    big.Sizes[1] = Units(500);
    std::unique_ptr<OxBox> pBig = EditorLayouts::Add(*pHardware, big, message);
    QVERIFY2(pBig, qPrintable(message));
    QVERIFY(EditNewVolume(session, *pBig, safe));
    // Drive 1 holds the BIG volume whole: no room behind it.
    QVERIFY(!session.Column(1)->GetHotSpareButton()->isEnabled());
    QVERIFY(session.Column(1)->GetHotSpareButton()->toolTip().startsWith(
        QStringLiteral("The hot-spare area on drive #1 needs ")));
    QCheckBox* pSpare = session.Column(0)->GetHotSpareButton();
    QVERIFY(pSpare->isEnabled());
    QCOMPARE(pSpare->toolTip(), QString());
    pSpare->setChecked(true);
    // A larger mirror still fits drive 0's room; the offer follows the
    // sizes.
    session.Column(2)->GetSlider()->setValue(400);
    QVERIFY(pSpare->isEnabled() && pSpare->isChecked());
    session.Editor()->GetUpdateButton()->click();
    QVERIFY(!session.Editor()->IsEditingVolume());
    QVERIFY(session.Working()->GetVolume(1)->GetHotSpareDrive());
    QCOMPARE(session.Working()->GetVolume(1)->GetHotSpareDrive()->GetID(), 0);

    const int sent = session.Server.CountOf(OxConfigCmdType);
    session.Editor()->GetApplyButton()->click();
    QVERIFY(session.Server.WaitForCount(OxConfigCmdType, sent + 1));
    OxObject* pSent = session.Server.LastOf(OxConfigCmdType)->GetObject();
    QVERIFY(pSent && pSent->GetType() == OxBoxType);
    QCOMPARE(PolicyBoxFixture::Layout(static_cast<OxBox*>(pSent)),
             QStringLiteral("v0: m3[d1@0+500] | v1 hs0: m2[d2@0+400 d4@0+400]"));
    QCOMPARE(driver.Seen(), QStringList());
}

void TestManagerLayoutCheck::spareOnAnEmptySlot()
{
    // The daemon reads a mirror whose hot spare, drive 3, was pulled: the
    // layout as it stands is refused before it is sent, and editing the
    // mirror drops the spare with the reason.
    guiSystemDisplay::ResetFirstRefusal();
    ModalBoxDriver driver;
    ConfigFixture::Session session;
    auto pBox = ConfigFixture::DaemonBox({500, 500, 500, 500, 500});
    OxPolicy::DriveSizes sizes{};
    sizes[0] = sizes[1] = Units(300);
    QString message;
    QVERIFY2(OxPolicy().CreateVolume(pBox.get(), message, OxPolicy::VolumeSafe, sizes, 3, 0), qPrintable(message));
    pBox->GetDrive(3)->SetPluggedIn(false);
    pBox->GetDrive(3)->SetCapacity(0);
    pBox->GetDrive(3)->SetActualCapacity(0);
    ConfigFixture::MarkInstalled(pBox.get());
    QVERIFY(session.Start(std::move(pBox)));
    session.ToAdvanced();

    const int sent = session.Server.CountOf(OxConfigCmdType);
    driver.ThenClick(QStringLiteral("OK"));
    QVERIFY(!session.pDisplay->DownloadBox(session.Working()));
    QCOMPARE(driver.Seen(), QStringList{QStringLiteral("The configuration does not fit box BOX-0: Hot-spare drive #3 is "
                                                       "an empty slot, but the chip would copy onto any drive put into "
                                                       "it later.")});

    session.Select(0);
    session.Window()->EditVolume();
    QVERIFY(session.Editor()->IsEditingVolume());
    const QCheckBox* pSpare = session.Column(3)->GetHotSpareButton();
    QVERIFY(!pSpare->isChecked() && !pSpare->isEnabled());
    QCOMPARE(pSpare->toolTip(), QStringLiteral("Hot-spare drive #3 is an empty slot, but the chip would copy onto any "
                                               "drive put into it later."));
    QVERIFY(!session.Column(3)->GetUseButton()->isEnabled());
    // Drive 4 is there to take the spare's place.
    session.Column(4)->GetHotSpareButton()->setChecked(true);
    session.Editor()->GetUpdateButton()->click();
    QCOMPARE(session.Working()->GetVolume(0)->GetHotSpareDrive()->GetID(), 4);
    session.Editor()->GetApplyButton()->click();
    QVERIFY(session.Server.WaitForCount(OxConfigCmdType, sent + 1));
    OxObject* pSent = session.Server.LastOf(OxConfigCmdType)->GetObject();
    QVERIFY(pSent && pSent->GetType() == OxBoxType);
    QCOMPARE(PolicyBoxFixture::Layout(static_cast<OxBox*>(pSent)), QStringLiteral("v0 hs4: m2[d0@0+300 d1@0+300]"));
    QCOMPARE(driver.Seen().size(), 1);
}

QTEST_MAIN(TestManagerLayoutCheck)
#include "tst_manager_layoutcheck.moc"
