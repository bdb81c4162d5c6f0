// The manager's commit path checks a layout against the box it was read from
// before it sends it, with the same check the daemon makes: a layout the box
// cannot hold is refused with the problem named and never sent; one that
// fits goes out.
#include <QtTest>

#include <memory>

#include "ManagerFixture.h"
#include "ModalBoxDriver.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPhysDrive.h"
#include "OxPolicy.h"
#include "ProductIdentity.h"

using namespace ManagerFixture;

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
};

void TestManagerLayoutCheck::initTestCase()
{
    ApplyOemIdentity();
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

QTEST_MAIN(TestManagerLayoutCheck)
#include "tst_manager_layoutcheck.moc"
