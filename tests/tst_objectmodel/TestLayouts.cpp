/*
 * Tests how partitions are laid out on drives and tied to volumes: the free-space search,
 * start-ordered partition lists, capacity sums, the size and place of a drive's hot-spare area,
 * the LBA range of each partial volume and the links cleared when any part is deleted. Sizes are
 * in layout units U, and a partition's end LBA is the first sector of its last unit, start + size
 * − U. MakeBox48 gives three plugged-in drives of 48 units, and AddVolume puts one partition per
 * drive into a single partial volume of a new volume.
 */
#include "ModelFixture.h"

#include "OxBox.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"

#include <QTest>

namespace {
// 0x100000 sectors, as partialVolumeGeometry shows: 3 units from 0 end at 0x200000, which is 2U.
const quint64 U = OX_LAYOUT_UNIT;

// A box with drives of 48 units in slots 0 to 2.
std::unique_ptr<OxBox> MakeBox48()
{
    // Drives come from the factory into slots 0 to 2, the slots GetDrive(0..2) finds later; they
    // are plugged in, which their partitions need in order to be usable.
    std::unique_ptr<OxBox> box(new OxBox);
    for (int i = 0; i < 3; ++i) {
        OxPhysDrive* pDrive = OxObjectFactory::GetFactory()->CreatePhysDrive(box.get());
        pDrive->SetCapacity(48 * U);
        pDrive->SetActualCapacity(48 * U);
        pDrive->SetPluggedIn(true);
    }
    return box;
}

// A volume with one partial volume of the mode over partitions of the
// given units on drives 0, 1, ...
OxLogicalVolume* AddVolume(OxBox* pBox, quint32 mode, const QList<std::pair<quint64, quint64>>& rParts)
{
    // rParts[i] is a start unit and unit count on drive i; an empty list leaves the partial volume
    // without partitions.
    OxObjectFactory* f = OxObjectFactory::GetFactory();
    OxLogicalVolume* pVolume = f->CreateLogicalVolume(pBox);
    OxPartialVolume* pPV = f->CreatePartialVolume(pVolume);
    pPV->SetMode(mode);
    for (int i = 0; i < rParts.size(); ++i)
        pPV->SetPartition(AddPartitionUnits(pBox->GetDrive(i), rParts[i].first, rParts[i].second), -1);
    return pVolume;
}
} // namespace

// findFreeSpace runs once per row of findFreeSpace_data; every other slot builds its own box.
class TestLayouts : public QObject
{
    Q_OBJECT

private slots:
    void findFreeSpace_data();
    void findFreeSpace();
    void findFreeSpaceMayTakeTheHotSpare();
    void partitionsStayInStartOrder();
    void partitionRules();
    void driveCapacities();
    void hotSpareSizeAndPlace();
    void hotSpareIsNeverInAPartialVolume();
    void partialVolumeGeometry();
    void partialVolumePositions();
    void partitionsFollowPartialVolumesThenPositions();
    void linkToVolumeLinksBothSides();
    void deletingInAnyOrderLeavesNoDanglingLinks();
};

void TestLayouts::findFreeSpace_data()
{
    // Each row builds the drive from layout pairs, asks for size sectors and states whether space
    // is found and at which sector; useActual lets the search run to the actual capacity, 1000
    // sectors above the nominal 48 units.
    QTest::addColumn<QList<quint64>>("layout"); // pairs of start unit, units
    QTest::addColumn<quint64>("size");
    QTest::addColumn<bool>("useActual");
    QTest::addColumn<bool>("found");
    QTest::addColumn<quint64>("start");

    // Partitions at units 0 to 15 and at 17 leave one free unit at 16 and 30 units from 18 on.
    const QList<quint64> twoParts = {0, 16, 17, 1};
    QTest::newRow("gap between partitions") << twoParts << 1 * U << false << true << 16 * U;
    QTest::newRow("after the last partition") << twoParts << 2 * U << false << true << 18 * U;
    // 32 units fit neither the one-unit gap nor the 30 units at the end.
    QTest::newRow("too large") << twoParts << 32 * U << false << false << quint64(0);
    QTest::newRow("empty drive, whole capacity") << QList<quint64>{} << 48 * U << false << true << quint64(0);
    QTest::newRow("empty drive, one sector more") << QList<quint64>{} << 48 * U + 1 << false << false
                                                  << quint64(0);
    QTest::newRow("actual capacity is the limit") << QList<quint64>{} << 48 * U + 1 << true << true
                                                  << quint64(0);
    // The partition at units 2 and 3 lies inside the one at 0 to 19, so its end opens no gap and
    // the space comes at 20.
    QTest::newRow("nested partition does not open a gap")
        << QList<quint64>{0, 20, 2, 2} << 4 * U << false << true << 20 * U;
}

