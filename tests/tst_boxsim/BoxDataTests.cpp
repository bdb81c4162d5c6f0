// What the drives of simulated boxes hold: a pulled drive keeps its data in
// the folder's pool and goes back into any slot; the host's writes raise a
// volume's generation on the halves the chip writes and degrade the halves
// it cannot; a copy brings its destination to its source's generation only
// when it covered the whole stretch and the destination took every write;
// the data sets follow the map's layout; and a fault kills a host at its
// k-th transfer.

#include <QtTest>

#include <memory>

#include "BoxFixture.h"
#include "DaemonFixture.h"
#include "GiveUp.h"
#include "HardwareInterface.h"
#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "SimCodec.h"
#include "SimLayout.h"
#include "SimPool.h"
#include "SimTruth.h"
#include "TestBoxSim.h"

namespace {

constexpr quint64 kGB = 1ull << 21;

// Boxes of 4G drives in a folder, each with a SAFE volume of 1G halves at
// the first sector of slots 0 and 1 (and a second one over slots 2 and 3
// when asked), installed through the chip as the daemon installs one.
class DataRig
{
public:
    BoxFixture Boxes;

    bool MakeBox(int n, const QString& rDrives = QStringLiteral("4G,4G,4G,4G,-"), bool bSecondMirror = false)
    {
        if (!Boxes.Create(n, {QStringLiteral("--drives"), rDrives, QStringLiteral("--serial"),
                              QStringLiteral("DATA%1").arg(n)}))
            return false;
        HardwareInterface hw;
        if (!hw.Open(n, false))
            return false;
        std::unique_ptr<OxBox> pBox(hw.GetBoxInfo());
        OxPolicy policy;
        QString message;
        if (!pBox || !policy.CreateVolume(*pBox, message, OxPolicy::VolumeSafe, {kGB, kGB, 0, 0, 0}, -1, 0))
            return false;
        if (bSecondMirror && !policy.CreateVolume(*pBox, message, OxPolicy::VolumeSafe, {0, 0, kGB, kGB, 0}, -1, 1))
            return false;
        return hw.WriteConfiguration(pBox.get(), false);
    }
    int Tool(const QStringList& rArgs) { return Boxes.Tool(rArgs); }
    int Write(int n, int volume = 0)
    {
        QString out;
        return Boxes.Tool({QStringLiteral("write"), Boxes.Path(n), QString::number(volume)}, &out);
    }
    SimBoxState State(int n)
    {
        SimBoxState st;
        QString error;
        if (!SimBoxFile::Load(Boxes.Path(n), st, error))
            qWarning("%s", qPrintable(error));
        return st;
    }
    // What the drive holds at the first sector, wherever it is.
    QString Holds(quint32 uiDrive)
    {
        for (int n = 0; n < 2; ++n) {
            if (!QFileInfo::exists(Boxes.Path(n)))
                continue;
            const SimBoxState st = State(n);
            for (const SimDrive& rDrive : st.aDrives)
                if (rDrive.bPresent && rDrive.uiId == uiDrive)
                    return SimTruth::ContentAt(rDrive, 0).Text();
        }
        QList<SimDrive> pool;
        QString error;
        SimPool::Read(Boxes.Dir(), pool, error);
        for (const SimDrive& rDrive : pool)
            if (rDrive.uiId == uiDrive)
                return SimTruth::ContentAt(rDrive, 0).Text() + QStringLiteral(" (pool)");
        return QStringLiteral("no such drive");
    }
    quint32 DriveIn(int n, int slot) { return State(n).aDrives[slot].uiId; }
    // The status the live map (or a stored copy) gives the half on the slot.
    int Status(int n, int slot, int area = Sim::kDataLiveMap)
    {
        const SimBoxState st = State(n);
        const QByteArray map = area == Sim::kDataLiveMap ? st.Data.mid(area, Sim::kMapTableSize)
                                                         : st.Eeprom0.mid(area, Sim::kMapTableSize);
        for (const SimLayout::Piece& rPiece : SimLayout::Pieces(map))
            for (const SimLayout::Half& rHalf : rPiece.Halves)
                if (rHalf.Place.iSlot == slot)
                    return rHalf.iStatus;
        return -1;
    }
    quint32 Newest(int n, int volume = 0)
    {
        for (const SimDataSet& rSet : State(n).DataSets)
            if (rSet.iVolumeId == volume)
                return rSet.uiNewest;
        return 0;
    }
    // The host's side of a copy, as the daemon starts one: the
    // destination's half marked rebuilding in the map, then the copy
    // command (a stopped copy of the pair resumes unless bStartNew).
    bool StartCopy(int n, int source, int destination, bool bStartNew)
    {
        HardwareInterface hw;
        if (!hw.Open(n, false))
            return false;
        std::unique_ptr<OxBox> pBox(hw.GetBoxInfo());
        OxPhysPartition* pSource = pBox ? pBox->GetDrive(source)->GetPartitionAt(0) : nullptr;
        OxPhysPartition* pDestination = pBox ? pBox->GetDrive(destination)->GetPartitionAt(0) : nullptr;
        if (!pSource || !pDestination)
            return false;
        pDestination->SetStatus(OxPhysPartition::Rebuilding);
        return hw.WriteMapTable(pBox.get()) && hw.CopyPartition(pSource, pDestination, bStartNew);
    }
    // The half on the slot marked broken in the map, as a pull seen under
    // the immediate policy marks it.
    bool Break(int n, int slot)
    {
        HardwareInterface hw;
        if (!hw.Open(n, false))
            return false;
        std::unique_ptr<OxBox> pBox(hw.GetBoxInfo());
        OxPhysPartition* pHalf = pBox ? pBox->GetDrive(slot)->GetPartitionAt(0) : nullptr;
        if (!pHalf)
            return false;
        pHalf->SetStatus(OxPhysPartition::Broken);
        return hw.WriteMapTable(pBox.get());
    }
    QList<SimEvent> Events(int n, quint8 kind)
    {
        QList<SimEvent> events;
        for (const SimEvent& rEvent : State(n).Events)
            if (rEvent.uiKind == kind)
                events.append(rEvent);
        return events;
    }
};

QString Set(int n, int made)
{
    return QStringLiteral("PhysicalDrive%1:%2").arg(n).arg(made);
}

QString Gen(int n, int made, int generation)
{
    return QStringLiteral("%1 g%2").arg(Set(n, made)).arg(generation);
}

} // namespace

