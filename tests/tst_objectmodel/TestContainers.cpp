/*
 * Exercises the object model's containers under QTest: a configuration holding systems, systems
 * holding boxes, and boxes holding drives and logical volumes, with partitions shared between
 * drives and partial volumes. Chain builds one linked path through every level so the modified
 * flag can be followed as it spreads up through owners and down through contents. InstalledFactory
 * swaps the shared factory instance, so the test can show a program's own factory taking over
 * GetFactory and then put the library's back. The remaining cases check adding, finding, removing
 * and deleting in each container, value-only copies, and the bit layout of a box's change mask.
 */
#include "ModelFixture.h"

#include "OxBox.h"
#include "OxConfiguration.h"
#include "OxEvent.h"
#include "OxEventLog.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxObjectFactory.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"

#include <QTest>

namespace {
// A program's own factory, installed the way a program installs it.
class InstalledFactory : public OxObjectFactory
{
public:
    // Returns what Installed<InstalledFactory>() yields; the factory test shows that once the
    // shared slot is empty or holds a plain model factory, this call makes both
    // OxObjectFactory::GetFactory and OxModelFactory::GetFactory return an InstalledFactory from
    // then on.
    static OxObjectFactory* GetFactory() { return Installed<InstalledFactory>(); }
    // Lets the test put the library's instance back afterwards.
    static OxModelFactory* Swap(OxModelFactory* pOther)
    {
        // Exchanges the shared instance without deleting anything: the caller owns the factory
        // handed back, which is why the test deletes it, and passing nullptr leaves the slot empty
        // so the next getter builds a fresh factory.
        OxModelFactory* pOld = pFactoryInstance;
        pFactoryInstance = pOther;
        return pOld;
    }
    OxBox* CreateBox(OxSystem* pSystem) override
    {
        // The base class makes and attaches the box; the serial number is stamped afterwards so a
        // box from this factory can be told apart from one made by the library's.
        OxBox* pBox = OxObjectFactory::CreateBox(pSystem);
        pBox->SetSerialNumber(QStringLiteral("made here"));
        return pBox;
    }
};

// A configuration -> system -> box -> drive -> partition chain with the
// partition in a partial volume of a logical volume of the same box.
struct Chain
{
    // Held by value, so the configuration lives exactly as long as the Chain; Chain never deletes
    // any of the pointers below.
    OxConfiguration config;
    OxSystem* pSystem;
    OxBox* pBox;
    OxPhysDrive* pDrive;
    OxPhysPartition* pPartition;
    OxLogicalVolume* pVolume;
    OxPartialVolume* pPV;

    Chain()
    {
        OxObjectFactory* f = OxObjectFactory::GetFactory();
        pSystem = f->CreateSystem(&config);
        pBox = f->CreateBox(pSystem);
        pDrive = f->CreatePhysDrive(pBox);
        // 48 units of capacity; the partition added next covers units 0 to 3, from start unit 0
        // with 4 units.
        pDrive->SetCapacity(48 * OX_LAYOUT_UNIT);
        pPartition = AddPartitionUnits(pDrive, 0, 4);
        pVolume = f->CreateLogicalVolume(pBox);
        pPV = f->CreatePartialVolume(pVolume);
        // -1 puts the partition at the next free position, here position 0, linking it to both the
        // drive and the partial volume.
        pPV->SetPartition(pPartition, -1);
    }
    QList<OxObject*> All() const
    {
        // config is a member, so inside this const method its address is const and must be cast to
        // fit a list of OxObject pointers; the list runs down the drive side, then the volume
        // side.
        return {const_cast<OxConfiguration*>(&config), pSystem, pBox, pDrive, pPartition, pVolume, pPV};
    }
};
} // namespace

// Each private slot is a test case QTest runs in turn; changeMask runs once per row that
// changeMask_data adds.
class TestContainers : public QObject
{
    Q_OBJECT

private slots:
    void modifiedTravelsUpAndDown();
    void modifiedStopsWhereTheFlagAlreadyHeld();
    void configurationSystems();
    void systemBoxes();
    void factory();
    void changeMask_data();
    void changeMask();
    void boxDrivesAndVolumes();
    void removeVolumeErrors();
    void unlinkDriveClearsHotSpareLinks();
    void eventLogCopies();
};

