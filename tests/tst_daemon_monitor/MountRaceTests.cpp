// The drive a mount records is the drive its slot holds when the chip
// records it: a drive pulled or swapped between the reading a mount is
// decided on and its writes is neither recorded in the chip's drive table
// nor mounted. The daemon is held at the moments between (the mount's test
// seams) while the test changes the slot; the box's own log tells what the
// chip recorded and mounted meanwhile.

#include <QtTest>

#include <QFile>

#include "GiveUp.h"
#include "MonitorRig.h"
#include "OxBox.h"
#include "OxConfigCmd.h"
#include "OxMountDriveCmd.h"
#include "OxPhysDrive.h"
#include "SimEvent.h"
#include "TestMonitor.h"

namespace {

QList<MonitorRig::Rule> MountRules()
{
    return MonitorRig::EveryTime({EventDriveUnplugged, EventDriveReInserted, EventNewDriveInserted,
                               EventNewDriveMounted, EventPartitionRebuildStart});
}

// The two moments a mount is held at, as files in the daemon's folder; the
// one not named by the test exists from the start, so that only the other
// holds.
struct MountHolds
{
    QString Decided;
    QString Command;
};

MountHolds HoldMounts(MonitorRig& rRig)
{
    const MountHolds holds{rRig.Daemon().Dir() + QStringLiteral("/mount-hold"),
                           rRig.Daemon().Dir() + QStringLiteral("/mount-command-hold")};
    rRig.Daemon().Environment().insert(QStringLiteral("QUENVAR_MOUNT_HOLD"), holds.Decided);
    rRig.Daemon().Environment().insert(QStringLiteral("QUENVAR_MOUNT_COMMAND_HOLD"), holds.Command);
    return holds;
}

bool Touch(const QString& rFile)
{
    QFile file(rFile);
    return file.open(QIODevice::WriteOnly);
}

// Whether the daemon waits at the hold (it says so once it does).
bool WaitsAt(MonitorRig& rRig, const QString& rHold)
{
    return rRig.Daemon().Output().contains(QStringLiteral("A mount waits for ") + rHold);
}

// Whether the chip's drive table recorded the serial number in the slot at
// any moment the box's log keeps.
bool EverRecorded(MonitorRig& rRig, int slot, const QString& rSerial)
{
    for (const SimEvent& rEvent : rRig.Boxes().State(0).Events)
        if (rEvent.uiKind == SimEvent::DriveTableWritten && rEvent.Serials.value(slot) == rSerial)
            return true;
    return false;
}

// The mount commands the chip took for the slot.
int MountsOf(MonitorRig& rRig, int slot)
{
    int mounts = 0;
    for (const SimEvent& rEvent : rRig.Boxes().State(0).Events)
        mounts += rEvent.uiKind == SimEvent::Mounted && rEvent.iSlot == slot ? 1 : 0;
    return mounts;
}

bool ReplaceWith(MonitorRig& rRig, int slot, const QString& rSerial)
{
    return rRig.Tool({QStringLiteral("replace"), rRig.Box(0), QString::number(slot), QStringLiteral("10G"),
                      QStringLiteral("--serial"), rSerial});
}

} // namespace

void TestMonitor::mountedBlankLeavesMeanwhile_data()
{
    QTest::addColumn<bool>("tableWritten");
    QTest::addColumn<bool>("pulled");
    QTest::newRow("swapped once decided") << false << false;
    QTest::newRow("pulled once decided") << false << true;
    QTest::newRow("swapped once its drive table is written") << true << false;
    QTest::newRow("pulled once its drive table is written") << true << true;
}