void TestLayouts::findFreeSpace()
{
    QFETCH(QList<quint64>, layout);
    QFETCH(quint64, size);
    QFETCH(bool, useActual);
    QFETCH(bool, found);
    QFETCH(quint64, start);
    OxPhysDrive drive;
    drive.SetCapacity(48 * U);
    drive.SetActualCapacity(48 * U + 1000);
    for (int i = 0; i + 1 < layout.size(); i += 2)
        AddPartitionUnits(&drive, layout[i], layout[i + 1]);
    // A sentinel: on failure the out parameter must stay untouched.
    quint64 result = 12345;
    // The third argument, false here, keeps any hot-spare area in place; see the next test.
    QCOMPARE(drive.FindFreeSpace(size, result, false, useActual), found);
    QCOMPARE(result, found ? start : quint64(12345));
}

void TestLayouts::findFreeSpaceMayTakeTheHotSpare()
{
    auto box = MakeBox48();
    OxLogicalVolume* pVolume = AddVolume(box.get(), OxPartialVolume::ModeRAID1, {{0, 4}, {0, 4}});
    OxPhysDrive* pDrive = box->GetDrive(2);
    // Drive 2 holds units 0 to 39; the area protecting the RAID1 volume needs its 4-unit share of
    // one drive and sits at the end, 48 − 4 = 44.
    AddPartitionUnits(pDrive, 0, 40);
    pVolume->SetHotSpareDrive(pDrive);
    // Area of 4 units at units 44 to 47; 40 to 43 are free.
    QCOMPARE(pDrive->GetHotSparePartition(false)->GetStartLBA(), 44 * U);
    quint64 start = 0;
    QVERIFY(pDrive->FindFreeSpace(4 * U, start, false, false));
    QCOMPARE(start, 40 * U);
    // Six units fit only if the area is taken, and without permission it stays.
    QVERIFY(!pDrive->FindFreeSpace(6 * U, start, false, false));
    QVERIFY(pDrive->GetHotSparePartition(false));
    // Allowed to take the area, the search deletes it, unlinks the volume and finds 8 free units
    // from 40.
    QVERIFY(pDrive->FindFreeSpace(6 * U, start, true, false));
    QCOMPARE(start, 40 * U);
    QCOMPARE(pDrive->GetHotSparePartition(false), nullptr);
    QCOMPARE(pVolume->GetHotSpareDrive(), nullptr);
    QVERIFY(!WriteToString(*box).contains(QStringLiteral("hotspare")));
}