void TestContainers::modifiedTravelsUpAndDown()
{
    Chain c;
    for (OxObject* pObject : c.All())
        QVERIFY(!pObject->IsModified());

    // SetModified returns true only when the flag changed; set on the partition, it reaches every
    // object in the chain: the drive, box, system and configuration above, and the partial volume
    // and logical volume that hold it.
    QVERIFY(c.pPartition->SetModified(true));
    for (OxObject* pObject : c.All())
        QVERIFY2(pObject->IsModified(), qPrintable(pObject->GetClassName()));
    // Already set: nothing happens.
    QVERIFY(!c.pPartition->SetModified(true));

    // Clearing the system clears everything below it, not the configuration.
    QVERIFY(c.pSystem->SetModified(false));
    // Only the configuration, which sits above the system, keeps its flag.
    for (OxObject* pObject : c.All())
        QCOMPARE(pObject->IsModified(), pObject == &c.config);

    // Clearing a logical volume reaches its partitions through its partial
    // volumes; the drive keeps its flag.
    c.pPartition->SetModified(true);
    // The drive is not below the volume, so the flag it got again from the partition on the line
    // before stays true.
    c.pVolume->SetModified(false);
    QVERIFY(!c.pPV->IsModified());
    QVERIFY(!c.pPartition->IsModified());
    QVERIFY(c.pDrive->IsModified());

    // Adding a modified child marks the container.
    c.pSystem->SetModified(false);
    OxPhysDrive* pDrive = new OxPhysDrive;
    // A distinct id, since AddDrive refuses a drive whose id the box already holds, as
    // boxDrivesAndVolumes shows.
    pDrive->SetID(1);
    pDrive->SetModified(true);
    QVERIFY(c.pBox->AddDrive(pDrive));
    QVERIFY(c.pBox->IsModified());
    // The system was cleared above and is marked again only because the new drive carried its flag
    // in.
    QVERIFY(c.pSystem->IsModified());
}

void TestContainers::modifiedStopsWhereTheFlagAlreadyHeld()
{
    Chain c;
    c.pBox->SetModified(true);
    // The system's flag is cleared directly, as the attribute reader does.
    c.pSystem->ReadAttributes(Attributes({{"Modified", "0"}}));
    QVERIFY(c.pBox->IsModified());
    QVERIFY(!c.pSystem->IsModified());
    // The drive changes, the box already holds true: nothing goes further.
    QVERIFY(c.pDrive->SetModified(true));
    QVERIFY(!c.pSystem->IsModified());
}

void TestContainers::configurationSystems()
{
    OxConfiguration config;
    OxObjectFactory* f = OxObjectFactory::GetFactory();
    OxSystem* pFirst = f->CreateSystem(&config);
    // The configuration refuses this second system, so it comes back unattached and the test must
    // own it.
    std::unique_ptr<OxSystem> duplicate(f->CreateSystem(&config));
    QCOMPARE(duplicate->GetConfiguration(), nullptr);
    QCOMPARE(config.GetNumSystems(), 1u);

    OxSystem* pSecond = new OxSystem;
    pSecond->SetName(QStringLiteral("b"));
    // Index 5 is past the end of a one-entry list; the system goes at the end, as the iteration
    // below shows.
    QVERIFY(config.AddSystem(pSecond, 5));
    OxSystem* pFront = new OxSystem;
    pFront->SetName(QStringLiteral("c"));
    QVERIFY(config.AddSystem(pFront, 0));
    QCOMPARE(config.GetFirstSystem(), pFront);
    QCOMPARE(config.GetNextSystem(), pFirst);
    QCOMPARE(config.GetNextSystem(), pSecond);
    QCOMPARE(config.GetNextSystem(), nullptr);
    QCOMPARE(config.FindSystem(QStringLiteral("b")), pSecond);
    QVERIFY(!config.AddSystem(nullptr, -1));
    // Adding unmodified systems does not mark the configuration.
    QVERIFY(!config.IsModified());

    // Removing and deleting keep the list right.
    QCOMPARE(config.RemoveSystem(duplicate.get()), nullptr);
    std::unique_ptr<OxSystem> removed(config.RemoveSystemAt(0));
    QCOMPARE(removed.get(), pFront);
    QCOMPARE(removed->GetConfiguration(), nullptr);
    // The destructor takes the system off the configuration's list, leaving only pFirst.
    delete pSecond;
    QCOMPARE(config.GetNumSystems(), 1u);
    QCOMPARE(config.GetSystemAt(0), pFirst);

    // A copy holds value copies of the systems, without their boxes.
    f->CreateBox(pFirst);
    // The box just added to pFirst is not carried over: the copy holds a new system pointing back
    // at the new configuration.
    std::unique_ptr<OxConfiguration> copy(f->CopyConfiguration(&config));
    QCOMPARE(copy->GetNumSystems(), 1u);
    QVERIFY(copy->GetSystemAt(0) != pFirst);
    QCOMPARE(copy->GetSystemAt(0)->GetConfiguration(), copy.get());
    QCOMPARE(copy->GetSystemAt(0)->GetNumBoxes(), 0u);
}

