/*
 * Checks the model's capacity limits and its look-up keys with Qt Test. Each container is filled
 * to its maximum, must refuse one more child, and must keep its count. Ids and system names used
 * as keys are changed, and the look-ups are checked again. Hot-spare areas are checked for staying
 * one per drive, for where they start and end when the spare drive is small or empty, and for
 * being placed even on a drive that already holds its maximum partitions. RunLimitTests runs all
 * slots through QTest::qExec.
 */
#include "ModelFixture.h"

#include "OxBox.h"
#include "OxConfiguration.h"
#include "OxEmailNotifyCmd.h"
#include "OxEvent.h"
#include "OxEventLog.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxNotifyEvent.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"

#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Shorthand for the layout unit, so capacities and start sectors below read as multiples of it.
constexpr quint64 U = OX_LAYOUT_UNIT;

} // namespace

// What the model can ever hold, and the look-ups that stay right while
// keys change.
class TestLimits : public QObject
{
    Q_OBJECT

private slots:
    void containersRefuseWhatTheModelCannotHold_data();
    void containersRefuseWhatTheModelCannotHold();
    void keysFollowTheirChildren();
    void systemsRenamedOntoATakenName();
    void oneHotSpareAreaPerDrive();
    void hotSpareAreaNeverWraps_data();
    void hotSpareAreaNeverWraps();
    void hotSpareAreaOnAFullDrive();
    void eventsBelongToOneLog();
};

// Each row pairs a container's maximum child count with a kind from 0 to 6. In the test's three
// lambdas, kind picks which child type to make, which Add method to call and which count to read.
void TestLimits::containersRefuseWhatTheModelCannotHold_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("kind");
    QTest::newRow("drives of a box") << int(MAX_NUM_DRIVES) << 0;
    QTest::newRow("volumes of a box") << int(OxBox::MaxNumVolumes) << 1;
    QTest::newRow("partial volumes of a volume") << int(OxLogicalVolume::MaxNumPartialVolumes)
                                                 << 2;
    QTest::newRow("partitions of a drive") << int(OxPhysDrive::MaxNumPartitions) << 3;
    QTest::newRow("boxes of a system") << int(OxSystem::MaxNumBoxes) << 4;
    QTest::newRow("events of a log") << int(OxEventLog::MaxNumEvents) << 5;
    QTest::newRow("rules of an e-mail command") << int(OxEmailNotifyCmd::MaxNumRules) << 6;
}