void TestLayouts::partitionsStayInStartOrder()
{
    OxPhysDrive drive;
    drive.SetCapacity(48 * U);
    OxPhysPartition* pA = AddPartitionUnits(&drive, 10, 1);
    // Same start 10 as pA, so pB goes after it; pC at 2 goes first.
    OxPhysPartition* pB = AddPartitionUnits(&drive, 10, 2);
    OxPhysPartition* pC = AddPartitionUnits(&drive, 2, 1);
    QCOMPARE(drive.GetPartitionAt(0), pC);
    QCOMPARE(drive.GetPartitionAt(1), pA);
    QCOMPARE(drive.GetPartitionAt(2), pB);
    // Moving the start re-sorts the list, so pC goes last.
    pC->SetStartLBA(20 * U);
    QCOMPARE(drive.GetPartitionIndex(pC), 2);
    // FindPartition matches by start LBA.
    QCOMPARE(drive.FindPartition(10 * U), pA);
    QCOMPARE(drive.GetPartitionIndex(nullptr), -1);

    // A partition of another drive moves here.
    OxPhysDrive other;
    // Adding a partition another drive holds moves it; the old drive keeps pB and pC, and
    // RemovePartition there then finds nothing.
    QVERIFY(other.AddPartition(pA));
    QCOMPARE(pA->GetDrive(), &other);
    QCOMPARE(drive.GetNumPartitions(), 2u);
    QCOMPARE(drive.RemovePartition(pA), nullptr);
    QVERIFY(!drive.AddPartition(nullptr));
    QCOMPARE(drive.GetFirstPartition(), pB);
    QCOMPARE(drive.GetNextPartition(), pC);
    QCOMPARE(drive.GetNextPartition(), nullptr);
}

void TestLayouts::partitionRules()
{
    OxPhysPartition loose;
    // A new partition is one unit long.
    QCOMPARE(loose.GetSize(), U);
    loose.SetStartLBA(3 * U);
    loose.SetSize(2 * U);
    // 3U + 2U − U = 4U.
    QCOMPARE(loose.GetEndLBA(), 4 * U);
    // Without a drive it is not usable and its drive id is -1.
    QVERIFY(!loose.IsUsable());
    QCOMPARE(loose.GetDriveID(), -1);
    QCOMPARE(loose.GetBox(), nullptr);

    auto box = MakeBox48();
    // Three 2-unit partitions on drives 0 to 2 at positions 0 to 2; the next line adds a fourth on
    // drive 0 at position 3.
    OxLogicalVolume* pVolume = AddVolume(box.get(), OxPartialVolume::ModeRAID10,
                                         {{0, 2}, {0, 2}, {0, 2}});
    OxPartialVolume* pPV = pVolume->GetPartialVolume(0);
    pPV->SetPartition(AddPartitionUnits(box->GetDrive(0), 2, 2), 3);
    // RAID10 pairs positions 0 with 1 and 2 with 3 as mirror partners; two mirrored pairs of 2
    // units give a capacity of 4 units.
    QCOMPARE(pPV->GetPartition(2)->GetMirrorPartner(), pPV->GetPartition(3));
    QCOMPARE(pPV->GetPartition(1)->GetMirrorPartner(), pPV->GetPartition(0));
    QCOMPARE(pPV->GetCapacity(), 4 * U);
    // Switching to RAID0 drops the partners.
    pPV->SetMode(OxPartialVolume::ModeRAID0);
    QCOMPARE(pPV->GetPartition(2)->GetMirrorPartner(), nullptr);
    QCOMPARE(pPV->GetModeName(), QStringLiteral("RAID0/Fast/Striping"));
    // A mode number with no name reads as Unknown.
    pPV->SetMode(9);
    QCOMPARE(pPV->GetModeName(), QStringLiteral("Unknown"));

    OxPhysPartition* pPartition = pPV->GetPartition(0);
    QVERIFY(pPartition->IsUsable());
    // Status 2 and an unplugged drive each make the partition unusable.
    pPartition->SetStatus(2);
    QVERIFY(!pPartition->IsUsable());
    pPartition->SetStatus(0);
    box->GetDrive(0)->SetPluggedIn(false);
    QVERIFY(!pPartition->IsUsable());
    QCOMPARE(pPartition->GetLogicalVolume(), pVolume);
    QCOMPARE(pPartition->GetBox(), box.get());
}

