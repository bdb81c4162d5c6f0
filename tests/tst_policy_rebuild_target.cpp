// Where a rebuild copy goes, planned on a box built in memory: in place, on
// the volume's hot-spare drive, on another drive, or nowhere; the plan
// leaves the box as it was. No daemon.

#include <QtTest>

#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "OxRebuildTarget.h"
#include "OxSystem.h"
#include "PolicyBoxFixture.h"

using PolicyBoxFixture::Units;

namespace {

// What a case changes on the box after the SAFE volume of 100 units over
// drives 0 and 1 is made.
enum class Change {
    None,
    BrokenDriveNotReady,   // drive 1 in its slot but not ready
    BrokenDriveSmaller,    // a smaller drive now in slot 1
    BrokenDriveFull,       // drive 1 holds two more partitions (three in all)
    SourceNotReady,
    BrokenNotMarked,       // the half is still normal
    OtherDrivesFull,       // drives 2 to 4 hold three partitions each
    SpareAlsoHoldsOne,     // the hot-spare drive holds one partition beside its area
    SpareHoldsTwo,         // ... and two: three in all
    SpareAreaNeeded,       // the spare's room lies only in its hot-spare area
    SourceReplaced,        // a blank in the source's slot
    BrokenSlotHoldsMoved,  // slot 1 holds the drive slot 2 expects
    BrokenSlotHoldsOthers, // slot 1 holds the drive another box expects
    SpareIsOthers,         // the hot-spare drive is one another box expects
    BrokenSlotNoSerial,    // slot 1 holds a drive that gives no serial number
    SpareNoSerial,         // so does the hot-spare drive
    BrokenSlotBlank,       // slot 1 holds a blank, and no other half
    BrokenSlotBlankOther,  // slot 1 holds a blank, and its own drive a half of another volume
    SpareHoldsSource,      // the volume's hot-spare drive is the source's own drive
};

} // namespace

Q_DECLARE_METATYPE(Change)

class TestPolicyRebuildTarget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rebuildTarget_data();
    void rebuildTarget();
};

void TestPolicyRebuildTarget::rebuildTarget_data()
{
    QTest::addColumn<QList<quint64>>("drives");
    QTest::addColumn<QList<bool>>("plugged");
    QTest::addColumn<int>("hotSpare");
    QTest::addColumn<Change>("change");
    // The drive the copy goes to (-1: none) and the start in units.
    QTest::addColumn<int>("target");
    QTest::addColumn<quint64>("start");

    const QList<quint64> three{400, 400, 400, 0, 0};
    const QList<bool> threePlugged{true, true, true, false, false};
    const QList<quint64> five{400, 400, 400, 400, 400};
    QTest::newRow("in place") << three << threePlugged << -1 << Change::None << 1 << quint64(0);
    QTest::newRow("in place, though a hot spare is there")
        << three << threePlugged << 2 << Change::None << 1 << quint64(0);
    QTest::newRow("hot spare for a drive not ready")
        << three << threePlugged << 2 << Change::BrokenDriveNotReady << 2 << quint64(0);
    QTest::newRow("hot spare beside one partition")
        << three << threePlugged << 2 << Change::SpareAlsoHoldsOne << 2 << quint64(150);
    QTest::newRow("hot spare, its area given up")
        << three << threePlugged << 2 << Change::SpareAreaNeeded << 2 << quint64(250);
    QTest::newRow("other drive when the spare is full")
        << five << QList<bool>{} << 2 << Change::SpareHoldsTwo << 3 << quint64(0);
    QTest::newRow("other drive for a drive not ready")
        << three << threePlugged << -1 << Change::BrokenDriveNotReady << 2 << quint64(0);
    QTest::newRow("other drive for a smaller drive")
        << three << threePlugged << -1 << Change::BrokenDriveSmaller << 2 << quint64(0);
    QTest::newRow("other drive for a full drive")
        << three << threePlugged << -1 << Change::BrokenDriveFull << 2 << quint64(0);
    QTest::newRow("nowhere: the other drives are full")
        << five << QList<bool>{} << -1 << Change::OtherDrivesFull << -1 << quint64(0);
    QTest::newRow("nowhere: only the volume's own drives")
        << QList<quint64>{400, 400, 0, 0, 0} << QList<bool>{true, true, false, false, false} << -1
        << Change::BrokenDriveNotReady << -1 << quint64(0);
    QTest::newRow("nowhere: a smaller drive and no other")
        << QList<quint64>{400, 400, 0, 0, 0} << QList<bool>{true, true, false, false, false} << -1
        << Change::BrokenDriveSmaller << -1 << quint64(0);
    QTest::newRow("other drive: the broken half's slot holds a drive another slot expects")
        << three << threePlugged << -1 << Change::BrokenSlotHoldsMoved << 2 << quint64(0);
    QTest::newRow("other drive: the broken half's slot holds a drive another box expects")
        << three << threePlugged << -1 << Change::BrokenSlotHoldsOthers << 2 << quint64(0);
    QTest::newRow("other drive: the hot-spare drive is one another box expects")
        << five << QList<bool>{} << 2 << Change::SpareIsOthers << 3 << quint64(0);
    // A copy records its destination drive as its slot's: never one that
    // gives no serial number, nor one whose slot's own drive holds a half
    // of another volume.
    QTest::newRow("other drive: the broken half's slot holds a drive without serial number")
        << three << threePlugged << -1 << Change::BrokenSlotNoSerial << 2 << quint64(0);
    QTest::newRow("other drive: the hot-spare drive gives no serial number")
        << five << QList<bool>{} << 2 << Change::SpareNoSerial << 3 << quint64(0);
    QTest::newRow("in place onto a blank, its slot giving up no other half")
        << three << threePlugged << -1 << Change::BrokenSlotBlank << 1 << quint64(0);
    QTest::newRow("other drive: a blank where another volume's half lies")
        << three << threePlugged << -1 << Change::BrokenSlotBlankOther << 2 << quint64(0);
    QTest::newRow("other drive: the hot-spare drive holds the source")
        << three << threePlugged << -1 << Change::SpareHoldsSource << 2 << quint64(0);
    QTest::newRow("no source: a blank in its slot")
        << three << threePlugged << -1 << Change::SourceReplaced << -1 << quint64(0);
    QTest::newRow("no source") << three << threePlugged << -1 << Change::SourceNotReady << -1 << quint64(0);
    QTest::newRow("half not broken") << three << threePlugged << -1 << Change::BrokenNotMarked << -1 << quint64(0);
}