void TestBoxSim::pulledDrivesKeepTheirData()
{
    DataRig rig;
    QVERIFY(rig.MakeBox(0));
    QVERIFY(rig.Boxes.Create(1, {QStringLiteral("--drives"), QStringLiteral("4G,-,-,-,-"), QStringLiteral("--serial"),
                                 QStringLiteral("OTHER")}));
    QCOMPARE(rig.Write(0), 0);
    const quint32 first = rig.DriveIn(0, 0);
    const quint32 second = rig.DriveIn(0, 1);
    const QString serial = rig.State(0).aDrives[1].Serial;
    QCOMPARE(rig.Holds(second), Gen(0, 1, 1));

    // Out of its slot, the drive keeps what it held; the volume goes on
    // without it.
    QCOMPARE(rig.Tool({QStringLiteral("unplug"), rig.Boxes.Path(0), QStringLiteral("1")}), 0);
    QCOMPARE(rig.Holds(second), Gen(0, 1, 1) + QStringLiteral(" (pool)"));
    QCOMPARE(rig.Write(0), 0);
    QCOMPARE(rig.Holds(first), Gen(0, 1, 2));

    // Into a slot of another box, giving no serial number: the chip there
    // reads a drive without one, and the drive still holds its data.
    QCOMPARE(rig.Tool({QStringLiteral("plug"), rig.Boxes.Path(1), QStringLiteral("3"), QStringLiteral("--drive"),
                       QString::number(second), QStringLiteral("--no-serial")}),
             0);
    HardwareInterface other;
    QVERIFY(other.Open(1, false));
    std::unique_ptr<OxBox> pOther(other.GetBoxInfo());
    QVERIFY(pOther && pOther->GetDrive(3)->IsPluggedIn());
    QCOMPARE(pOther->GetDrive(3)->GetSerialNumber(), QString());
    QCOMPARE(rig.Holds(second), Gen(0, 1, 1));
    other.Close();

    // Back into its own slot with its serial number, and a new drive that
    // gives the same serial number beside it.
    QCOMPARE(rig.Tool({QStringLiteral("unplug"), rig.Boxes.Path(1), QStringLiteral("3")}), 0);
    QCOMPARE(rig.Tool({QStringLiteral("plug"), rig.Boxes.Path(0), QStringLiteral("1"), QStringLiteral("--drive"),
                       QString::number(second)}),
             0);
    QCOMPARE(rig.Tool({QStringLiteral("plug"), rig.Boxes.Path(1), QStringLiteral("4"), QStringLiteral("4G"),
                       QStringLiteral("--serial"), serial}),
             0);
    HardwareInterface hw;
    QVERIFY(hw.Open(0, false));
    std::unique_ptr<OxBox> pBox(hw.GetBoxInfo());
    QCOMPARE(pBox->GetDrive(1)->GetSerialNumber(), serial);
    QCOMPARE(rig.State(1).aDrives[4].Serial, serial);
    QVERIFY(rig.State(1).aDrives[4].uiId != second);
    QCOMPARE(rig.Holds(second), Gen(0, 1, 1));

    // A drive that is in no pool is not plugged; nothing changes.
    QString out;
    QCOMPARE(rig.Boxes.Tool({QStringLiteral("plug"), rig.Boxes.Path(1), QStringLiteral("2"), QStringLiteral("--drive"),
                             QString::number(second)},
                            &out),
             2);
    QVERIFY2(out.contains(QStringLiteral("is not in the pool")), qPrintable(out));
    QVERIFY(!rig.State(1).aDrives[2].bPresent);
}