void TestLayouts::driveCapacities()
{
    auto box = MakeBox48();
    OxPhysDrive* pDrive = box->GetDrive(0);
    // On an empty drive both measures are the full 48 units.
    QCOMPARE(pDrive->GetCapacityAfterLastPartition(), 48 * U);
    QCOMPARE(pDrive->GetFreeCapacity(false), 48 * U);
    OxLogicalVolume* pFirst = AddVolume(box.get(), OxPartialVolume::ModeRAID1, {{0, 4}, {0, 4}});
    OxLogicalVolume* pSecond = AddVolume(box.get(), OxPartialVolume::ModeRAID1, {{4, 6}, {4, 6}});
    // Drive 0 now holds units 0 to 3 of the first volume, 4 to 9 of the second and a loose
    // partition at 10 to 12.
    AddPartitionUnits(pDrive, 10, 3);
    QCOMPARE(pDrive->GetNumVolumes(), 2u);
    QCOMPARE(pDrive->GetVolumeSize(pSecond), 6 * U);
    QCOMPARE(pFirst->GetSizeOnDrive(pDrive), 4 * U);
    QCOMPARE(pFirst->GetSizeOnDrive(nullptr), quint64(0));
    // 48 − 4 − 6 − 3 = 35 units free.
    QCOMPARE(pDrive->GetFreeCapacity(false), 35 * U);
    // Measured from the last partition's end LBA, 12U: 48 − 12 = 36.
    QCOMPARE(pDrive->GetCapacityAfterLastPartition(), 36 * U);
    QCOMPARE(pFirst->GetCapacity(), 4 * U);

    // The hot-spare area counts with its computed size in the free
    // capacity, but not as the last partition.
    pFirst->SetHotSpareDrive(pDrive);
    // Drive 0 becomes the spare for pFirst, whose largest share on one drive is 4 units; free
    // capacity drops to 35 − 4 = 31.
    QCOMPARE(pDrive->GetHotSpareSize(), 4 * U);
    QCOMPARE(pDrive->GetFreeCapacity(false), 31 * U);
    QCOMPARE(pDrive->GetCapacityAfterLastPartition(), 36 * U);

    // A partition beyond the capacity leaves nothing after it.
    AddPartitionUnits(pDrive, 60, 1);
    // The partition at 60 lies past the 48-unit capacity, so the result is 0 rather than a wrapped
    // value; its one unit still comes off the free capacity, 31 − 1 = 30.
    QCOMPARE(pDrive->GetCapacityAfterLastPartition(), quint64(0));
    QCOMPARE(pDrive->GetFreeCapacity(false), 30 * U);
}

