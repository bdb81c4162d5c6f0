// The daemon's device list and snapshot in process, on simulated boxes: the
// scan's rows, duplicates and disks without a chip, the monitor's top-up, a
// device that fails in the middle of a reading, the boxes of a snapshot read
// at once, how boxes are marked as reconfigured, and peek and poke through
// the list. The test plays the monitor's part (top-up, then snapshot), which
// the daemon's own monitor thread does every cycle.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "GiveUp.h"
#include "BoxFixture.h"
#include "SimBoxFile.h"
#include "SimBoxLock.h"
#include "ConfigDatabase.h"
#include "EventsDatabase.h"
#include "HardwareInterface.h"
#include "MicrocodeVersionText.h"
#include "OxBlob.h"
#include "OxBox.h"
#include "OxBoxRetry.h"
#include "OxCodeList.h"
#include "OxDaemon.h"
#include "OxMicrocodeImage.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "OxReaderPool.h"
#include "OxSystem.h"
#include "ProductIdentity.h"
#include "SimCodec.h"
#include "SimConstants.h"

namespace {


// The daemon with its main thread's connections open in the box folder, as
// its body leaves them, and its device list in view.
class TestDaemon : public OxDaemon
{
public:
    TestDaemon()
    {
        pEventsDB = OpenEventsDatabase(QStringLiteral("daemon-events"));
        pConfigDB = OpenConfigDatabase(QStringLiteral("daemon-config"));
        pDaemon = this;
    }
    ~TestDaemon() override { pDaemon = nullptr; }

    bool IsReady() const { return pEventsDB && pConfigDB; }
    // The start-up scan over device numbers 0 to count - 1; true when it
    // found a box.
    bool Scan(quint32 count)
    {
        SetNumDevicesToScan(count);
        return ScanForDevices(false, true) != nullptr;
    }
    std::vector<std::shared_ptr<HardwareInterface>> Devices() { return Boxes().ListedDevices(); }
    // What the monitor does every cycle, then in a full cycle.
    std::unique_ptr<OxSystem> MonitorCycle(int* pAdded = nullptr)
    {
        const int added = ScanForNewDevices();
        if (pAdded)
            *pAdded = added;
        return UpdateSystemSnapshot(pEventsDB.get(), true);
    }
    QStringList Rows()
    {
        QStringList rows;
        QSqlQuery query(pEventsDB->Connection());
        if (query.exec(QStringLiteral("SELECT Message FROM Events ORDER BY rowid")))
            while (query.next())
                rows << CodeListToString(query.value(0).toString());
        return rows;
    }
    // Rows written since the count.
    QStringList RowsSince(int count) { return Rows().mid(count); }
    using DeviceListLocker = OxBoxKeeper::DeviceListLocker;
};

class WorkDir
{
public:
    explicit WorkDir(const QString& rDir) : Old(QDir::currentPath()) { QDir::setCurrent(rDir); }
    ~WorkDir() { QDir::setCurrent(Old); }

private:
    QString Old;
};

QStringList Serials(const OxSystem* pSystem)
{
    QStringList serials;
    for (quint32 i = 0; pSystem && i < pSystem->GetNumBoxes(); ++i)
        serials << pSystem->GetBoxAt(i)->GetSerialNumber();
    return serials;
}

QStringList Option(const char* pName, const QString& rValue)
{
    return {QLatin1String(pName), rValue};
}

// A plain file the size of a small disk: opened, but no chip answers.
bool MakePlainDisk(const QString& rPath)
{
    QFile file(rPath);
    return file.open(QIODevice::WriteOnly) && file.resize(4 * 1024 * 1024);
}

// Box n of the list gets the nth serial.
bool MakeBoxes(BoxFixture& rBoxes, const QStringList& rSerials)
{
    for (int n = 0; n < rSerials.size(); ++n)
        if (!rBoxes.Create(n, Option("--serial", rSerials[n])))
            return false;
    return true;
}

// The status the chip's live map gives the first partition on the drive of
// box 0 (0 normal, 1 rebuilding, 3 broken); -1 when there is none.
int ChipStatus(BoxFixture& rBoxes, int drive)
{
    const SimBoxState st = rBoxes.State(0);
    for (const SimMapEntry& rEntry : SimCodec::DecodeMapTable(st.Data.mid(Sim::kDataLiveMap, Sim::kMapTableSize))) {
        if (!rEntry.bValid || rEntry.bBypassed)
            continue;
        for (int p = 0; p < 4; ++p)
            if (rEntry.aDriveId[p] == drive)
                return rEntry.aPartitionStatus[p];
    }
    return -1;
}

// Box 0 with a SAFE volume over slots 0 and 1 whose half on drive 1 the
// chip copied from drive 0 to the end: its map still marks it rebuilding,
// its copy is done.
bool MakeFinishedCopy(BoxFixture& rBoxes)
{
    if (!rBoxes.Create(0, Option("--drives", QStringLiteral("10G,10G,-,-,-"))))
        return false;
    HardwareInterface hw;
    if (!hw.Open(0, false))
        return false;
    std::unique_ptr<OxBox> pBox(hw.GetBoxInfo());
    OxPolicy policy;
    QString message;
    if (!pBox || !policy.CreateConfiguration(pBox.get(), OxPolicy::VolumeSafe, message)
        || !hw.WriteConfiguration(pBox.get(), false))
        return false;
    pBox.reset(hw.GetBoxInfo());
    OxPhysPartition* pSource = pBox ? pBox->GetDrive(0)->GetPartitionAt(0) : nullptr;
    OxPhysPartition* pTarget = pBox ? pBox->GetDrive(1)->GetPartitionAt(0) : nullptr;
    if (!pSource || !pTarget)
        return false;
    pTarget->SetStatus(OxPhysPartition::Rebuilding);
    return hw.WriteMapTable(pBox.get()) && hw.CopyPartition(pSource, pTarget, false)
           && rBoxes.Tool({QStringLiteral("copy"), rBoxes.Path(0), QStringLiteral("finish")}) == 0;
}

int Transfers(BoxFixture& rBoxes, int n)
{
    return rBoxes.Chip(n)->GetTrace().size();
}

// Jobs that each wait until all of a group have started: they can only all
// end when every one of them runs on a thread of its own at the same time.
class Rendezvous
{
public:
    explicit Rendezvous(int iGroup) : iGroup(iGroup) {}
    std::function<void()> Job()
    {
        return [this] {
            std::unique_lock<std::mutex> lock(Mutex);
            ++iArrived;
            Arrived.notify_all();
            if (!Arrived.wait_for(lock, std::chrono::seconds(30), [this] { return iArrived >= iGroup; }))
                ++iAlone;
        };
    }
    // Jobs that gave up waiting for the others.
    int Alone()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return iAlone;
    }

private:
    const int iGroup;
    std::mutex Mutex;
    std::condition_variable Arrived;
    int iArrived = 0;
    int iAlone = 0;
};

} // namespace