void TestContainers::systemBoxes()
{
    OxObjectFactory* f = OxObjectFactory::GetFactory();
    OxConfiguration config;
    OxSystem* pSystem = f->CreateSystem(&config);
    OxBox* pBox0 = f->CreateBox(pSystem);
    OxBox* pBox1 = f->CreateBox(pSystem);
    pBox1->SetSerialNumber(QStringLiteral("S1"));
    QVERIFY(pBox1->SetID(2));
    // 0 is refused, while setting the id the box already has is accepted again; volumes behave
    // otherwise, see removeVolumeErrors.
    QVERIFY(!pBox1->SetID(0));
    QVERIFY(pBox1->SetID(2));

    // Id 2 is taken: the new box comes back unattached.
    std::unique_ptr<OxBox> refused(f->CreateBox(pSystem));
    QCOMPARE(refused->GetID(), 2);
    QCOMPARE(refused->GetSystem(), nullptr);
    QCOMPARE(pSystem->GetNumBoxes(), 2u);

    // Adding a box the system already holds succeeds and leaves it at its position.
    QVERIFY(pSystem->AddBox(pBox0));
    QCOMPARE(pSystem->GetBoxAt(0), pBox0);
    // An empty serial finds pBox0, whose serial was never set.
    QCOMPARE(pSystem->FindBox(QString()), pBox0);
    QCOMPARE(pSystem->FindBox(QStringLiteral("S1")), pBox1);
    QVERIFY(!config.IsModified());

    // Moving a box marks the system it leaves; a modified box marks its new
    // system and the configuration.
    OxSystem other;
    // RemoveBox on a system that does not hold the box gives nullptr; AddBox then moves the box,
    // taking it off pSystem and marking that system.
    QCOMPARE(other.RemoveBox(pBox1), nullptr);
    QVERIFY(other.AddBox(pBox1));
    QVERIFY(pSystem->IsModified());
    QCOMPARE(pBox1->GetSystem(), &other);
    pSystem->SetModified(false);
    config.SetModified(false);
    // RemoveBox also takes an id; box 2 is pBox1.
    std::unique_ptr<OxBox> moved(other.RemoveBox(2));
    QVERIFY(moved);
    moved->SetModified(true);
    QVERIFY(pSystem->AddBox(moved.get()));
    // pSystem now holds the box, so the unique_ptr gives it up rather than delete it at scope end.
    moved.release();
    QVERIFY(pSystem->IsModified());
    QVERIFY(config.IsModified());

    // Deleting a box takes it off its system.
    delete pBox0;
    QCOMPARE(pSystem->GetNumBoxes(), 1u);
    QCOMPARE(pSystem->GetFirstBox()->GetSerialNumber(), QStringLiteral("S1"));
    QCOMPARE(pSystem->GetNextBox(), nullptr);
}