// Fills one container to its limit, then offers one more child, which must be refused with the
// count unchanged. For example, with MaxNumPartitions n on a drive, partitions start at 0, U, ...,
// (n-1)*U, and the one at n*U is refused.
void TestLimits::containersRefuseWhatTheModelCannotHold()
{
    QFETCH(int, limit);
    QFETCH(int, kind);
    OxObjectFactory* f = OxObjectFactory::GetFactory();

    // Every container is built on each run, but only the one chosen by kind receives children.
    OxBox box;
    OxPhysDrive drive;
    drive.SetCapacity(1000 * U);
    OxLogicalVolume volume;
    OxSystem system;
    OxEventLog log;
    OxEmailNotifyCmd command;
    // The children the container refused; it never took them.
    std::vector<std::unique_ptr<OxObject>> refused;
    // Keeps the first accepted child, so the full container can later be offered a child it
    // already holds.
    OxObject* pFirst = nullptr;

    // Children are made without a parent, so adding them to the container is the step under test.
    // Ids or start sectors come from the index i, so no two children share a key.
    const std::function<OxObject*(int)> make = [&](int i) -> OxObject* {
        switch (kind) {
        case 0: {
            OxPhysDrive* p = f->CreatePhysDrive(nullptr);
            p->SetID(i);
            return p;
        }
        case 1: {
            OxLogicalVolume* p = f->CreateLogicalVolume(nullptr);
            p->SetID(i);
            return p;
        }
        case 2: {
            OxPartialVolume* p = f->CreatePartialVolume(nullptr);
            p->SetID(i);
            return p;
        }
        case 3: {
            OxPhysPartition* p = f->CreatePhysPartition(nullptr);
            // Starts are one unit apart, so no two partitions on the drive share a start sector.
            p->SetStartLBA(quint64(i) * U);
            return p;
        }
        case 4: {
            OxBox* p = f->CreateBox(nullptr);
            p->SetID(i);
            return p;
        }
        case 5:
            return f->CreateEvent();
        default:
            // Each rule gets its own code i, because a rule for a code already present replaces
            // the old one instead of counting as new (see the kind 6 check).
            return new OxNotifyEvent(i, QStringLiteral("rule"), 1);
        }
    };
    // Casts to the type that make created for the same kind; make and add must keep the same case
    // order, or a cast is wrong.
    const auto add = [&](OxObject* p) -> bool {
        switch (kind) {
        case 0: return box.AddDrive(static_cast<OxPhysDrive*>(p));
        case 1: return box.AddVolume(static_cast<OxLogicalVolume*>(p));
        case 2: return volume.AddPartialVolume(static_cast<OxPartialVolume*>(p));
        case 3: return drive.AddPartition(static_cast<OxPhysPartition*>(p));
        case 4: return system.AddBox(static_cast<OxBox*>(p));
        case 5: return log.AddEvent(static_cast<OxEvent*>(p));
        default: return command.AddEvent(static_cast<OxNotifyEvent*>(p));
        }
    };
    const auto count = [&]() -> quint32 {
        switch (kind) {
        case 0: return box.GetNumDrives();
        case 1: return box.GetNumVolumes();
        case 2: return volume.GetNumPartialVolumes();
        case 3: return drive.GetNumPartitions();
        case 4: return system.GetNumBoxes();
        case 5: return log.GetNumEvents();
        default: return command.GetEventCount();
        }
    };

    // Every child up to the limit must be accepted; pFirst ends up as child 0.
    for (int i = 0; i < limit; ++i) {
        OxObject* p = make(i);
        QVERIFY2(add(p), qPrintable(QStringLiteral("child %1").arg(i)));
        if (!pFirst)
            pFirst = p;
    }
    QCOMPARE(count(), quint32(limit));
    refused.emplace_back(make(limit));
    // One past the limit must fail, and the container must not count it.
    QVERIFY(!add(refused.back().get()));
    QCOMPARE(count(), quint32(limit));
    // A full container still takes back a child it holds (moving a rule to
    // the end); a log takes each event once only.
    QCOMPARE(add(pFirst), kind != 5);
    // Offering a child already held, accepted or not, never raises the count.
    QCOMPARE(count(), quint32(limit));

    if (kind == 3) {
        // The drive's one hot-spare area has room beyond its partitions.
        QVERIFY(drive.GetHotSparePartition(true));
        // The hot-spare area counts as a partition, so the count reads limit + 1 although
        // AddPartition refused at limit.
        QCOMPARE(drive.GetNumPartitions(), quint32(limit + 1));
    }
    if (kind == 6) {
        // A rule for a code that has one replaces it, also when full.
        QVERIFY(command.AddEvent(new OxNotifyEvent(3, QStringLiteral("again"), 2)));
        QCOMPARE(command.GetEventCount(), quint32(limit));
        // Code 3 was first added at i = 3 with the message "rule"; after the replacement,
        // FindEventByType(3) returns the rule with "again".
        QCOMPARE(command.FindEventByType(3)->GetMessage(), QStringLiteral("again"));
    }
}

// Changes ids of boxes, drives, volumes and partial volumes after they have joined a parent, and
// checks that look-ups by id follow the new id while an id held by a sibling is refused.
void TestLimits::keysFollowTheirChildren()
{
    OxObjectFactory* f = OxObjectFactory::GetFactory();
    OxSystem system;
    OxBox* pBox0 = f->CreateBox(&system);
    OxBox* pBox1 = f->CreateBox(&system);
    // The second box is renamed from 1 to 7, after which only 7 finds it.
    QVERIFY(pBox1->SetID(7));
    QCOMPARE(system.GetBox(1), nullptr);
    QCOMPARE(system.GetBox(7), pBox1);
    // Box 0 may not take 7 from its sibling and keeps 0, yet setting its own id again succeeds,
    // unlike the volumes below.
    QVERIFY(!pBox0->SetID(7));
    QCOMPARE(pBox0->GetID(), 0);
    QVERIFY(pBox0->SetID(0));
    std::unique_ptr<OxBox> taken(system.RemoveBox(7));
    QCOMPARE(taken.get(), pBox1);
    QCOMPARE(system.GetBox(7), nullptr);
    // A box that left keeps its id and may take any.
    QVERIFY(taken->SetID(0));
    // Id 0 is still held by pBox0, so the add fails and ownership stays with taken.
    QVERIFY(!system.AddBox(taken.get()));
    QVERIFY(taken->SetID(1));
    // Once the add succeeds the system owns the box, hence release().
    QVERIFY(system.AddBox(taken.release()));
    // The box returns at index 1, after pBox0, with its new id.
    QCOMPARE(system.GetBoxAt(1)->GetID(), 1);

    OxPhysDrive* pDrive = f->CreatePhysDrive(pBox0);
    // The drive's old look-up by 0 finds nothing once it carries 4.
    QVERIFY(pDrive->SetID(4));
    QCOMPARE(pBox0->GetDrive(0), nullptr);
    QCOMPARE(pBox0->GetDrive(4), pDrive);

    // Volumes and partial volumes refuse the id they already have.
    OxLogicalVolume* pVolume = f->CreateLogicalVolume(pBox0);
    QVERIFY(!pVolume->SetID(0));
    QVERIFY(pVolume->SetID(3));
    QCOMPARE(pBox0->GetVolume(3), pVolume);
    QCOMPARE(pBox0->GetVolume(0), nullptr);
    OxPartialVolume* pPV = f->CreatePartialVolume(pVolume);
    QVERIFY(pPV->SetID(2));
    QCOMPARE(pVolume->GetPartialVolume(2), pPV);
    QCOMPARE(pVolume->GetPartialVolume(0), nullptr);
    QVERIFY(!pPV->SetID(2));
}