void TestBoxSim::hostWrites_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("status");         // of the write
    QTest::addColumn<int>("newest");
    QTest::addColumn<QString>("second");     // what drive 1 (first in slot 1) holds
    QTest::addColumn<int>("secondStatus");   // the map's status of slot 1's half, live and stored (2 broken)
    QTest::newRow("both halves present") << "" << 0 << 2 << Gen(0, 1, 2) << 0;
    // The chip degrades a half it cannot write, in the live map and in
    // the stored copies.
    QTest::newRow("a half's drive pulled") << "unplug" << 0 << 2 << Gen(0, 1, 1) + " (pool)" << 2;
    QTest::newRow("a half's drive failed") << "fail" << 0 << 2 << Gen(0, 1, 1) << 2;
    // A drive the drive table does not record for the slot holds none of
    // the volume's halves: the volume's own drive is away.
    QTest::newRow("a blank in a half's slot") << "blank" << 0 << 2 << Gen(0, 1, 1) + " (pool)" << 2;
    QTest::newRow("a half broken before") << "break" << 0 << 2 << Gen(0, 1, 1) << 2;
    // A slot that records no drive takes whatever drive it holds: the blank
    // takes the write, which leaves nothing whole on it.
    QTest::newRow("a blank where no drive is recorded") << "unrecorded blank" << 0 << 2 << Gen(0, 1, 1) + " (pool)"
                                                       << 0;
    // Nothing can be written: nothing is raised, nothing degraded.
    QTest::newRow("both drives pulled") << "unplug both" << 1 << 1 << Gen(0, 1, 1) + " (pool)" << 0;
}