class TestDaemonDevices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scanRows();
    void noBoxAtAll();
    void monitorTopUpSkipsHeldNumbers();
    void failedDeviceClosesAllAndIsFoundAgain();
    void freshSnapshotIsNotReadAgain();
    void snapshotXmlFollowsEverySnapshot();
    void configChangedMarks();
    void boxesReadAtOnce();
    void readerPoolRunsEveryJobAtOnce();
    void readingDoesNotHoldUpSnapshotCopies();
    void peekAndPoke();
    void installRefusals();
    void operationsOfTheDaemonItself();
    void emptyBoxProbedAgainAfterDoublingPauses();
    void readingWrittenBackOnlyUnderItsLayout();
    void firmwareVersionText_data();
    void firmwareVersionText();
    void firmwareRefusals();
    void numDevicesToScan();
};

void TestDaemonDevices::scanRows()
{
    BoxFixture boxes;
    WorkDir work(boxes.Dir());
    QVERIFY(boxes.Create(0, Option("--serial", QStringLiteral("DUPBOX01"))));
    // A second path to the same box, a disk without a chip, and a second box.
    QVERIFY(QFile::link(boxes.Path(0), boxes.Path(1)));
    QVERIFY(MakePlainDisk(boxes.Path(2)));
    QVERIFY(boxes.Create(4, Option("--serial", QStringLiteral("BOX00004"))));
    TestDaemon daemon;
    QVERIFY(daemon.IsReady());
    daemon.SetNumDevicesToScan(6);

    std::unique_ptr<OxSystem> pSystem = daemon.ScanForDevices(false, true);
    QVERIFY(pSystem);
    QCOMPARE(daemon.Rows(), (QStringList{QStringLiteral("Device 0/DUPBOX01 found...\n"),
                                         QStringLiteral("Device 1/DUPBOX01 found; it's a duplicate...\n"),
                                         QStringLiteral("Device 2/ found, but it's not ") + GetProductName()
                                             + QStringLiteral(" box\n"),
                                         QStringLiteral("Device 4/BOX00004 found...\n")}));
    // The box appears once, read through the first path; the list keeps all
    // three devices that answered.
    QCOMPARE(Serials(pSystem.get()), (QStringList{QStringLiteral("DUPBOX01"), QStringLiteral("BOX00004")}));
    QCOMPARE(pSystem->GetBoxAt(0)->GetID(), 0);
    QCOMPARE(pSystem->GetBoxAt(1)->GetID(), 4);
    QCOMPARE(daemon.Devices().size(), size_t(4));
    QCOMPARE(daemon.Devices()[1]->IsDuplicate(), true);
    QCOMPARE(daemon.Devices()[1]->GetState(), DeviceOpen);
    QCOMPARE(daemon.Devices()[2]->GetState(), DeviceClosed);
    QCOMPARE(daemon.FindDevice(4).get(), daemon.Devices()[3].get());
    QVERIFY(!daemon.FindDevice(2));
    QVERIFY(!daemon.FindDevice(5));

    // The handed-out copy is the caller's; the snapshot is unchanged by it.
    pSystem->GetBoxAt(0)->SetSerialNumber(QStringLiteral("CHANGED"));
    QCOMPARE(Serials(daemon.GetSystemSnapshot().get()),
             (QStringList{QStringLiteral("DUPBOX01"), QStringLiteral("BOX00004")}));

    // A rescan empties the list first and finds the same.
    const int before = daemon.Rows().size();
    pSystem = daemon.ScanForDevices(true, true);
    QCOMPARE(Serials(pSystem.get()), (QStringList{QStringLiteral("DUPBOX01"), QStringLiteral("BOX00004")}));
    QCOMPARE(daemon.RowsSince(before).size(), 4);
    QCOMPARE(daemon.Devices().size(), size_t(4));

    QCOMPARE(daemon.RemoveDevice(QStringLiteral("DUPBOX01"), true), 2);
    QCOMPARE(daemon.Devices().size(), size_t(2));
}

