// What a rescan, which any client may ask for, does to the rebuilds: it
// reads the boxes and queues their broken halves again, and nothing more.

#include <QtTest>

#include "GiveUp.h"
#include "DaemonClient.h"
#include "MonitorRig.h"
#include "OxConfigCmd.h"
#include "OxMountDriveCmd.h"
#include "OxBox.h"
#include "OxNotifyPolicyCmd.h"
#include "OxPhysDrive.h"
#include "OxScanDevicesCmd.h"
#include "SimConstants.h"
#include "TestMonitor.h"

namespace {

QList<MonitorRig::Rule> CopyRules()
{
    return MonitorRig::EveryTime({EventDriveUnplugged, EventDriveReInserted, EventNewDriveInserted,
                               EventNewDriveMounted, EventPartitionRebuildStart, EventPartitionRebuildComplete});
}

// A rescan from a client that gave no password.
bool RescanFromAnybody(MonitorRig& rRig)
{
    DaemonClient anybody;
    if (!anybody.Connect(rRig.Daemon().Port()))
        return false;
    OxScanDevicesCmd rescan;
    std::unique_ptr<OxScanDevicesCmd> pReply = anybody.Ask(rescan);
    return pReply && pReply->GetResult() == OxCommand::ExecSuccess;
}

// Two mirrors (drives 0 and 1, 2 and 3) under that policy; once the
// daemon has read them, drives 1 and 3 are replaced by new ones at once.
bool StartAndReplaceDrives(MonitorRig& rRig, int policy)
{
    return rRig.MakeMirroredBox(0, QStringLiteral("10G,10G,10G,10G,-"))
        && rRig.StoreSettings(policy, QString(), CopyRules()) && rRig.Start() && rRig.PassReadings()
        && rRig.Boxes().Edit(0, [](SimBoxState& rState) {
               for (int slot : {1, 3}) {
                   rState.aDrives[slot].Serial = QStringLiteral("FRESH-%1").arg(slot);
                   rState.aDrives[slot].uiMountCount = 0;
               }
           });
}

} // namespace

void TestMonitor::rescanDuringCopy()
{
    // Two mirrors (drives 0 and 1, 2 and 3); drives 1 and 3 replaced at
    // once under the immediate policy: the copy onto one of them runs, the
    // other's volume waits in the queue.
    MonitorRig rig;
    QVERIFY(StartAndReplaceDrives(rig, 1));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, GiveUpMs(20000));
    const int first = rig.Boxes().State(0).Copy.aDestDrive[0];
    const int second = first == 1 ? 3 : 1;
    QVERIFY(first == 1 || first == 3);
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipPartitionStatus(0, second), 3, GiveUpMs(20000));
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ExpectedSerial(0, 1), QStringLiteral("FRESH-1"));
    QCOMPARE(rig.ExpectedSerial(0, 3), QStringLiteral("FRESH-3"));
    QCOMPARE(rig.ChipPartitionStatus(0, first), 1);

    QVERIFY(RescanFromAnybody(rig));
    QVERIFY(rig.PassReadings());
    // The half the chip copies onto is still the one being rebuilt.
    QCOMPARE(rig.ChipPartitionStatus(0, first), 1);
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyRunning);
    QCOMPARE(rig.Boxes().State(0).Copy.aDestDrive[0], first);

    // Its end makes the half good and starts the copy that waited.
    QVERIFY(rig.Tool({QStringLiteral("copy"), rig.Box(0), QStringLiteral("finish")}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipPartitionStatus(0, first), 0, GiveUpMs(20000));
    QTRY_COMPARE_WITH_TIMEOUT(rig.Boxes().State(0).Copy.aDestDrive[0], second, GiveUpMs(20000));
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyRunning);
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipPartitionStatus(0, second), 1, GiveUpMs(5000));
    QCOMPARE(rig.EventRows(EventPartitionRebuildComplete).size(), 1);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::rescanKeepsRebuildsAskedFor()
{
    // Under the manual policy an administrator mounts two replaced drives:
    // the copy onto the first runs and the second waits its turn in the
    // queue. A rescan from anybody writes nothing to the chip, so the copy
    // asked for still follows the running one.
    MonitorRig rig;
    QVERIFY(StartAndReplaceDrives(rig, 0));
    QVERIFY(rig.PassReadings());
    QVERIFY(rig.ChipCopyStatus(0) != Sim::kCopyRunning);
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    for (int drive : {1, 3}) {
        OxMountDriveCmd mount;
        mount.SetMountDrive(true);
        mount.SetBoxSerialNumber(rig.BoxSerial(0));
        mount.SetDriveID(drive);
        const std::unique_ptr<OxMountDriveCmd> pReply = rig.Client().Ask(mount);
        QVERIFY(pReply);
        QCOMPARE(pReply->GetResult(), int(OxCommand::ExecSuccess));
        QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, GiveUpMs(20000));
    }
    QCOMPARE(rig.Boxes().State(0).Copy.aDestDrive[0], 1);
    QCOMPARE(rig.ChipPartitionStatus(0, 3), 3);

    QVERIFY(RescanFromAnybody(rig));
    QVERIFY(rig.PassReadings());
    QVERIFY(rig.Tool({QStringLiteral("copy"), rig.Box(0), QStringLiteral("finish")}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipPartitionStatus(0, 1), 0, GiveUpMs(20000));
    QTRY_COMPARE_WITH_TIMEOUT(rig.Boxes().State(0).Copy.aDestDrive[0], 3, GiveUpMs(20000));
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyRunning);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::rescanNeitherMountsNorMails()
{
    // Another drive sits in slot 1 unmounted (it came under the manual
    // policy, which is now immediate). A rescan from anybody must not
    // mount it, nor mail that it did.
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    QVERIFY(rig.StoreSettings(0, QString(), CopyRules()));
    QVERIFY(rig.Start());
    QVERIFY(rig.PassReadings());
    const QString original = rig.DriveSerial(0, 1);
    QVERIFY(rig.Tool({QStringLiteral("replace"), rig.Box(0), QStringLiteral("1"), QStringLiteral("10G"),
                      QStringLiteral("--serial"), QStringLiteral("FRESH-1")}));
    QVERIFY(rig.WaitForReading(
        [](OxBox& rBox) { return rBox.GetDrive(1)->GetSerialNumber() == QLatin1String("FRESH-1"); }));
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    OxNotifyPolicyCmd policy;
    policy.SetInstall(true);
    policy.SetRebuildPolicy(OxCommand::ImmediateRebuild);
    std::unique_ptr<OxNotifyPolicyCmd> pPolicy = rig.Client().Ask(policy);
    QVERIFY(pPolicy);
    QCOMPARE(int(pPolicy->GetResult()), int(OxCommand::ExecSuccess));
    QVERIFY(rig.PassReadings());
    const QByteArray maps = rig.ChipMaps(0);
    QCOMPARE(rig.EventRows(EventNewDriveInserted).size(), 1);

    for (int i = 0; i < 2; ++i) {
        QVERIFY(RescanFromAnybody(rig));
        QVERIFY(rig.PassReadings());
    }
    QCOMPARE(rig.Boxes().State(0).aDrives[1].uiMountCount, 0u);
    QCOMPARE(rig.EventRows(EventNewDriveMounted).size(), 0);
    QCOMPARE(rig.ChipMaps(0), maps);
    QCOMPARE(rig.ExpectedSerial(0, 1), original);
    QCOMPARE(rig.Daemon().Stop(), 0);
}