void TestContainers::factory()
{
    OxObjectFactory* pLibrary = OxObjectFactory::GetFactory();
    QCOMPARE(OxObjectFactory::GetFactory(), pLibrary);

    // A program's getter run before anything else makes every later
    // GetFactory return its subclass.
    OxModelFactory* pSaved = InstalledFactory::Swap(nullptr);
    OxObjectFactory* pInstalled = InstalledFactory::GetFactory();
    QCOMPARE(OxObjectFactory::GetFactory(), pInstalled);
    QCOMPARE(OxModelFactory::GetFactory(), pInstalled);
    std::unique_ptr<OxBox> box(OxObjectFactory::GetFactory()->CreateBox(nullptr));
    QCOMPARE(box->GetSerialNumber(), QStringLiteral("made here"));
    // Deletes the installed factory and leaves the slot empty again for the next step.
    delete InstalledFactory::Swap(nullptr);

    // A plain model factory, made when the model was used before anything
    // asked for a command, gives way to the program's own.
    OxModelFactory* pModelOnly = OxModelFactory::GetFactory();
    QVERIFY(!dynamic_cast<OxObjectFactory*>(pModelOnly));
    QCOMPARE(OxModelFactory::GetFactory(), pModelOnly);
    pInstalled = InstalledFactory::GetFactory();
    QCOMPARE(OxModelFactory::GetFactory(), pInstalled);
    QCOMPARE(OxObjectFactory::GetFactory(), pInstalled);
    // Puts the library's factory back for later tests and deletes the installed one.
    delete InstalledFactory::Swap(pSaved);
    QCOMPARE(OxObjectFactory::GetFactory(), pLibrary);

    // Partitions join their drive in start order; a new one starts at 0.
    OxPhysDrive drive;
    drive.SetCapacity(48 * OX_LAYOUT_UNIT);
    // Units 10 and 11; CreatePhysPartition places the new partition at 0, which sorts before it.
    OxPhysPartition* pLater = AddPartitionUnits(&drive, 10, 2);
    OxPhysPartition* pNew = pLibrary->CreatePhysPartition(&drive);
    QCOMPARE(drive.GetPartitionAt(0), pNew);
    QCOMPARE(drive.GetPartitionAt(1), pLater);

    // Copies carry values only.
    auto fixture = MakeFixtureBox();
    // A box copy gets values such as serial number and command id, but no drives or volumes.
    std::unique_ptr<OxBox> copy(pLibrary->CopyBox(fixture.get()));
    QCOMPARE(copy->GetNumDrives(), 0u);
    QCOMPARE(copy->GetNumVolumes(), 0u);
    QCOMPARE(copy->GetSerialNumber(), fixture->GetSerialNumber());
    QCOMPARE(copy->GetCommandID(), fixture->GetCommandID());
    std::unique_ptr<OxPhysDrive> driveCopy(pLibrary->CopyPhysDrive(fixture->GetDrive(1)));
    // The drive copy gets id -1 and no partitions, so it belongs to no slot.
    QCOMPARE(driveCopy->GetID(), -1);
    QCOMPARE(driveCopy->GetNumPartitions(), 0u);
    QCOMPARE(driveCopy->GetActualCapacity(), fixture->GetDrive(1)->GetActualCapacity());
    std::unique_ptr<OxPhysPartition> partitionCopy(
        pLibrary->CopyPhysPartition(fixture->GetDrive(1)->GetPartitionAt(1)));
    QCOMPARE(partitionCopy->GetDrive(), nullptr);
    QCOMPARE(partitionCopy->GetStatus(), 2);
    QCOMPARE(partitionCopy->GetRebuildProgress(), 12.5);
    // A null source gives a null copy.
    QCOMPARE(pLibrary->CopyBox(nullptr), nullptr);
}

void TestContainers::changeMask_data()
{
    // Each row gives a HowChanged value and whether any drive-unplugged or drive-inserted bit is
    // set in it. As the second half of changeMask shows, drive n's unplugged bit is n + 2 (bits 2
    // to 6 for drives 0 to 4) and its inserted bit is n + 7 (bits 7 to 11); SetStatusChanged and
    // SetConfigChanged set bits 0 and 1, and bit 12 lies outside every range.
    QTest::addColumn<quint32>("mask");
    QTest::addColumn<bool>("anyUnplugged");
    QTest::addColumn<bool>("anyInserted");
    QTest::newRow("bit 7") << 128u << false << true;
    QTest::newRow("bits 2 to 6") << 124u << true << false;
    QTest::newRow("status and config") << 3u << false << false;
    QTest::newRow("bit 11") << 2048u << false << true;
    QTest::newRow("bit 12") << 4096u << false << false;
}