void TestLayouts::hotSpareSizeAndPlace()
{
    auto box = MakeBox48();
    OxPhysDrive* pSpare = box->GetDrive(2);
    OxLogicalVolume* pFirst = AddVolume(box.get(), OxPartialVolume::ModeRAID1, {{0, 2}, {0, 2}});
    // Adding the volume creates the area at pFirst's 2-unit share, placed at the end from 46 with
    // end LBA 47.
    QVERIFY(pSpare->AddVolumeToHotSpare(pFirst));
    OxHotSparePartition* pHotSpare = pSpare->GetHotSparePartition(false);
    QVERIFY(pHotSpare);
    QCOMPARE(pFirst->GetHotSpareDrive(), pSpare);
    QCOMPARE(pHotSpare->GetSize(), 2 * U);
    QCOMPARE(pHotSpare->GetStartLBA(), 46 * U);
    QCOMPARE(pHotSpare->GetEndLBA(), 47 * U);

    // The largest share of one drive, not the sum.
    OxObjectFactory* f = OxObjectFactory::GetFactory();
    OxLogicalVolume* pSecond = f->CreateLogicalVolume(box.get());
    OxPartialVolume* pPV = f->CreatePartialVolume(pSecond);
    // Drive 1 now holds 2 units of pFirst and 3 of pSecond, 5 in all, while drive 0 holds 2, so
    // the area needs 5.
    pPV->SetPartition(AddPartitionUnits(box->GetDrive(1), 2, 3), -1);
    QCOMPARE(pHotSpare->GetRequiredSize(pSecond), 5 * U);
    // With no extra volume, the need of the volumes already protected, 2 units, is given.
    QCOMPARE(pHotSpare->GetRequiredSize(nullptr), 2 * U);
    pSecond->SetHotSpareDrive(pSpare);
    QCOMPARE(pHotSpare->GetSize(), 5 * U);
    QCOMPARE(pSpare->GetPartitionAt(0), pHotSpare);
    // Grown to 5 units, the area starts at 48 − 5 = 43 and is still the drive's only partition.
    QCOMPARE(pHotSpare->GetStartLBA(), 43 * U);

    // Protecting twice changes nothing; dropping one shrinks the area.
    QVERIFY(pHotSpare->AddVolume(pFirst));
    QCOMPARE(pHotSpare->GetNumVolumes(), 2u);
    QVERIFY(!pHotSpare->HasVolume(nullptr));
    // Dropping pSecond unlinks it and the area shrinks back to 2 units; dropping it again changes
    // nothing.
    pSpare->RemoveVolumeFromHotSpare(pSecond);
    QCOMPARE(pSecond->GetHotSpareDrive(), nullptr);
    QCOMPARE(pHotSpare->GetSize(), 2 * U);
    pSpare->RemoveVolumeFromHotSpare(pSecond);
    QCOMPARE(pHotSpare->GetNumVolumes(), 1u);

    // A partition larger than 2^32 sectors counts whole; one without a
    // drive in slots 0 to 4 does not count.
    OxPhysDrive* pBig = f->CreatePhysDrive(box.get());
    pBig->SetCapacity(Q_UINT64_C(0x200000000));
    OxPhysDrive* pFar = f->CreatePhysDrive(box.get());
    pFar->SetCapacity(48 * U);
    QVERIFY(pFar->SetID(5));
    // pBig's 0x1800 units are 0x180000000 sectors, beyond 2^32; pFar's 0x2000 units are ignored
    // because its id is 5.
    pPV->SetPartition(AddPartitionUnits(pBig, 0, 0x1800), 1);
    pPV->SetPartition(AddPartitionUnits(pFar, 0, 0x2000), 2);
    QCOMPARE(pHotSpare->GetRequiredSize(pSecond), Q_UINT64_C(0x180000000));

    // Its last volume gone, the area leaves the drive.
    pFirst->SetHotSpareDrive(nullptr);
    QCOMPARE(pSpare->GetHotSparePartition(false), nullptr);

    // An area protecting nothing sits at the drive's end and lists nothing.
    OxHotSparePartition* pEmpty = pSpare->GetHotSparePartition(true);
    QCOMPARE(WriteToString(*pEmpty),
             QStringLiteral("\t\t\t<OxHotSparePartition StartLBA='50331648' EndLBA='49283072'"
                            " Status='0' RebuildProgress='0' Modified='0'>\n"
                            "\t\t\t</OxHotSparePartition>\n"));
}

void TestLayouts::hotSpareIsNeverInAPartialVolume()
{
    auto box = MakeFixtureBox();
    OxHotSparePartition* pHotSpare = box->GetDrive(2)->GetHotSparePartition(false);
    OxPartialVolume* pMirror = box->GetVolume(0)->GetPartialVolume(0);
    // The area is refused both appended and at position 3, and ReplacePartition leaves drive 0's
    // partition at position 0.
    QVERIFY(!pMirror->SetPartition(pHotSpare, -1));
    QVERIFY(!pMirror->SetPartition(pHotSpare, 3));
    pMirror->ReplacePartition(pMirror->GetPartition(0), pHotSpare);
    QCOMPARE(pHotSpare->GetPartialVolume(), nullptr);
    QCOMPARE(pMirror->GetPartition(0)->GetDriveID(), 0);
    // Linking it to volume 0's partial volume 0 is refused as well.
    QVERIFY(!pHotSpare->LinkToVolume(0, 0));
    // Its size is still computed (this would recurse without end otherwise).
    QCOMPARE(pHotSpare->GetSize(), 10 * U);
}