// A system's name is a look-up key in the configuration, but SetName never checks it. FindSystem
// returns the first system in list order with that name, while AddSystem refuses a system whose
// name is already present.
void TestLimits::systemsRenamedOntoATakenName()
{
    OxObjectFactory* f = OxObjectFactory::GetFactory();
    OxConfiguration config;
    OxSystem* pA = f->CreateSystem(&config);
    pA->SetName(QStringLiteral("a"));
    OxSystem* pB = f->CreateSystem(&config);
    pB->SetName(QStringLiteral("b"));
    QCOMPARE(config.FindSystem(QStringLiteral("a")), pA);
    // Both systems were renamed, so any other name finds nothing.
    QCOMPARE(config.FindSystem(QStringLiteral("localhost")), nullptr);

    // Renaming does not check the name: both carry "a", the first in list
    // order is the one found, and a third of that name is refused.
    pB->SetName(QStringLiteral("a"));
    QCOMPARE(config.FindSystem(QStringLiteral("a")), pA);
    QCOMPARE(config.FindSystem(QStringLiteral("b")), nullptr);
    std::unique_ptr<OxSystem> third(f->CreateSystem(nullptr));
    third->SetName(QStringLiteral("a"));
    // An index of -1 appends. It fails here because "a" is taken, so third stays owned by its
    // unique_ptr.
    QVERIFY(!config.AddSystem(third.get(), -1));
    // Once the first leaves, the second is found.
    std::unique_ptr<OxSystem> removed(config.RemoveSystem(pA));
    QCOMPARE(config.FindSystem(QStringLiteral("a")), pB);

    // Moving a system to the front keeps both findable by name.
    pB->SetName(QStringLiteral("b"));
    // pA is appended after pB. Then AddSystem(pB, 0) moves pB, which the configuration already
    // holds, to index 0.
    QVERIFY(config.AddSystem(removed.release(), -1));
    QVERIFY(config.AddSystem(pB, 0));
    QCOMPARE(config.GetSystemAt(0), pB);
    QCOMPARE(config.GetSystemAt(1), pA);
    QCOMPARE(config.FindSystem(QStringLiteral("b")), pB);
    QCOMPARE(config.FindSystem(QStringLiteral("a")), pA);
    // The first in list order wins again after a rename onto a taken name,
    // and its own rename hands the name on.
    pA->SetName(QStringLiteral("b"));
    QCOMPARE(config.FindSystem(QStringLiteral("b")), pB);
    pB->SetName(QStringLiteral("c"));
    // pB no longer carries "b", so the next one in list order, pA, is found.
    QCOMPARE(config.FindSystem(QStringLiteral("b")), pA);
    QCOMPARE(config.FindSystem(QStringLiteral("c")), pB);
}

// A drive holds at most one hot-spare area. GetHotSparePartition(true) makes one on a 48-unit
// drive, a second area is refused and gets no drive, and re-adding the existing area succeeds
// without adding a partition.
void TestLimits::oneHotSpareAreaPerDrive()
{
    OxPhysDrive drive;
    drive.SetCapacity(48 * U);
    OxHotSparePartition* pArea = drive.GetHotSparePartition(true);
    QVERIFY(pArea);
    std::unique_ptr<OxPhysPartition> second(
        OxObjectFactory::GetFactory()->CreateHotSparePartition(nullptr));
    QVERIFY(!drive.AddPartition(second.get()));
    QCOMPARE(second->GetDrive(), nullptr);
    QCOMPARE(drive.GetNumPartitions(), 1u);
    QCOMPARE(drive.GetHotSparePartition(true), pArea);
    // The area itself may move within its drive.
    QVERIFY(drive.AddPartition(pArea));
    QCOMPARE(drive.GetNumPartitions(), 1u);
}