void TestContainers::changeMask()
{
    QFETCH(quint32, mask);
    QFETCH(bool, anyUnplugged);
    QFETCH(bool, anyInserted);
    OxBox box;
    // The mask arrives as a decimal string, as read from a file.
    box.ReadAttributes(Attributes({{"HowChanged", QString::number(mask)}}));
    QCOMPARE(box.IsAnyDriveUnplugged(), anyUnplugged);
    QCOMPARE(box.IsAnyDriveInserted(), anyInserted);
    // IsUnchanged holds only for a zero mask, which no row uses.
    QCOMPARE(box.IsUnchanged(), mask == 0);

    box.ClearHowChanged();
    // Drive 2's unplugged bit is 2 + 2 = 4, which is 16.
    box.SetDriveUnplugged(2);
    QCOMPARE(box.GetHowChanged(), 16u);
    // Drives 5 and 7 are outside slots 0 to 4, so these calls change no bit.
    box.SetDriveUnplugged(5);
    box.SetDriveInserted(7);
    QCOMPARE(box.GetHowChanged(), 16u);
    QVERIFY(!box.IsDriveInserted(7));
    QVERIFY(box.IsDriveUnplugged(2));
    // Drive 4's inserted bit is 4 + 7 = 11, which is 2048.
    box.SetDriveInserted(4);
    QVERIFY(box.IsDriveInserted(4));
    box.SetStatusChanged();
    box.SetConfigChanged();
    // 16 for drive 2 unplugged, 2048 for drive 4 inserted, and 3 for the status and configuration
    // bits.
    QCOMPARE(box.GetHowChanged(), 16u | 2048u | 3u);
}

void TestContainers::boxDrivesAndVolumes()
{
    auto box = MakeFixtureBox();
    OxPhysDrive* pDrive1 = box->GetDrive(1);
    std::unique_ptr<OxPhysDrive> twin(new OxPhysDrive);
    twin->SetID(1);
    // twin has drive 1's id and is refused; adding drive 1 itself again is accepted and keeps it
    // at position 1.
    QVERIFY(!box->AddDrive(twin.get()));
    QVERIFY(box->AddDrive(pDrive1));
    QCOMPARE(box->GetDriveAt(1), pDrive1);
    QCOMPARE(box->FindDrive(QStringLiteral("D2")), box->GetDrive(2));
    QCOMPARE(box->GetNumPluggedInDrives(), 3u);
    QVERIFY(!box->IsModified());

    // The rebuilding partition is found through the drives.
    QCOMPARE(box->GetRebuildingPartition(), nullptr);
    OxPhysPartition* pLoose = pDrive1->GetPartitionAt(1);
    // Status 1 makes this the partition GetRebuildingPartition reports, and its drive then reports
    // the same progress.
    pLoose->SetStatus(1);
    pLoose->SetRebuildProgress(40.0);
    QCOMPARE(box->GetRebuildingPartition(), pLoose);
    QCOMPARE(pDrive1->GetRebuildProgress(), 40.0);
    // A drive with no rebuilding partition reports 100.
    QCOMPARE(box->GetDrive(0)->GetRebuildProgress(), 100.0);

    // Removing a drive keeps its partitions in their partial volumes.
    std::unique_ptr<OxPhysDrive> removed(box->RemoveDrive(1));
    QCOMPARE(removed.get(), pDrive1);
    QVERIFY(box->IsModified());
    QCOMPARE(removed->GetBox(), nullptr);
    // The removed drive's partition stays at position 1 of the first partial volume.
    QCOMPARE(box->GetVolume(0)->GetPartialVolume(0)->GetPartition(1), removed->GetPartitionAt(0));
    // Deleting it then empties that position.
    removed.reset();
    // Deleting the drive deletes its partition, which leaves the partial volume one partition
    // short.
    QCOMPARE(box->GetVolume(0)->GetPartialVolume(0)->GetNumPartitions(), 1u);

    // Removing a volume takes its partitions off the drives.
    std::unique_ptr<OxLogicalVolume> jbod(box->RemoveVolume(1));
    QVERIFY(jbod);
    QCOMPARE(box->GetDrive(2)->GetNumPartitions(), 1u);
    QCOMPARE(jbod->GetPartialVolume(0)->GetPartition(0)->GetDrive(), nullptr);

    box->DeleteAllVolumes();
    QCOMPARE(box->GetNumVolumes(), 0u);
    // The hot-spare area went with its last volume.
    QCOMPARE(box->GetDrive(2)->GetNumPartitions(), 0u);
    QCOMPARE(box->GetDrive(0)->GetNumPartitions(), 0u);
    box->SetModified(false);
    // Deleting volumes when there are none still marks the box modified.
    box->DeleteAllVolumes();
    QVERIFY(box->IsModified());
    box->DeleteAllDrives();
    QCOMPARE(box->GetNumDrives(), 0u);
}