void TestDaemonDevices::noBoxAtAll()
{
    BoxFixture boxes;
    WorkDir work(boxes.Dir());
    QVERIFY(MakePlainDisk(boxes.Path(0)));
    QVERIFY(MakePlainDisk(boxes.Path(3)));
    TestDaemon daemon;
    daemon.SetNumDevicesToScan(5);
    QVERIFY(!daemon.GetSystemSnapshot());
    QVERIFY(!daemon.ScanForDevices(true, true));
    const QString notABox = QStringLiteral(" found, but it's not ") + GetProductName() + QStringLiteral(" box\n");
    QCOMPARE(daemon.Rows(), (QStringList{QStringLiteral("Device 0/") + notABox, QStringLiteral("Device 3/") + notABox}));
    QVERIFY(!daemon.GetSystemSnapshot());
    // Disks without a chip stay in the list; the top-up right after the
    // scan does not probe them again.
    QCOMPARE(daemon.Devices().size(), size_t(2));
    QCOMPARE(daemon.ScanForNewDevices(), 0);

    // A box whose chip had not come up when the daemon looked read as a
    // disk without one; it is probed again on growing pauses, and once it
    // answers the monitor's top-up takes it in place of the plain disk's
    // entry, and its next reading shows the box.
    int added = 0;
    for (int i = 0; i < 40; ++i) {
        QVERIFY(!daemon.MonitorCycle(&added));
        QCOMPARE(added, 0);
    }
    QVERIFY(boxes.Create(0, Option("--serial", QStringLiteral("LATEBOX1"))));
    int cycles = 0;
    std::unique_ptr<OxSystem> pSystem;
    while (added == 0 && cycles <= int(OxBoxRetry::LongestPause) + 1) {
        pSystem = daemon.MonitorCycle(&added);
        ++cycles;
    }
    QCOMPARE(added, 1);
    QCOMPARE(Serials(pSystem.get()), QStringList{QStringLiteral("LATEBOX1")});
    QCOMPARE(daemon.Devices().size(), size_t(2));
    for (int i = 0; i < 2 * int(OxBoxRetry::LongestPause); ++i) {
        QCOMPARE(Serials(daemon.MonitorCycle(&added).get()), QStringList{QStringLiteral("LATEBOX1")});
        QCOMPARE(added, 0);
    }
    for (const auto& pDevice : daemon.Devices())
        QCOMPARE(pDevice->GetState(), pDevice->GetDriveNumber() == 0 ? DeviceOpen : DeviceClosed);
}

void TestDaemonDevices::monitorTopUpSkipsHeldNumbers()
{
    BoxFixture boxes;
    WorkDir work(boxes.Dir());
    QVERIFY(MakeBoxes(boxes, {QStringLiteral("TOPUP001")}));
    QVERIFY(QFile::link(boxes.Path(0), boxes.Path(1)));
    TestDaemon daemon;
    QVERIFY(daemon.Scan(4));
    QCOMPARE(daemon.Devices().size(), size_t(2));

    // A failed duplicate path keeps its number: probing it again would
    // exchange with the chip through a second path while the box is listed.
    daemon.Devices()[1]->SetState(DeviceFailed);
    std::shared_ptr<SimChip> chip = boxes.Chip(0);
    chip->SetTraceEnabled(true);
    chip->ClearTrace();
    QCOMPARE(daemon.ScanForNewDevices(), 0);
    QCOMPARE(Transfers(boxes, 0), 0);
    QCOMPARE(daemon.Devices().size(), size_t(2));

    // A disk attached later is found by the next top-up, once.
    QVERIFY(boxes.Create(3, Option("--serial", QStringLiteral("TOPUP003"))));
    QCOMPARE(daemon.ScanForNewDevices(), 1);
    QCOMPARE(daemon.ScanForNewDevices(), 0);
    QCOMPARE(daemon.Devices().size(), size_t(3));
}