void TestLayouts::partialVolumeGeometry()
{
    auto box = MakeBox48();
    OxObjectFactory* f = OxObjectFactory::GetFactory();
    OxLogicalVolume* pVolume = AddVolume(box.get(), OxPartialVolume::ModeRAID1, {{0, 3}, {0, 3}});
    OxPartialVolume* pFirst = pVolume->GetPartialVolume(0);
    OxPartialVolume* pSecond = f->CreatePartialVolume(pVolume);
    // RAID1 over two 3-unit partitions spans units 0 to 2, end LBA 2U = 0x200000; an empty partial
    // volume reports 0 for both.
    QCOMPARE(pFirst->GetStartLBA(), quint64(0));
    QCOMPARE(pFirst->GetEndLBA(), quint64(0x200000));
    QCOMPARE(pSecond->GetStartLBA(), quint64(0));
    QCOMPARE(pSecond->GetEndLBA(), quint64(0));
    pSecond->SetMode(OxPartialVolume::ModeConcat);
    pSecond->SetPartition(AddPartitionUnits(box->GetDrive(0), 3, 2), -1);
    // A partial volume starts one unit after the previous one's end, 2U + U = 3U, and its 2 units
    // end at 4U; the volume's capacity is 3 + 2 = 5 units.
    QCOMPARE(pSecond->GetStartLBA(), quint64(0x300000));
    QCOMPARE(pSecond->GetEndLBA(), quint64(0x400000));
    QCOMPARE(pSecond->GetPreviousPartialVolume(), pFirst);
    QCOMPARE(pFirst->GetPreviousPartialVolume(), nullptr);
    QCOMPARE(pVolume->GetCapacity(), 5 * U);

    // The previous partial volume without partitions ends at 0.
    OxPartialVolume* pThird = f->CreatePartialVolume(pVolume);
    OxPartialVolume* pFourth = f->CreatePartialVolume(pVolume);
    pFourth->SetPartition(AddPartitionUnits(box->GetDrive(1), 3, 1), -1);
    QCOMPARE(pThird->GetEndLBA(), quint64(0));
    // pThird is empty and ends at 0, so pFourth starts at 0 + U = 0x100000.
    QCOMPARE(pFourth->GetStartLBA(), quint64(0x100000));

    // Removing a partial volume of a protected volume shrinks the area.
    pVolume->SetHotSpareDrive(box->GetDrive(2));
    OxHotSparePartition* pHotSpare = box->GetDrive(2)->GetHotSparePartition(false);
    // Drive 0 holds 3 + 2 = 5 units of the volume and drive 1 holds 3 + 1 = 4; the area takes the
    // larger.
    QCOMPARE(pHotSpare->GetSize(), 5 * U);
    std::unique_ptr<OxPartialVolume> removed(pVolume->RemovePartialVolume(pSecond));
    QCOMPARE(removed.get(), pSecond);
    // Drive 1 now holds the largest share: 3 + 1 units.
    QCOMPARE(pHotSpare->GetSize(), 4 * U);
    QCOMPARE(pHotSpare->GetEndLBA(), 47 * U);
    QVERIFY(pVolume->IsModified());
    // A partial volume no longer in the volume gives nullptr.
    QCOMPARE(pVolume->RemovePartialVolume(pSecond), nullptr);
}