void TestBoxSim::hostWrites()
{
    QFETCH(QString, situation);
    QFETCH(int, status);
    QFETCH(int, newest);
    QFETCH(QString, second);
    QFETCH(int, secondStatus);
    DataRig rig;
    QVERIFY(rig.MakeBox(0));
    // The first write to a new volume lays its data down whole on both.
    QCOMPARE(rig.Write(0), 0);
    const quint32 first = rig.DriveIn(0, 0);
    const quint32 drive = rig.DriveIn(0, 1);
    QCOMPARE(rig.Holds(first), Gen(0, 1, 1));
    QCOMPARE(rig.Holds(drive), Gen(0, 1, 1));
    const QString box = rig.Boxes.Path(0);
    if (situation == "unplug" || situation == "unplug both")
        QCOMPARE(rig.Tool({"unplug", box, "1"}), 0);
    if (situation == "unplug both")
        QCOMPARE(rig.Tool({"unplug", box, "0"}), 0);
    if (situation == "fail")
        QCOMPARE(rig.Tool({"fail", box, "1"}), 0);
    if (situation == "blank" || situation == "unrecorded blank")
        QCOMPARE(rig.Tool({"replace", box, "1", "4G", "--serial", "BLANK"}), 0);
    if (situation == "unrecorded blank")
        QVERIFY(rig.Boxes.Edit(0, [](SimBoxState& st) {
            st.Eeprom0.replace(Sim::kEepromDriveInfo + 64, 64, QByteArray(64, '\0'));
        }));
    if (situation == "break")
        QVERIFY(rig.Break(0, 1));
    const quint32 before = rig.State(0).uiEventCount;

    QCOMPARE(rig.Write(0), status);
    QCOMPARE(rig.Newest(0), quint32(newest));
    QCOMPARE(rig.Holds(first), situation == "unplug both" ? Gen(0, 1, 1) + " (pool)" : Gen(0, 1, newest));
    QCOMPARE(rig.Holds(drive), second);
    QCOMPARE(rig.Status(0, 1), secondStatus);
    QCOMPARE(rig.Status(0, 1, Sim::kEepromMapCopy1), secondStatus);
    QCOMPARE(rig.Status(0, 1, Sim::kEepromMapCopy2), secondStatus);
    if (situation.endsWith("blank"))
        QCOMPARE(rig.Holds(rig.DriveIn(0, 1)), QStringLiteral("nothing"));
    // The log says what the write did.
    const QList<SimEvent> degraded = rig.Events(0, SimEvent::HalfDegraded);
    QCOMPARE(degraded.size(), secondStatus == 2 && situation != "break" ? 1 : 0);
    QCOMPARE(rig.State(0).uiEventCount - before, quint64(status == 0 ? 1 + degraded.size() : 0));
}

void TestBoxSim::copies_data()
{
    // Box 0's mirror holds g1 on both halves; the half on slot 1 is broken
    // and a copy from slot 0 onto it starts from the first sector. The
    // actions, in order; what the copy's destination drive holds at the
    // end, and whatever then sits in slot 1.
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("inSlot");
    QTest::newRow("done, every write taken") << QStringList{"write", "finish"} << Gen(0, 1, 2) << Gen(0, 1, 2);
    QTest::newRow("done, then written while the map marks it rebuilding")
        << QStringList{"finish", "write"} << Gen(0, 1, 2) << Gen(0, 1, 2);
    QTest::newRow("stopped half-way, written, resumed and done")
        << QStringList{"half", "stop", "write", "resume", "finish"} << Gen(0, 1, 2) << Gen(0, 1, 2);
    // The destination missed a write while it was out: the copy that
    // resumes where it stopped leaves its first half a generation behind.
    QTest::newRow("stopped, the destination out for a write, resumed")
        << QStringList{"half", "stop", "unplug", "write", "plug back", "resume", "finish"} << "nothing"
        << "nothing";
    // A resumed copy onto another drive writes only its second half.
    QTest::newRow("stopped, another drive put in, resumed")
        << QStringList{"half", "stop", "unplug", "plug other", "resume", "finish"} << "nothing (pool)" << "nothing";
    QTest::newRow("a drive put into the destination's slot while it runs")
        << QStringList{"replace", "finish"} << "nothing (pool)" << "nothing";
    QTest::newRow("the source changed under it")
        << QStringList{"swap source", "finish"} << "nothing" << "nothing";
    QTest::newRow("started anew after a stop") << QStringList{"half", "stop", "write", "restart", "finish"}
                                               << Gen(0, 1, 2) << Gen(0, 1, 2);
    // With its source away, a stopped copy's destination alone takes no
    // write: it holds nothing whole to write onto.
    QTest::newRow("written while only a stopped copy's destination is there")
        << QStringList{"stop", "unplug source", "write refused", "plug source back", "restart", "finish"}
        << Gen(0, 1, 1) << Gen(0, 1, 1);
}