void TestDaemonDevices::failedDeviceClosesAllAndIsFoundAgain()
{
    BoxFixture boxes;
    WorkDir work(boxes.Dir());
    QVERIFY(MakeBoxes(boxes, {QStringLiteral("FAULT001"), QStringLiteral("FAULT002")}));
    TestDaemon daemon;
    QVERIFY(daemon.Scan(3));
    // The scan's snapshot is handed out once without reading.
    QCOMPARE(Serials(daemon.MonitorCycle().get()), (QStringList{QStringLiteral("FAULT001"), QStringLiteral("FAULT002")}));

    // The fifth command-sector transfer of box 0 fails: in the middle of its
    // next reading.
    QCOMPARE(boxes.Tool({QStringLiteral("fault"), boxes.Path(0), QStringLiteral("io-error"), QStringLiteral("5")}), 0);
    const int before = daemon.Rows().size();
    std::unique_ptr<OxSystem> pSystem = daemon.MonitorCycle();
    QCOMPARE(Serials(pSystem.get()), QStringList{QStringLiteral("FAULT002")});
    QCOMPARE(daemon.Devices()[0]->GetState(), DeviceFailed);
    QCOMPARE(daemon.RowsSince(before), QStringList());

    // The next snapshot finds the failed device and closes every device.
    pSystem = daemon.MonitorCycle();
    QVERIFY(!pSystem);
    QVERIFY(daemon.Devices().empty());
    const QStringList rows = daemon.RowsSince(before);
    QVERIFY2(rows.size() >= 2, qPrintable(rows.join(QLatin1Char('|'))));
    QCOMPARE(rows.first(), QStringLiteral("Found failed device, ID/SN of 0/FAULT001\n"));
    // The reason the hardware layer gave follows in a row of its own.
    QVERIFY2(rows.size() >= 3 && rows.at(1).startsWith(QStringLiteral("Reason: ")) && rows.at(1).size() > 10,
             qPrintable(rows.join(QLatin1Char('|'))));
    qInfo("%s", qPrintable(rows.at(1).trimmed()));
    QCOMPARE(rows.last(), QStringLiteral("Closing all devices.\n"));
    QVERIFY(!daemon.GetSystemSnapshot());

    // The following cycle probes every number again and reads both boxes.
    int added = 0;
    pSystem = daemon.MonitorCycle(&added);
    QCOMPARE(added, 2);
    QCOMPARE(Serials(pSystem.get()), (QStringList{QStringLiteral("FAULT001"), QStringLiteral("FAULT002")}));
}

void TestDaemonDevices::freshSnapshotIsNotReadAgain()
{
    BoxFixture boxes;
    WorkDir work(boxes.Dir());
    QVERIFY(boxes.Create(0));
    TestDaemon daemon;
    QVERIFY(daemon.Scan(1));
    std::shared_ptr<SimChip> chip = boxes.Chip(0);
    chip->SetTraceEnabled(true);
    chip->ClearTrace();
    QVERIFY(daemon.UpdateSystemSnapshot(true));
    QCOMPARE(Transfers(boxes, 0), 0);
    QVERIFY(daemon.UpdateSystemSnapshot(true));
    QVERIFY(Transfers(boxes, 0) > 0);
}

void TestDaemonDevices::snapshotXmlFollowsEverySnapshot()
{
    // A configuration read answers with the XML written when the snapshot
    // was published: always the text a copy of the current snapshot writes.
    BoxFixture boxes;
    WorkDir work(boxes.Dir());
    QVERIFY(MakeBoxes(boxes, {QStringLiteral("XMLBOX00"), QStringLiteral("XMLBOX01")}));
    TestDaemon daemon;
    QCOMPARE(daemon.GetSystemSnapshotXML(), QString());
    QVERIFY(daemon.Scan(2));
    auto copyWrites = [&] {
        std::unique_ptr<OxSystem> pCopy = daemon.GetSystemSnapshot();
        QString text;
        QTextStream stream(&text);
        if (pCopy)
            pCopy->WriteXML(stream);
        stream.flush();
        return text;
    };
    const QString first = daemon.GetSystemSnapshotXML();
    QVERIFY(first.contains(QStringLiteral("<OxBox")));
    QCOMPARE(first, copyWrites());

    QCOMPARE(boxes.Tool({"unplug", boxes.Path(1), "2"}), 0);
    QVERIFY(daemon.UpdateSystemSnapshot(true));   // the scan's copy
    QVERIFY(daemon.UpdateSystemSnapshot(true));
    const QString second = daemon.GetSystemSnapshotXML();
    QVERIFY(second != first);
    QCOMPARE(second, copyWrites());

    // No box left: no snapshot, and no XML.
    QVERIFY(QFile::remove(boxes.Path(0)));
    QVERIFY(QFile::remove(boxes.Path(1)));
    daemon.CloseAllDevices(true);
    QVERIFY(!daemon.UpdateSystemSnapshot(true));
    QCOMPARE(daemon.GetSystemSnapshotXML(), QString());
    QCOMPARE(copyWrites(), QString());
}

void TestDaemonDevices::configChangedMarks()
{
    BoxFixture boxes;
    WorkDir work(boxes.Dir());
    QVERIFY(MakeBoxes(boxes, {QStringLiteral("MARK0000"), QStringLiteral("MARK0001")}));
    TestDaemon daemon;
    QVERIFY(daemon.Scan(2));
    QVERIFY(daemon.UpdateSystemSnapshot(true)); // the fresh copy

    auto marked = [](const OxSystem* pSystem) {
        QStringList serials;
        for (quint32 i = 0; pSystem && i < pSystem->GetNumBoxes(); ++i) {
            const OxBox* pBox = pSystem->GetBoxAt(i);
            if (pBox->IsConfigChanged()) {
                serials << pBox->GetSerialNumber();
                if (pBox->GetCommandID() != 0)
                    serials << QStringLiteral("command id not 0");
            }
        }
        return serials;
    };
    daemon.SetConfigChangedBoxSerial(QStringLiteral("MARK0001"));
    QCOMPARE(marked(daemon.UpdateSystemSnapshot(true).get()), QStringList{QStringLiteral("MARK0001")});
    QCOMPARE(daemon.GetConfigChangedBoxSerial(), QString());
    QCOMPARE(marked(daemon.UpdateSystemSnapshot(true).get()), QStringList());

    daemon.SetAllBoxesConfigChanged(true);
    QCOMPARE(marked(daemon.UpdateSystemSnapshot(true).get()),
             (QStringList{QStringLiteral("MARK0000"), QStringLiteral("MARK0001")}));
    QCOMPARE(daemon.GetAllBoxesConfigChanged(), false);
    QCOMPARE(marked(daemon.UpdateSystemSnapshot(true).get()), QStringList());
}