void TestLayouts::partitionsFollowPartialVolumesThenPositions()
{
    auto box = MakeBox48();
    OxObjectFactory* f = OxObjectFactory::GetFactory();
    OxLogicalVolume* pVolume = AddVolume(box.get(), OxPartialVolume::ModeRAID10, {{0, 2}, {0, 2}, {0, 2}});
    OxPartialVolume* pFirst = pVolume->GetPartialVolume(0);
    // An empty partial volume between two full ones adds nothing.
    f->CreatePartialVolume(pVolume);
    OxPartialVolume* pThird = f->CreatePartialVolume(pVolume);
    pThird->SetMode(OxPartialVolume::ModeConcat);
    OxPhysPartition* pLast = AddPartitionUnits(box->GetDrive(1), 2, 3);
    QVERIFY(pThird->SetPartition(pLast, -1));
    // A position left empty is passed over; the positions behind it count.
    OxPhysPartition* pReleased = pFirst->GetPartition(0);
    // Setting null at position 0 releases that partition and leaves the position empty.
    QVERIFY(pFirst->SetPartition(nullptr, 0));

    const QList<OxPhysPartition*> expected{pFirst->GetPartition(1), pFirst->GetPartition(2), pLast};
    // Partitions walks partial volumes in order and positions within each, skipping empty ones; a
    // volume without partial volumes gives an empty list.
    QCOMPARE(pVolume->Partitions(), expected);
    QVERIFY(!pVolume->Partitions().contains(pReleased));
    QVERIFY(OxLogicalVolume().Partitions().isEmpty());
}

void TestLayouts::partialVolumePositions()
{
    auto box = MakeBox48();
    OxLogicalVolume* pVolume = AddVolume(box.get(), OxPartialVolume::ModeRAID10, {{0, 2}, {0, 2}});
    OxPartialVolume* pPV = pVolume->GetPartialVolume(0);
    OxPhysPartition* pThird = AddPartitionUnits(box->GetDrive(2), 0, 2);
    // -1 appends at position 2.
    QVERIFY(pPV->SetPartition(pThird, -1));
    QCOMPARE(pPV->GetPartition(2), pThird);
    OxPhysPartition* pFourth = AddPartitionUnits(box->GetDrive(2), 2, 2);
    // Position 4 would leave 3 empty and is refused, as are negative indexes, 0x80000000 among
    // them once read as int; each refusal leaves pFourth unlinked.
    QVERIFY(!pPV->SetPartition(pFourth, 4));
    QVERIFY(!pPV->SetPartition(pFourth, -2));
    QVERIFY(!pPV->SetPartition(pFourth, int(0x80000000u)));
    QCOMPARE(pFourth->GetPartialVolume(), nullptr);
    QCOMPARE(pPV->GetPartition(4), nullptr);
    // Out-of-range removal gives nullptr.
    QCOMPARE(pPV->RemovePartitionAt(7), nullptr);

    // A modified partition moved from another partial volume marks both.
    box->SetModified(true);
    box->SetModified(false);
    // A bypass volume whose empty partial volume takes pFourth at position 0.
    OxLogicalVolume* pOther = AddVolume(box.get(), OxPartialVolume::ModeBypass, {});
    OxPartialVolume* pOtherPV = pOther->GetPartialVolume(0);
    QVERIFY(pOtherPV->SetPartition(pFourth, 0));
    box->SetModified(true);
    box->SetModified(false);
    // ReadAttributes marks only pFourth without spreading, so any flag on the partial volumes
    // below comes from the move itself.
    pFourth->ReadAttributes(Attributes({{"Modified", "1"}}));
    // Position 3 equals the count, so this appends, taking pFourth from the other partial volume.
    QVERIFY(pPV->SetPartition(pFourth, 3));
    QCOMPARE(pOtherPV->GetNumPartitions(), 0u);
    QVERIFY(pOtherPV->IsModified());
    QVERIFY(pPV->IsModified());

    // Setting a position that holds a partition releases it (to its drive).
    OxPhysPartition* pFirst = pPV->GetPartition(0);
    QVERIFY(pPV->SetPartition(nullptr, 0));
    QCOMPARE(pFirst->GetPartialVolume(), nullptr);
    QCOMPARE(pFirst->GetDrive(), box->GetDrive(0));

    // Replacing links the new partition in the old one's place.
    OxPhysPartition* pNew = AddPartitionUnits(box->GetDrive(0), 5, 2);
    OxPhysPartition* pOld = pPV->GetPartition(1);
    // pNew takes position 1 and pOld is unlinked from the partial volume.
    pPV->ReplacePartition(pOld, pNew);
    QCOMPARE(pPV->GetPartition(1), pNew);
    QCOMPARE(pNew->GetPartialVolume(), pPV);
    QCOMPARE(pOld->GetPartialVolume(), nullptr);
    // pOld is no longer in pPV, so nothing is replaced and pFirst stays unlinked.
    pPV->ReplacePartition(pOld, pFirst);
    QCOMPARE(pFirst->GetPartialVolume(), nullptr);
}