void TestPolicyRebuildTarget::rebuildTarget()
{
    QFETCH(QList<quint64>, drives);
    QFETCH(QList<bool>, plugged);
    QFETCH(int, hotSpare);
    QFETCH(Change, change);
    QFETCH(int, target);
    QFETCH(quint64, start);

    std::unique_ptr<OxBox> pBox = PolicyBoxFixture::MakeBox(drives, plugged);
    // As read after an install: each slot expects the drive it holds.
    for (quint32 i = 0; i < pBox->GetNumDrives(); ++i)
        pBox->GetDriveAt(i)->SetExpectedSerialNumber(pBox->GetDriveAt(i)->GetSerialNumber());
    OxPolicy policy;
    QString message;
    OxLogicalVolume* pVolume =
        policy.CreateSafeVolume(*pBox, message, {Units(100), Units(100), 0, 0, 0}, hotSpare, -1);
    QVERIFY2(pVolume, qPrintable(message));
    OxPhysPartition* pSource = pBox->GetDrive(0)->GetPartitionAt(0);
    OxPhysPartition* pBroken = pSource->GetMirrorPartner();
    QVERIFY(pBroken && pBroken->GetDrive() == pBox->GetDrive(1));
    pBroken->SetStatus(2);

    // The source on the drive its slot expects.
    pBox->GetDrive(0)->SetExpectedSerialNumber(pBox->GetDrive(0)->GetSerialNumber());
    switch (change) {
    case Change::SourceReplaced:
        pBox->GetDrive(0)->SetSerialNumber(QStringLiteral("BLANK0"));
        break;
    case Change::None:
        break;
    case Change::BrokenDriveNotReady:
        pBox->GetDrive(1)->SetReadyForAction(false);
        break;
    case Change::BrokenDriveSmaller:
        pBox->GetDrive(1)->SetCapacity(Units(50));
        pBox->GetDrive(1)->SetActualCapacity(Units(50) + 1000);
        break;
    case Change::BrokenDriveFull:
        PolicyBoxFixture::AddLoosePartitions(pBox.get(), QStringLiteral("d1@100+10 d1@110+10"));
        break;
    case Change::SourceNotReady:
        pBox->GetDrive(0)->SetReadyForAction(false);
        break;
    case Change::BrokenNotMarked:
        pBroken->SetStatus(0);
        break;
    case Change::OtherDrivesFull:
        PolicyBoxFixture::AddLoosePartitions(
            pBox.get(), QStringLiteral("d2@0+10 d2@10+10 d2@20+10 d3@0+10 d3@10+10 d3@20+10 d4@0+10 d4@10+10 d4@20+10"));
        pBox->GetDrive(1)->SetReadyForAction(false);
        break;
    case Change::SpareAlsoHoldsOne:
        PolicyBoxFixture::AddLoosePartitions(pBox.get(), QStringLiteral("d2@0+150"));
        pBox->GetDrive(1)->SetReadyForAction(false);
        break;
    case Change::SpareAreaNeeded:
        PolicyBoxFixture::AddLoosePartitions(pBox.get(), QStringLiteral("d2@0+250"));
        pBox->GetDrive(1)->SetReadyForAction(false);
        break;
    case Change::SpareHoldsTwo:
        PolicyBoxFixture::AddLoosePartitions(pBox.get(), QStringLiteral("d2@0+10 d2@10+10"));
        pBox->GetDrive(1)->SetReadyForAction(false);
        break;
    case Change::SpareHoldsSource:
        pVolume->SetHotSpareDrive(pBox->GetDrive(0));
        pBox->GetDrive(1)->SetReadyForAction(false);
        break;
    default:
        break;
    }
    // The boxes as last read: box BOX-1 expects FOREIGN in its slot 1.
    std::unique_ptr<OxSystem> pLastRead = PolicyBoxFixture::MakeSystem({{400, 400, 400, 0, 0}, {400, 400}});
    pLastRead->GetBoxAt(1)->GetDrive(1)->SetExpectedSerialNumber(QStringLiteral("FOREIGN"));
    switch (change) {
    case Change::BrokenSlotHoldsMoved:
        // Slot 2 expects the drive now in slot 1, and holds a new drive.
        pBox->GetDrive(2)->SetExpectedSerialNumber(pBox->GetDrive(1)->GetSerialNumber());
        pBox->GetDrive(1)->SetExpectedSerialNumber(QStringLiteral("GONE1"));
        pBox->GetDrive(2)->SetSerialNumber(QStringLiteral("NEW2"));
        break;
    case Change::BrokenSlotHoldsOthers:
        pBox->GetDrive(1)->SetSerialNumber(QStringLiteral("FOREIGN"));
        break;
    case Change::SpareIsOthers:
        pBox->GetDrive(2)->SetSerialNumber(QStringLiteral("FOREIGN"));
        pBox->GetDrive(1)->SetReadyForAction(false);
        break;
    case Change::BrokenSlotNoSerial:
        pBox->GetDrive(1)->SetSerialNumber(QString());
        break;
    case Change::SpareNoSerial:
        pBox->GetDrive(2)->SetSerialNumber(QString());
        pBox->GetDrive(1)->SetReadyForAction(false);
        break;
    case Change::BrokenSlotBlank:
        pBox->GetDrive(1)->SetSerialNumber(QStringLiteral("BLANK1"));
        break;
    case Change::BrokenSlotBlankOther:
        QVERIFY(PolicyBoxFixture::AddBigVolume(pBox.get(), 5, 1, 50));
        pBox->GetDrive(1)->SetSerialNumber(QStringLiteral("BLANK1"));
        break;
    default:
        break;
    }
    const QString before = PolicyBoxFixture::Layout(pBox.get()) + PolicyBoxFixture::HotSpares(pBox.get());

    const OxRebuildTarget::Target chosen =
        OxRebuildTarget::Choose(*pBox, OxMirrorRules::PlaceOf(pSource), pLastRead.get());
    QCOMPARE(PolicyBoxFixture::Layout(pBox.get()) + PolicyBoxFixture::HotSpares(pBox.get()), before);
    QCOMPARE(pBroken->GetDrive(), pBox->GetDrive(1));
    QCOMPARE(chosen.eKind != OxRebuildTarget::Kind::None, target >= 0);
    if (target < 0)
        return;
    QCOMPARE(chosen.iDriveID, target);
    QCOMPARE(chosen.uiStartLBA, Units(start));
    const OxRebuildTarget::Kind kind = target == 1           ? OxRebuildTarget::Kind::InPlace
                                       : target == hotSpare ? OxRebuildTarget::Kind::HotSpare
                                                            : OxRebuildTarget::Kind::OtherDrive;
    QCOMPARE(chosen.eKind, kind);
    QCOMPARE(chosen.bTakesHotSpareArea, change == Change::SpareAreaNeeded);
}

QTEST_GUILESS_MAIN(TestPolicyRebuildTarget)
#include "tst_policy_rebuild_target.moc"