// Rows give the spare drive's capacity, the size in units of the volume's one partition, and the
// area's expected start and end sector. In "fits", 2 units on a 48-unit drive take 46*U to 47*U,
// the end being the start of the last unit. When the volume fills or exceeds the drive, the start
// stays at 0 and the end at 7*U, yet the size is still volumeUnits*U. A drive of no capacity gives
// 0 for both.
void TestLimits::hotSpareAreaNeverWraps_data()
{
    QTest::addColumn<quint64>("capacity");
    QTest::addColumn<quint64>("volumeUnits");
    QTest::addColumn<quint64>("start");
    QTest::addColumn<quint64>("end");
    QTest::newRow("fits") << 48 * U << quint64(2) << 46 * U << 47 * U;
    QTest::newRow("exactly the drive") << 8 * U << quint64(8) << quint64(0) << 7 * U;
    QTest::newRow("larger than the drive") << 8 * U << quint64(10) << quint64(0) << 7 * U;
    QTest::newRow("drive of no capacity") << quint64(0) << quint64(2) << quint64(0) << quint64(0);
}

// Builds a volume on a 100-unit data drive and names the spare drive as its hot spare, which must
// leave an area on the spare drive. Deleting all volumes must then leave the spare drive with no
// partitions at all.
void TestLimits::hotSpareAreaNeverWraps()
{
    QFETCH(quint64, capacity);
    QFETCH(quint64, volumeUnits);
    QFETCH(quint64, start);
    QFETCH(quint64, end);
    OxObjectFactory* f = OxObjectFactory::GetFactory();
    OxBox box;
    OxPhysDrive* pSpare = f->CreatePhysDrive(&box);
    pSpare->SetCapacity(capacity);
    OxPhysDrive* pData = f->CreatePhysDrive(&box);
    pData->SetCapacity(100 * U);
    OxLogicalVolume* pVolume = f->CreateLogicalVolume(&box);
    // AddPartitionUnits, from the fixture, puts a partition of volumeUnits units on the data drive
    // at index 0; a new partial volume is then linked to it.
    f->CreatePartialVolume(pVolume)->SetPartition(AddPartitionUnits(pData, 0, volumeUnits), -1);
    pVolume->SetHotSpareDrive(pSpare);

    OxHotSparePartition* pArea = pSpare->GetHotSparePartition(false);
    QVERIFY(pArea);
    QCOMPARE(pArea->GetSize(), volumeUnits * U);
    QCOMPARE(pArea->GetStartLBA(), start);
    QCOMPARE(pArea->GetEndLBA(), end);
    box.DeleteAllVolumes();
    QCOMPARE(pSpare->GetNumPartitions(), 0u);
}

void TestLimits::hotSpareAreaOnAFullDrive()
{
    // A drive holding all the partitions it can still takes the volumes'
    // spare area, so a volume never names a spare drive without one.
    OxObjectFactory* f = OxObjectFactory::GetFactory();
    OxBox box;
    OxPhysDrive* pSpare = f->CreatePhysDrive(&box);
    pSpare->SetCapacity(1000 * U);
    // The spare drive is filled with MaxNumPartitions one-unit partitions before it becomes a
    // spare.
    for (quint32 i = 0; i < OxPhysDrive::MaxNumPartitions; ++i)
        AddPartitionUnits(pSpare, i, 1);
    OxPhysDrive* pData = f->CreatePhysDrive(&box);
    pData->SetCapacity(100 * U);
    OxLogicalVolume* pVolume = f->CreateLogicalVolume(&box);
    OxPartialVolume* pPV = f->CreatePartialVolume(pVolume);
    pPV->SetPartition(AddPartitionUnits(pData, 0, 3), -1);
    pVolume->SetHotSpareDrive(pSpare);
    QCOMPARE(pVolume->GetHotSpareDrive(), pSpare);
    QVERIFY(pSpare->GetHotSparePartition(false)->HasVolume(pVolume));
    // With its only partial volume removed, the volume asks for no spare space, so the spare size
    // must drop to 0.
    std::unique_ptr<OxPartialVolume> removed(pVolume->RemovePartialVolume(pPV));
    QCOMPARE(pSpare->GetHotSpareSize(), quint64(0));
}

// An event joins one log only. Adding it again, to the same log or another, fails and leaves both
// counts as they were.
void TestLimits::eventsBelongToOneLog()
{
    OxEventLog first;
    OxEventLog second;
    OxEvent* pEvent = OxObjectFactory::GetFactory()->CreateEvent();
    QVERIFY(first.AddEvent(pEvent));
    QVERIFY(!first.AddEvent(pEvent));
    QVERIFY(!second.AddEvent(pEvent));
    QCOMPARE(first.GetNumEvents(), 1u);
    QCOMPARE(second.GetNumEvents(), 0u);
    // A copy of a log's event belongs to no log.
    std::unique_ptr<OxEventLog> copy(OxObjectFactory::GetFactory()->CopyEventLog(&first));
    QCOMPARE(copy->GetNumEvents(), 1u);
    // The copied log holds a new event object, not pEvent.
    QVERIFY(copy->GetFirstEvent() != pEvent);
}

// Runs every slot of TestLimits with the given command line and returns QTest's result, which is
// non-zero when a test failed.
int RunLimitTests(int argc, char** argv)
{
    TestLimits tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "TestLimits.moc"