void TestBoxSim::copies()
{
    QFETCH(QStringList, actions);
    QFETCH(QString, destination);
    QFETCH(QString, inSlot);
    DataRig rig;
    QVERIFY(rig.MakeBox(0));
    QCOMPARE(rig.Write(0), 0);
    QVERIFY(rig.Break(0, 1));
    const quint32 drive = rig.DriveIn(0, 1);
    QVERIFY(rig.StartCopy(0, 0, 1, true));
    // The start says what the destination held before the copy wrote onto
    // it, and what the source holds.
    const QList<SimEvent> started = rig.Events(0, SimEvent::CopyStarted);
    QCOMPARE(started.size(), 1);
    QCOMPARE(started[0].Content.Text(), Gen(0, 1, 1));
    QCOMPARE(started[0].SourceContent.Text(), Gen(0, 1, 1));
    QCOMPARE(started[0].uiOffset, quint64(0));
    QCOMPARE(rig.Holds(drive), QStringLiteral("nothing"));

    const QString box = rig.Boxes.Path(0);
    const quint32 source = rig.DriveIn(0, 0);
    for (const QString& rAction : actions) {
        if (rAction == "write") {
            QCOMPARE(rig.Write(0), 0);
        } else if (rAction == "write refused") {
            QCOMPARE(rig.Write(0), 1);
            QCOMPARE(rig.Newest(0), 1u);
            QCOMPARE(rig.Status(0, 0), 0);
        } else if (rAction == "unplug source") {
            QCOMPARE(rig.Tool({"unplug", box, "0"}), 0);
        } else if (rAction == "plug source back") {
            QCOMPARE(rig.Tool({"plug", box, "0", "--drive", QString::number(source)}), 0);
        } else if (rAction == "finish" || rAction == "stop") {
            QCOMPARE(rig.Tool({"copy", box, rAction}), 0);
        } else if (rAction == "half") {
            QCOMPARE(rig.Tool({"copy", box, "remaining", QString::number(kGB / 2)}), 0);
        } else if (rAction == "resume" || rAction == "restart") {
            QVERIFY(rig.StartCopy(0, 0, 1, rAction == "restart"));
            QCOMPARE(rig.Events(0, SimEvent::CopyStarted).last().uiOffset,
                     quint64(rAction == "resume" ? kGB / 2 : 0));
        } else if (rAction == "unplug") {
            QCOMPARE(rig.Tool({"unplug", box, "1"}), 0);
        } else if (rAction == "plug back") {
            QCOMPARE(rig.Tool({"plug", box, "1", "--drive", QString::number(drive)}), 0);
        } else if (rAction == "plug other") {
            QCOMPARE(rig.Tool({"plug", box, "1", "4G", "--serial", "OTHER"}), 0);
        } else if (rAction == "replace") {
            QCOMPARE(rig.Tool({"replace", box, "1", "4G", "--serial", "OTHER"}), 0);
            // The copy goes on onto the drive put in, which held nothing.
            QCOMPARE(rig.Events(0, SimEvent::CopyOntoNewDrive).size(), 1);
        } else if (rAction == "swap source") {
            QCOMPARE(rig.Tool({"swap", box, "0", box, "2"}), 0);
        } else {
            QFAIL(qPrintable(rAction));
        }
    }
    QCOMPARE(rig.Holds(drive), destination);
    QCOMPARE(rig.Holds(rig.DriveIn(0, 1)), inSlot);
    QCOMPARE(rig.Events(0, SimEvent::CopyEnded).last().uiStatus, Sim::kCopyDone);
}