void TestDaemonDevices::boxesReadAtOnce()
{
    BoxFixture boxes;
    WorkDir work(boxes.Dir());
    constexpr int kBoxes = 8;
    for (int n = 0; n < kBoxes; ++n)
        QVERIFY(boxes.Create(n, Option("--drives", QStringLiteral("100G,100G,200G,-,300G"))));
    TestDaemon daemon;
    QVERIFY(daemon.Scan(kBoxes));
    QVERIFY(daemon.UpdateSystemSnapshot(true));

    std::vector<std::shared_ptr<SimChip>> chips;
    for (int n = 0; n < kBoxes; ++n) {
        chips.push_back(boxes.Chip(n));
        chips.back()->SetTraceEnabled(true);
    }
    // The transfers of one reading of a box.
    QVERIFY(daemon.UpdateSystemSnapshot(true));
    const int perReading = chips[1]->GetTrace().size();
    QVERIFY(perReading > 10);
    for (const auto& pChip : chips)
        pChip->ClearTrace();

    // Box 0, first in the list, cannot answer while its file is locked. The
    // other boxes are read all the same: each box has a reader of its own.
    std::unique_ptr<OxSystem> pSystem;
    std::unique_ptr<QThread> snapshot;
    // Also when a check fails: the box is let go first, then the reader is
    // waited for.
    struct Joiner
    {
        std::unique_ptr<QThread>& rThread;
        ~Joiner()
        {
            if (rThread)
                rThread->wait();
        }
    } joiner{snapshot};
    {
        SimBoxLock stall(SimBoxFile::CanonicalPath(boxes.Path(0)));
        QVERIFY(stall.IsLocked());
        snapshot.reset(QThread::create([&] { pSystem = daemon.UpdateSystemSnapshot(true); }));
        snapshot->start();
        auto othersRead = [&] {
            for (int n = 1; n < kBoxes; ++n)
                if (chips[size_t(n)]->GetTrace().size() < perReading)
                    return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(othersRead(), GiveUpMs(30000));
        // (Box 0's chip is not asked: its reader waits inside it.)
        QVERIFY(!snapshot->isFinished());
    }
    QVERIFY(snapshot->wait(GiveUpMs(30000)));
    QVERIFY(pSystem);
    QCOMPARE(int(pSystem->GetNumBoxes()), kBoxes);
    for (int n = 0; n < kBoxes; ++n) {
        QCOMPARE(pSystem->GetBoxAt(quint32(n))->GetID(), n);
        QCOMPARE(pSystem->GetBoxAt(quint32(n))->GetNumPluggedInDrives(), 4u);
    }
}

void TestDaemonDevices::readerPoolRunsEveryJobAtOnce()
{
    OxReaderPool pool;
    // Every job of a batch runs at once, the first on the calling thread;
    // the threads stay for the next batches and are added to only when a
    // batch is larger.
    for (int iJobs : {6, 6, 3, 9}) {
        Rendezvous rendezvous(iJobs);
        std::vector<std::function<void()>> jobs;
        for (int i = 0; i < iJobs; ++i)
            jobs.push_back(rendezvous.Job());
        pool.RunAll(jobs);
        QCOMPARE(rendezvous.Alone(), 0);
        QCOMPARE(pool.GetThreadCount(), std::size_t(iJobs == 9 ? 8 : 5));
    }
    // Two snapshots at once (a scan and the monitor) each get their own.
    Rendezvous both(8);
    std::vector<std::function<void()>> first, second;
    for (int i = 0; i < 4; ++i) {
        first.push_back(both.Job());
        second.push_back(both.Job());
    }
    QVERIFY(BoxFixture::RunTogether([&] { pool.RunAll(first); }, [&] { pool.RunAll(second); }));
    QCOMPARE(both.Alone(), 0);
    QCOMPARE(pool.GetThreadCount(), std::size_t(8));
}

void TestDaemonDevices::readingDoesNotHoldUpSnapshotCopies()
{
    BoxFixture boxes;
    WorkDir work(boxes.Dir());
    QVERIFY(boxes.Create(0));
    TestDaemon daemon;
    QVERIFY(daemon.Scan(1));

    // While another thread holds the device list (as a snapshot does for
    // its whole reading), a copy of the snapshot is still handed out.
    std::atomic<bool> bHeld{false};
    std::atomic<bool> bRelease{false};
    std::unique_ptr<QThread> holder(QThread::create([&] {
        TestDaemon::DeviceListLocker guard(daemon.Boxes());
        bHeld = true;
        while (!bRelease)
            QThread::msleep(1);
    }));
    holder->start();
    QTRY_VERIFY_WITH_TIMEOUT(bHeld.load(), GiveUpMs(5000));
    // The copies are handed out before the held list is let go: asked on a
    // thread of their own, they are in while the holder still holds it.
    std::atomic<bool> bSnapshot{false};
    std::atomic<bool> bVersions{false};
    std::unique_ptr<QThread> asker(QThread::create([&] {
        bSnapshot = bool(daemon.GetSystemSnapshot());
        bVersions = bool(daemon.GetMicrocodeVersions());
    }));
    asker->start();
    const bool bBeforeRelease = asker->wait(GiveUpMs(60000));
    bRelease = true;
    QVERIFY(holder->wait(GiveUpMs(10000)));
    QVERIFY(asker->wait(GiveUpMs(10000)));
    QVERIFY2(bBeforeRelease, "the copies waited for the device list");
    QVERIFY(bSnapshot && bVersions);
}

void TestDaemonDevices::peekAndPoke()
{
    BoxFixture boxes;
    WorkDir work(boxes.Dir());
    QVERIFY(MakeBoxes(boxes, {QStringLiteral("PEEK0000")}));
    TestDaemon daemon;
    QVERIFY(daemon.Scan(1));

    QVERIFY(daemon.ReadDeviceMemory(QStringLiteral("PEEK0000"), 0, 0, 0).isNull());
    QVERIFY(daemon.ReadDeviceMemory(QStringLiteral("NOSUCH"), 0, 0, 16).isNull());
    QVERIFY(!daemon.WriteDeviceMemory(QStringLiteral("NOSUCH"), 1, 0x100, 4, QByteArray("abcd")));
    QVERIFY(!daemon.WriteDeviceMemory(QStringLiteral("PEEK0000"), 1, 0x100, 0, QByteArray("abcd")));
    // Fewer bytes than the length: nothing is made up.
    QVERIFY(!daemon.WriteDeviceMemory(QStringLiteral("PEEK0000"), 1, 0x100, 8, QByteArray("abcd")));

    // The serial number as the chip stores it: 16-bit words with their bytes
    // exchanged; a peek gives it in host order.
    const QByteArray serial = daemon.ReadDeviceMemory(QStringLiteral("PEEK0000"), 0, 0xFFEC, 8);
    QCOMPARE(serial, QByteArray("PEEK0000"));

    const QByteArray bytes("\x01\x02\x03\x04\x05\x06", 6);
    const QByteArray sent = bytes;
    QVERIFY(daemon.WriteDeviceMemory(QStringLiteral("PEEK0000"), 1, 0x100, 6, bytes));
    QCOMPARE(bytes, sent);
    QCOMPARE(boxes.State(0).Eeprom1.mid(0x100, 6), QByteArray("\x02\x01\x04\x03\x06\x05", 6));
    QCOMPARE(daemon.ReadDeviceMemory(QStringLiteral("PEEK0000"), 1, 0x100, 6), sent);
}

void TestDaemonDevices::installRefusals()
{
    BoxFixture boxes;
    WorkDir work(boxes.Dir());
    QVERIFY(MakeBoxes(boxes, {QStringLiteral("INST0000")}));
    TestDaemon daemon;
    QVERIFY(daemon.Scan(1));
    const int before = daemon.Rows().size();

    OxPhysDrive drive;
    QVERIFY(!daemon.InstallConfiguration(&drive));
    QVERIFY(!daemon.InstallConfiguration(nullptr));
    OxBox stranger;
    stranger.SetSerialNumber(QStringLiteral("NOSUCH"));
    QVERIFY(!daemon.InstallConfiguration(&stranger));
    OxSystem empty;
    QVERIFY(!daemon.InstallSystemConfiguration(&empty));
    // A system none of whose boxes has a device writes nothing and fails
    // nothing.
    OxSystem strangers;
    strangers.AddBox(stranger.Clone());
    QVERIFY(daemon.InstallSystemConfiguration(&strangers));
    QCOMPARE(daemon.RowsSince(before), QStringList());
    QCOMPARE(daemon.Devices().size(), size_t(1));
}

// The daemon's own operations that nothing in the daemon calls today still
// reach the keeper: each does what the keeper's does.
void TestDaemonDevices::operationsOfTheDaemonItself()
{
    BoxFixture boxes;
    WorkDir work(boxes.Dir());
    QVERIFY(MakeBoxes(boxes, {QStringLiteral("OWN00000")}));
    TestDaemon daemon;
    QVERIFY(daemon.Scan(1));
    const int before = daemon.Rows().size();

    daemon.SetConfigChangedBoxSerial(QStringLiteral("OWN00000"));
    daemon.ClearConfigChangedBoxSerial();
    QCOMPARE(daemon.GetConfigChangedBoxSerial(), QString());

    // A box without a device: refused with no reason, nothing written.
    OxBox stranger;
    stranger.SetSerialNumber(QStringLiteral("NOSUCH"));
    QString refusal;
    QVERIFY(!daemon.InstallBoxConfiguration(&stranger, &refusal));
    QCOMPARE(refusal, QString());
    OxSystem strangers;
    strangers.AddBox(stranger.Clone());
    QVERIFY(daemon.InstallSystemConfiguration(&strangers));

    // No half, or no monitor to run the queue: nothing is queued.
    QVERIFY(!daemon.AddToRebuildQueue(nullptr));
    OxPhysPartition loose;
    QVERIFY(!daemon.AddToRebuildQueue(&loose));
    QCOMPARE(daemon.RowsSince(before), QStringList());

    // Without a failed device the list stays; with one, every device goes.
    {
        TestDaemon::DeviceListLocker guard(daemon.Boxes());
        daemon.CheckForFailedDevice();
    }
    QCOMPARE(daemon.Devices().size(), size_t(1));
    daemon.Devices()[0]->SetState(DeviceFailed);
    {
        TestDaemon::DeviceListLocker guard(daemon.Boxes());
        daemon.CheckForFailedDevice();
    }
    QVERIFY(daemon.Devices().empty());
    const QStringList rows = daemon.RowsSince(before);
    QVERIFY2(!rows.isEmpty(), "no row");
    QCOMPARE(rows.first(), QStringLiteral("Found failed device, ID/SN of 0/OWN00000\n"));
    QCOMPARE(rows.last(), QStringLiteral("Closing all devices.\n"));
}

// A number that held a box and reads empty is probed again after a pause
// of monitor cycles that doubles with each empty reading, up to the bound,
// and starts short again once the box is seen; so is a plain disk.
void TestDaemonDevices::emptyBoxProbedAgainAfterDoublingPauses()
{
    OxBoxRetry retry(4);
    retry.SawBox(2, QStringLiteral("BOX2"));
    QVERIFY(retry.HeldBox(2));
    QCOMPARE(retry.LastSerial(2), QStringLiteral("BOX2"));
    QVERIFY(retry.IsDue(2));
    // The cycles skipped before each probe, one empty reading after another.
    const auto skipped = [&retry]() {
        int cycles = 0;
        while (!retry.IsDue(2) && cycles <= int(OxBoxRetry::LongestPause))
            ++cycles;
        return cycles;
    };
    QList<int> pauses;
    QList<bool> firsts;
    for (int reading = 0; reading < 8; ++reading) {
        firsts << retry.ReadEmpty(2);
        pauses << skipped();
    }
    QCOMPARE(pauses, (QList<int>{1, 2, 4, 8, 16, 32, 32, 32}));
    QCOMPARE(firsts, (QList<bool>{true, false, false, false, false, false, false, false}));
    retry.SawBox(2, QStringLiteral("BOX2"));
    QVERIFY(retry.ReadEmpty(2));
    QCOMPARE(skipped(), 1);
    // A disk that never held a box (its chip not up yet when the daemon
    // looked) waits on the same doubling pauses, and is no box that went.
    pauses.clear();
    for (int reading = 0; reading < 7; ++reading) {
        retry.ReadPlainDisk(0);
        int cycles = 0;
        while (!retry.IsDue(0) && cycles <= int(OxBoxRetry::LongestPause))
            ++cycles;
        pauses << cycles;
    }
    QCOMPARE(pauses, (QList<int>{1, 2, 4, 8, 16, 32, 32}));
    QVERIFY(!retry.HeldBox(0));
    // Numbers without a pause, and numbers out of range, are due at once.
    QVERIFY(retry.IsDue(1));
    QVERIFY(retry.IsDue(99));
    QVERIFY(!retry.ReadEmpty(-1));
    QVERIFY(!retry.HeldBox(3));
}

// A reading is written back to a chip only under the layout generation it
// was read under. The reading finds the copy onto drive 1's half done; a
// write made after it breaks that half (as a pull seen would). The
// reading's outcome, or its map, written then would raise the half again
// over the newer map: neither is written, and the newer copy still may be.
void TestDaemonDevices::readingWrittenBackOnlyUnderItsLayout()
{
    BoxFixture boxes;
    WorkDir work(boxes.Dir());
    QVERIFY(MakeFinishedCopy(boxes));
    TestDaemon daemon;
    QVERIFY(daemon.Scan(1));
    // The keeper keeps no record of a copy the test started: the chip's
    // report is taken without one.
    daemon.Devices()[0]->SetCopyOutcomeGate({});
    // The scan's own snapshot, then a reading of the chip.
    QVERIFY(daemon.UpdateSystemSnapshot(true));
    const std::unique_ptr<OxSystem> pDone = daemon.UpdateSystemSnapshot(true);
    QVERIFY(pDone && pDone->GetNumBoxes() == 1);
    QCOMPARE(pDone->GetBoxAt(0)->GetDrive(1)->GetPartitionAt(0)->GetStatus(), int(OxPhysPartition::Normal));
    QVERIFY(daemon.Devices()[0]->IsRebuildOutcomePending());
    QCOMPARE(ChipStatus(boxes, 1), 1);

    const std::unique_ptr<OxSystem> pNewer = daemon.GetSystemSnapshot();
    QVERIFY(pNewer && pNewer->GetNumBoxes() == 1);
    OxPhysDrive* pDrive1 = pNewer->GetBoxAt(0)->GetDrive(1);
    pDrive1->GetPartitionAt(0)->SetStatus(OxPhysPartition::Broken);
    QVERIFY(daemon.Boxes().WriteMapTable(pDrive1));
    QCOMPARE(ChipStatus(boxes, 1), 3);

    daemon.Boxes().StoreRebuildOutcomes(pDone.get());
    QCOMPARE(ChipStatus(boxes, 1), 3);
    QVERIFY(!daemon.Boxes().WriteMapTable(pDone->GetBoxAt(0)->GetDrive(1)));
    QCOMPARE(ChipStatus(boxes, 1), 3);
    QCOMPARE(ChipStatus(boxes, 0), 0);
    // What the chip holds now is the newer copy's: it writes on.
    pDrive1->GetPartitionAt(0)->SetStatus(OxPhysPartition::Rebuilding);
    QVERIFY(daemon.Boxes().WriteMapTable(pDrive1));
    QCOMPARE(ChipStatus(boxes, 1), 1);
}

void TestDaemonDevices::firmwareVersionText_data()
{
    QTest::addColumn<QByteArray>("trailer");
    QTest::addColumn<QString>("text");
    QTest::newRow("103.10") << QByteArray("\x01\x03\x00\x10", 4) << "103.10";
    QTest::newRow("2a0.8f") << QByteArray("\x02\xA0\x00\x8F", 4) << "2a0.8f";
    QTest::newRow("0.0") << QByteArray(4, '\0') << "0.0";
}

void TestDaemonDevices::firmwareVersionText()
{
    QFETCH(QByteArray, trailer);
    QFETCH(QString, text);
    QByteArray image(0x10000, '\0');
    image.replace(0xFFF8, 4, trailer);
    QCOMPARE(MicrocodeVersionText(image), text);
    QCOMPARE(MicrocodeVersionText(image.left(0xFFFB)), QString());
}

void TestDaemonDevices::firmwareRefusals()
{
    BoxFixture boxes;
    WorkDir work(boxes.Dir());
    QVERIFY(MakeBoxes(boxes, {QStringLiteral("FIRM0000")}));
    TestDaemon daemon;
    QVERIFY(daemon.Scan(1));
    std::shared_ptr<SimChip> chip = boxes.Chip(0);
    chip->SetTraceEnabled(true);
    chip->ClearTrace();

    // Refused before any device is touched: no system, no box, an image too
    // short to hold its trailer.
    QByteArray image(0x10000, '\0');
    OxMicrocodeImage::Stamp(image);
    OxBlob blob;
    QVERIFY(blob.SetData(image));
    std::unique_ptr<OxSystem> pSystem = daemon.GetMicrocodeVersions();
    QVERIFY(pSystem);
    QCOMPARE(pSystem->GetBoxAt(0)->GetNumDrives(), 0u);
    QCOMPARE(pSystem->GetBoxAt(0)->GetNumVolumes(), 0u);
    QCOMPARE(pSystem->GetBoxAt(0)->GetMicrocodeVersion0(), QStringLiteral("1.20"));
    OxSystem empty;
    QVERIFY(!daemon.InstallMicrocode(&blob, &empty, 0));
    QVERIFY(!daemon.InstallMicrocode(&blob, nullptr, 0));
    OxBlob shortBlob;
    QVERIFY(shortBlob.SetData(image.left(0xDFFF)));
    QVERIFY(!daemon.InstallMicrocode(&shortBlob, pSystem.get(), 0));
    QVERIFY(!daemon.InstallMicrocode(image.left(0xFFFF), QStringLiteral("FIRM0000"), 0));
    QCOMPARE(Transfers(boxes, 0), 0);

    // A box no open device has: logged as failed and named; the devices stay.
    const int before = daemon.Rows().size();
    pSystem->GetBoxAt(0)->SetSerialNumber(QStringLiteral("NOSUCH"));
    QStringList failed;
    QVERIFY(!daemon.InstallMicrocode(&blob, pSystem.get(), 0, &failed));
    QCOMPARE(failed, QStringList{QStringLiteral("NOSUCH")});
    QCOMPARE(daemon.RowsSince(before), QStringList{QStringLiteral("Microcode, version 0.0, failed to install.\n")});
    QCOMPARE(daemon.Devices().size(), size_t(1));
    QVERIFY(!daemon.InstallMicrocode(image, QStringLiteral("NOSUCH"), 0));
    QCOMPARE(daemon.Devices().size(), size_t(1));
}

void TestDaemonDevices::numDevicesToScan()
{
    BoxFixture boxes;
    WorkDir work(boxes.Dir());
    TestDaemon daemon;
    daemon.SetNumDevicesToScan(281);
    QCOMPARE(daemon.GetNumDevicesToScan(), 30u);
    daemon.SetNumDevicesToScan(280);
    QCOMPARE(daemon.GetNumDevicesToScan(), 280u);
    // With 0 nothing is probed, even with a box there.
    QVERIFY(boxes.Create(0));
    daemon.SetNumDevicesToScan(0);
    QVERIFY(!daemon.ScanForDevices(true, true));
    QCOMPARE(daemon.Rows(), QStringList());
    QCOMPARE(daemon.ScanForNewDevices(), 0);
}

QTEST_GUILESS_MAIN(TestDaemonDevices)
#include "tst_daemon_devices.moc"