void TestMonitor::mountedBlankLeavesMeanwhile()
{
    // The administrator mounts the blank that took drive 1's place; while
    // the mount is held, once decided or once it has written the drive
    // table, the blank is swapped for another drive or pulled. The answer
    // says the drive changed, no mount command reaches the chip, its drive
    // table records what it did before (written back when it had been
    // written), and no event says a drive was mounted.
    QFETCH(bool, tableWritten);
    QFETCH(bool, pulled);
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    QVERIFY(rig.StoreSettings(0, QString(), MountRules()));
    const MountHolds holds = HoldMounts(rig);
    const QString held = tableWritten ? holds.Command : holds.Decided;
    QVERIFY(Touch(tableWritten ? holds.Decided : holds.Command));
    QVERIFY(rig.Start());
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    const QString own = rig.ExpectedSerial(0, 1);
    QVERIFY(ReplaceWith(rig, 1, QStringLiteral("BLANK1")));
    QVERIFY(rig.WaitForReading(
        [](OxBox& rBox) { return rBox.GetDrive(1)->GetSerialNumber() == QLatin1String("BLANK1"); }));

    OxMountDriveCmd mount;
    mount.SetMountDrive(true);
    mount.SetBoxSerialNumber(rig.BoxSerial(0));
    mount.SetDriveID(1);
    QVERIFY(rig.Client().Send(mount));
    QTRY_VERIFY_WITH_TIMEOUT(WaitsAt(rig, held), GiveUpMs(20000));
    QCOMPARE(rig.ExpectedSerial(0, 1), tableWritten ? QStringLiteral("BLANK1") : own);
    if (pulled)
        QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
    else
        QVERIFY(ReplaceWith(rig, 1, QStringLiteral("OTHER1")));
    QVERIFY(Touch(held));

    std::unique_ptr<OxObject> pAnswer;
    QElapsedTimer waited;
    waited.start();
    while (!pAnswer && waited.elapsed() < GiveUpMs(20000)) {
        std::unique_ptr<OxObject> pNext = rig.Client().Next(GiveUpMs(20000));
        QVERIFY(pNext);
        if (pNext->GetType() == mount.GetType() && !DaemonClient::IsStatePush(*pNext))
            pAnswer = std::move(pNext);
    }
    QVERIFY(pAnswer);
    const auto* pReply = static_cast<const OxCommand*>(pAnswer.get());
    QVERIFY(pReply->GetResult() != OxCommand::ExecSuccess);
    QCOMPARE(pReply->GetExecInfo(),
             QStringLiteral("Drive 1 was not mounted: the drive in slot 1 of box %1 changed while it was being "
                            "mounted; the box's drive table records what it did before.")
                 .arg(rig.BoxSerial(0)));
    QCOMPARE(rig.ExpectedSerial(0, 1), own);
    QCOMPARE(MountsOf(rig, 1), 0);
    QCOMPARE(rig.Rows(QStringLiteral("Drive 1 was not mounted: the drive in slot 1")).size(), 1);

    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ExpectedSerial(0, 1), own);
    QCOMPARE(MountsOf(rig, 1), 0);
    QCOMPARE(rig.EventRows(EventNewDriveMounted).size(), 0);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::automaticMountOfBlankThatLeaves_data()
{
    QTest::addColumn<bool>("anotherBlank");
    QTest::newRow("swapped for another blank") << true;
    QTest::newRow("the slot's own drive put back") << false;
}

void TestMonitor::automaticMountOfBlankThatLeaves()
{
    // Under the immediate policy the monitor mounts the blank put in place
    // of drive 1; once that mount is decided, the blank is taken out and
    // another blank, or the slot's own drive, put in. The drive table never
    // records the blank that left; the drive in the slot is judged at the
    // next reading: another blank is mounted, the slot's own drive is not.
    QFETCH(bool, anotherBlank);
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    QVERIFY(rig.StoreSettings(1, QString(), MountRules()));
    const MountHolds holds = HoldMounts(rig);
    QVERIFY(Touch(holds.Command));
    QVERIFY(rig.Start());
    const QString own = rig.ExpectedSerial(0, 1);
    const quint32 ownId = rig.Boxes().State(0).aDrives[1].uiId;
    QVERIFY(ReplaceWith(rig, 1, QStringLiteral("BLANK1")));
    QTRY_VERIFY_WITH_TIMEOUT(WaitsAt(rig, holds.Decided), GiveUpMs(20000));
    QCOMPARE(rig.ExpectedSerial(0, 1), own);

    if (anotherBlank)
        QVERIFY(ReplaceWith(rig, 1, QStringLiteral("BLANK2")));
    else
        QVERIFY(rig.Tool({QStringLiteral("replace"), rig.Box(0), QStringLiteral("1"), QStringLiteral("--drive"),
                          QString::number(ownId)}));
    QVERIFY(Touch(holds.Decided));
    if (anotherBlank) {
        QTRY_COMPARE_WITH_TIMEOUT(MountsOf(rig, 1), 1, GiveUpMs(20000));
        QCOMPARE(rig.ExpectedSerial(0, 1), QStringLiteral("BLANK2"));
    } else {
        QVERIFY(rig.PassReadings());
        QVERIFY(rig.PassReadings());
        QCOMPARE(rig.ExpectedSerial(0, 1), own);
        QCOMPARE(MountsOf(rig, 1), 0);
    }
    QVERIFY(!EverRecorded(rig, 1, QStringLiteral("BLANK1")));
    QCOMPARE(rig.Rows(QStringLiteral("Drive 1 was not mounted: the drive in slot 1")).size(), 1);
    QCOMPARE(rig.Daemon().Stop(), 0);
}