void TestBoxSim::dataSetsFollowTheLayout()
{
    DataRig rig;
    QVERIFY(rig.MakeBox(0, QStringLiteral("4G,4G,4G,4G,4G"), true));
    QCOMPARE(rig.Write(0, 0), 0);
    QCOMPARE(rig.Write(0, 1), 0);
    auto ids = [&]() {
        QStringList list;
        for (const SimDataSet& rSet : rig.State(0).DataSets)
            list.append(QStringLiteral("%1 v%2 g%3").arg(rSet.Id).arg(rSet.iVolumeId).arg(rSet.uiNewest));
        return list;
    };
    QCOMPARE(ids(), (QStringList{Set(0, 1) + " v0 g1", Set(0, 2) + " v1 g1"}));

    HardwareInterface hw;
    QVERIFY(hw.Open(0, false));
    std::unique_ptr<OxBox> pBox(hw.GetBoxInfo());
    QVERIFY(pBox);
    // The same layout written again, and renumbered: the same data.
    QVERIFY(hw.WriteConfiguration(pBox.get(), false));
    QCOMPARE(ids(), (QStringList{Set(0, 1) + " v0 g1", Set(0, 2) + " v1 g1"}));
    pBox->GetVolume(0)->SetID(2);
    QVERIFY(hw.WriteConfiguration(pBox.get(), false));
    QCOMPARE(ids(), (QStringList{Set(0, 1) + " v2 g1", Set(0, 2) + " v1 g1"}));

    // A half moved to another drive, as a copy onto a hot spare lays it out:
    // the pair keeps its data set through the half that stays.
    pBox.reset(hw.GetBoxInfo());
    OxPhysPartition* pHalf = pBox->GetDrive(1)->GetPartitionAt(0);
    OxPolicy policy;
    OxPhysPartition* pNew = policy.CreatePartition(pBox->GetDrive(4), kGB, false);
    QVERIFY(pNew);
    pHalf->GetPartialVolume()->ReplacePartition(pHalf, pNew);
    pBox->GetDrive(1)->RemovePartition(pHalf);
    delete pHalf;
    QVERIFY(hw.WriteConfiguration(pBox.get(), true));
    QCOMPARE(ids(), (QStringList{Set(0, 1) + " v2 g1", Set(0, 2) + " v1 g1"}));

    // A volume deleted and one made in its place is new data.
    pBox.reset(hw.GetBoxInfo());
    QString message;
    std::unique_ptr<OxLogicalVolume> pGone;
    OxLogicalVolume* pVolume = pBox->GetVolume(1);
    QVERIFY(policy.DeleteLogicalVolume(pBox.get(), pVolume, message, false));
    pGone.reset(pVolume);
    QVERIFY(hw.WriteConfiguration(pBox.get(), false));
    QCOMPARE(ids(), (QStringList{Set(0, 1) + " v2 g1"}));
    QVERIFY(policy.CreateVolume(*pBox, message, OxPolicy::VolumeSafe, {0, 0, 0, kGB, kGB}, -1, 1));
    QVERIFY(hw.WriteConfiguration(pBox.get(), false));
    QCOMPARE(ids(), (QStringList{Set(0, 1) + " v2 g1", Set(0, 3) + " v1 g0"}));
}

void TestBoxSim::faultKillsTheHost()
{
    // The daemon reads the box; at the armed transfer it ends on the spot,
    // killed, and the box says so.
    DaemonFixture daemon;
    QVERIFY(daemon.Boxes().Create(0, {QStringLiteral("--drives"), QStringLiteral("4G,4G,-,-,-")}));
    QVERIFY(daemon.Start());
    QCOMPARE(daemon.Boxes().Tool({QStringLiteral("fault"), daemon.Boxes().Path(0), QStringLiteral("kill-host"),
                                  QStringLiteral("40")}),
             0);
    QCOMPARE(daemon.WaitForExit(GiveUpMs(30000)), -1);
    SimBoxState st;
    QString error;
    QVERIFY2(SimBoxFile::Load(daemon.Boxes().Path(0), st, error), qPrintable(error));
    QCOMPARE(st.Faults.uiKillHostCountdown, 0u);
    QVERIFY(!st.Events.isEmpty());
    QCOMPARE(st.Events.last().uiKind, quint8(SimEvent::HostKilled));
}