void TestLayouts::linkToVolumeLinksBothSides()
{
    auto box = MakeFixtureBox();
    OxPhysPartition* pLoose = box->GetDrive(1)->GetPartitionAt(1);
    // There is no partial volume 7 in volume 0 and no volume 3, so both are refused.
    QVERIFY(!pLoose->LinkToVolume(0, 7));
    QVERIFY(!pLoose->LinkToVolume(3, 1));
    // As read from a file in which the volumes came before the partition.
    pLoose->ReadAttributes(Attributes({{"LogicalVolumeID", "1"}, {"PartialVolumeID", "0"}}));
    OxPartialVolume* pJbod = box->GetVolume(1)->GetPartialVolume(0);
    QCOMPARE(pLoose->GetPartialVolume(), pJbod);
    QCOMPARE(pJbod->GetPartition(1), pLoose);
    QVERIFY(pLoose->LinkToVolume(0, 1));

    // Deleting the volume takes the partition with it, off its drive.
    delete box->RemoveVolume(1);
    QCOMPARE(box->GetDrive(1)->GetNumPartitions(), 1u);
    QCOMPARE(box->GetDrive(2)->GetNumPartitions(), 1u);
}

void TestLayouts::deletingInAnyOrderLeavesNoDanglingLinks()
{
    // Under the address sanitizer a stale link in any of these shows up as
    // a use after free.
    {
        auto box = MakeFixtureBox();
        // Deleting drives directly unlinks them: the volume loses drive 2 as hot spare and keeps
        // only drive 1's partition, which still writes out.
        delete box->GetDrive(0);
        delete box->GetDrive(2);
        QCOMPARE(box->GetVolume(0)->GetHotSpareDrive(), nullptr);
        QCOMPARE(box->GetVolume(0)->GetPartialVolume(0)->GetNumPartitions(), 1u);
        QVERIFY(WriteToString(*box).contains(QStringLiteral("DriveId='1'")));
    }
    {
        auto box = MakeFixtureBox();
        // Deleting volume 0 removes the area it was last protected by and its partition on drive
        // 0.
        delete box->GetVolume(0);
        QCOMPARE(box->GetDrive(2)->GetHotSparePartition(false), nullptr);
        QCOMPARE(box->GetDrive(0)->GetNumPartitions(), 0u);
        // Deleting a partial volume removes its partition from drive 2.
        delete box->GetVolume(1)->GetPartialVolume(0);
        QCOMPARE(box->GetDrive(2)->GetNumPartitions(), 0u);
    }
    {
        auto box = MakeFixtureBox();
        // Deleting a partition empties its position; deleting the area then unlinks the volume.
        delete box->GetDrive(1)->GetPartitionAt(0);
        QCOMPARE(box->GetVolume(0)->GetPartialVolume(0)->GetPartition(1), nullptr);
        delete box->GetDrive(2)->GetHotSparePartition(false);
        QCOMPARE(box->GetVolume(0)->GetHotSpareDrive(), nullptr);
        // A clone writes out the same text as the box after these deletions.
        std::unique_ptr<OxBox> clone(box->Clone());
        QCOMPARE(WriteToString(*clone), WriteToString(*box));
    }
}

// Runs every TestLayouts slot with the given arguments and returns QTest::qExec's result.
int RunLayoutTests(int argc, char** argv)
{
    TestLayouts tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "TestLayouts.moc"