void TestContainers::removeVolumeErrors()
{
    auto box = MakeFixtureBox();
    auto other = MakeFixtureBox();
    int error = -1;
    // Error 1 for a null volume, 2 for a volume this box does not hold (one of another box here,
    // an already removed one below), 0 for success.
    QCOMPARE(box->RemoveVolume(nullptr, &error), nullptr);
    QCOMPARE(error, 1);
    QCOMPARE(box->RemoveVolume(other->GetVolume(0), &error), nullptr);
    QCOMPARE(error, 2);
    OxLogicalVolume* pVolume = box->GetVolume(1);
    std::unique_ptr<OxLogicalVolume> taken(box->RemoveVolume(pVolume, &error));
    QCOMPARE(error, 0);
    QCOMPARE(taken.get(), pVolume);
    QCOMPARE(box->RemoveVolume(pVolume, &error), nullptr);
    QCOMPARE(error, 2);
    // Indexes outside the list, high or negative, give nullptr.
    QCOMPARE(box->RemoveVolumeAt(5), nullptr);
    QCOMPARE(box->RemoveVolumeAt(-1), nullptr);

    // Volume ids are unique within the box; the current id is refused too.
    QVERIFY(!box->GetVolume(0)->SetID(0));
    QVERIFY(box->GetVolume(0)->SetID(4));
    // The detached volume's partial volume refuses id 0 as well.
    QVERIFY(!taken->GetPartialVolume(0)->SetID(0));
    QVERIFY(!box->AddVolume(nullptr));
}

void TestContainers::unlinkDriveClearsHotSpareLinks()
{
    auto box = MakeFixtureBox();
    OxPhysDrive* pSpareDrive = box->GetDrive(2);
    OxHotSparePartition* pHotSpare = pSpareDrive->GetHotSparePartition(false);
    QVERIFY(pHotSpare);
    // UnlinkDrive drops the links between the volumes and the drive's hot-spare area but leaves
    // the area on the drive.
    box->UnlinkDrive(pSpareDrive);
    QCOMPARE(box->GetVolume(0)->GetHotSpareDrive(), nullptr);
    QCOMPARE(pHotSpare->GetNumVolumes(), 0u);
    QCOMPARE(pSpareDrive->GetHotSparePartition(false), pHotSpare);

    // Removing the drive outright leaves no volume pointing at it.
    auto second = MakeFixtureBox();
    // RemoveDrive clears the volume's link at once, so nothing points at the drive when it is
    // deleted below.
    std::unique_ptr<OxPhysDrive> removed(second->RemoveDrive(2));
    QCOMPARE(second->GetVolume(0)->GetHotSpareDrive(), nullptr);
    removed.reset();
    // The written box carries no hot-spare reference.
    QVERIFY(!WriteToString(*second).contains(QStringLiteral("hotspare=")));
}

void TestContainers::eventLogCopies()
{
    OxEventLog log;
    for (int i = 0; i < 3; ++i) {
        OxEvent* pEvent = OxObjectFactory::GetFactory()->CreateEvent();
        pEvent->SetMessage(QStringLiteral("event %1").arg(i));
        log.AddEvent(pEvent);
    }
    // A null event is ignored, so the count stays 3.
    log.AddEvent(nullptr);
    QCOMPARE(log.GetNumEvents(), 3u);
    const QString before = WriteToString(log);
    {
        std::unique_ptr<OxEventLog> copy(OxObjectFactory::GetFactory()->CopyEventLog(&log));
        QCOMPARE(copy->GetNumEvents(), 3u);
        // The copy has its own events yet writes out the same text.
        QVERIFY(copy->GetFirstEvent() != log.GetFirstEvent());
        QCOMPARE(WriteToString(*copy), before);
    }
    // Destroying the copy leaves the original's events intact.
    QCOMPARE(WriteToString(log), before);
    QCOMPARE(log.GetFirstEvent()->GetMessage(), QStringLiteral("event 0"));
    // GetNextEvent continues from where GetFirstEvent left the iteration.
    QCOMPARE(log.GetNextEvent()->GetMessage(), QStringLiteral("event 1"));
}

// Runs every TestContainers slot with the given arguments and returns QTest::qExec's result, 0
// when all pass.
int RunContainerTests(int argc, char** argv)
{
    TestContainers tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "TestContainers.moc"
