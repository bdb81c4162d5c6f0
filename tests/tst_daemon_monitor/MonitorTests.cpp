// Change detection against a real daemon: a drive pulled and put back under
// the two automatic policies, the environment, and the stop.

#include <QtTest>

#include <QElapsedTimer>

#include "GiveUp.h"
#include "MonitorRig.h"
#include "OxBox.h"
#include "OxConfigCmd.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxSystem.h"
#include "SimConstants.h"
#include "TestMonitor.h"

namespace {

OxBox* FirstBox(OxConfigCmd& rCommand)
{
    return static_cast<OxSystem*>(rCommand.GetObject())->GetBoxAt(0);
}

// The status of the first partition on the drive in a box; -1 without one.
int HalfStatus(OxBox& rBox, int drive)
{
    OxPhysDrive* pDrive = rBox.GetDrive(drive);
    OxPhysPartition* pPartition = pDrive ? pDrive->GetPartitionAt(0) : nullptr;
    return pPartition ? pPartition->GetStatus() : -1;
}

} // namespace

void TestMonitor::unplugUnderPolicy2()
{
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    QVERIFY(rig.StoreSettings(2, QString(), MonitorRig::EveryTime({EventDriveUnplugged, EventDriveReInserted,
                               EventDriveInserted})));
    QVERIFY(rig.Start());
    const QString boxSerial = rig.BoxSerial(0);

    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
    // The pull is pushed from the first readings after it: by the time a
    // reading that began after it has been compared, the push is in.
    QVERIFY(rig.PassReadings());
    std::unique_ptr<OxConfigCmd> pPush = rig.WaitForPush([](OxBox& rBox) { return rBox.IsDriveUnplugged(1); }, 0);
    QVERIFY(pPush);
    QCOMPARE(int(pPush->GetRebuildPolicy()), int(OxCommand::RebuildOnlyIfNeeded));
    OxBox* pBox = FirstBox(*pPush);
    QVERIFY(pBox->GetHowChanged() & 0x8);
    QVERIFY(!pBox->IsAnyDriveInserted());
    QVERIFY(!pBox->GetDrive(1)->IsPluggedIn());
    // Policy 2 breaks nothing by itself: the halves stay as the chip has them.
    QCOMPARE(HalfStatus(*pBox, 1), 0);
    QCOMPARE(rig.ChipPartitionStatus(0, 1), 0);

    const QStringList messages = rig.Daemon().EventMessages();
    const int at = int(messages.indexOf(QStringLiteral("HandleStatusChange/drives called....\n")));
    QVERIFY(at >= 0);
    QCOMPARE(messages.value(at + 1), QStringLiteral("  ... here's the new drive info.\n"));
    QCOMPARE(rig.EventRows(EventDriveUnplugged), QStringList{QStringLiteral("Sent Email for 'Drive Unplugged': ") + boxSerial
                                           + QStringLiteral(":1")});
    QVERIFY(rig.EventRows(EventDriveInserted).isEmpty());

    // Nothing changes after that: no more pushes, no more rows.
    QVERIFY(rig.NoPushByNextReadings());
    QCOMPARE(rig.EventRows(EventDriveUnplugged).size(), 1);
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::unplugUnderPolicy1ThenReinsert()
{
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    QVERIFY(rig.StoreSettings(1, QString(), MonitorRig::EveryTime({EventDriveUnplugged, EventDriveReInserted,
                               EventDriveInserted, EventPartitionRebuildStart, EventPartitionRebuildComplete})));
    QVERIFY(rig.Start());
    const QString driveSerial = rig.DriveSerial(0, 1);
    const QString driveModel = rig.DriveModel(0, 1);

    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
    std::unique_ptr<OxConfigCmd> pPush = rig.WaitForPush([](OxBox& rBox) { return rBox.IsDriveUnplugged(1); });
    QVERIFY(pPush);
    QCOMPARE(int(pPush->GetRebuildPolicy()), int(OxCommand::ImmediateRebuild));
    // The half on the pulled drive is broken in the push and on the chip;
    // its partner stays normal.
    QCOMPARE(HalfStatus(*FirstBox(*pPush), 1), 2);
    QCOMPARE(HalfStatus(*FirstBox(*pPush), 0), 0);
    QCOMPARE(rig.ChipPartitionStatus(0, 1), 3);
    QCOMPARE(rig.ChipPartitionStatus(0, 0), 0);
    QCOMPARE(rig.EventRows(EventDriveUnplugged).size(), 1);
    // Nowhere to copy to while the drive is away.
    const int starts = rig.NoMoreStarts();
    QVERIFY(starts >= 0);

    QVERIFY(rig.Tool({QStringLiteral("plug"), rig.Box(0), QStringLiteral("1"), QStringLiteral("10G"),
                      QStringLiteral("--serial"), driveSerial, QStringLiteral("--model"), driveModel}));
    pPush = rig.WaitForPush([](OxBox& rBox) { return rBox.IsDriveInserted(1); });
    QVERIFY(pPush);
    QVERIFY(FirstBox(*pPush)->GetHowChanged() & 0x100);
    QCOMPARE(rig.EventRows(EventDriveInserted).size(), 1);
    QCOMPARE(rig.EventRows(EventDriveReInserted).size(), 1);
    // The same drive back, ready and of the same size: the copy runs in
    // place, onto the broken half.
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyRunning);
    QCOMPARE(rig.Boxes().State(0).Copy.iSourceDrive, 0);
    QCOMPARE(rig.Boxes().State(0).Copy.aDestDrive[0], 1);
    QCOMPARE(rig.ChipPartitionStatus(0, 1), 1);
    QCOMPARE(int(rig.EventRows(EventPartitionRebuildStart).size()), starts + 1);
    // Every full pass pushes the box while it rebuilds.
    QVERIFY(rig.WaitForPush([](OxBox& rBox) { return HalfStatus(rBox, 1) == 1 && rBox.IsStatusChanged(); }));

    QVERIFY(rig.Tool({QStringLiteral("copy"), rig.Box(0), QStringLiteral("finish")}));
    QVERIFY(rig.WaitForPush([](OxBox& rBox) { return HalfStatus(rBox, 1) == 0; }));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipPartitionStatus(0, 1), 0, GiveUpMs(5000));
    QCOMPARE(rig.EventRows(EventPartitionRebuildComplete).size(), 1);
    QCOMPARE(int(rig.EventRows(EventPartitionRebuildStart).size()), starts + 1);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::environmentEvents()
{
    MonitorRig rig;
    QVERIFY(rig.Boxes().Create(0));
    QVERIFY(rig.Tool({QStringLiteral("temperature"), rig.Box(0), QStringLiteral("30")}));
    QVERIFY(rig.StoreSettings(2, QString(), MonitorRig::EveryTime({EventTemperatureTooHigh,
                               EventPowerSupplyFanTooSlow, EventSystemFanTooSlow})));
    // Short passes; the rig has the chip asked at every reading.
    QVERIFY(rig.Start({QStringLiteral("-polling-time"), QStringLiteral("40"), QStringLiteral("-num-skip-cycles"),
                       QStringLiteral("0"), QStringLiteral("-num-devices-to-scan"), QStringLiteral("2")}));

    // One degree is no change, either way: from 30 to 31, then (the marker)
    // down to 30 and up again, nothing is pushed.
    QVERIFY(rig.Tool({QStringLiteral("temperature"), rig.Box(0), QStringLiteral("31")}));
    QVERIFY(rig.WaitForReading([](OxBox& rBox) { return rBox.GetTemperature() == 31; }));
    QVERIFY(rig.NoPushByNextReadings());

    // Above 40: pushed once as a change, and the event at every comparison.
    QVERIFY(rig.Tool({QStringLiteral("temperature"), rig.Box(0), QStringLiteral("41")}));
    std::unique_ptr<OxConfigCmd> pPush =
        rig.WaitForPush([](OxBox& rBox) { return rBox.GetTemperature() == 41 && rBox.IsStatusChanged(); });
    QVERIFY(pPush);
    QTRY_VERIFY_WITH_TIMEOUT(rig.EventRows(EventTemperatureTooHigh).size() >= 3, GiveUpMs(5000));
    QCOMPARE(rig.EventRows(EventTemperatureTooHigh).first(), QStringLiteral("Sent Email for 'Temperature Too High': ") + rig.BoxSerial(0));

    // 40 is not too hot: no row once the box is down to 38, none for 40, and
    // nothing pushed while it stays there.
    QVERIFY(rig.Tool({QStringLiteral("temperature"), rig.Box(0), QStringLiteral("38")}));
    QVERIFY(rig.WaitForPush([](OxBox& rBox) { return rBox.GetTemperature() == 38; }));
    const int hot = int(rig.EventRows(EventTemperatureTooHigh).size());
    QVERIFY(rig.Tool({QStringLiteral("temperature"), rig.Box(0), QStringLiteral("40")}));
    QVERIFY(rig.WaitForPush([](OxBox& rBox) { return rBox.GetTemperature() == 40; }));
    QVERIFY(rig.NoPushByNextReadings());
    QCOMPARE(int(rig.EventRows(EventTemperatureTooHigh).size()), hot);

    // A fan turning bad is a change with its event; turning good is a
    // change without one.
    QVERIFY(rig.Tool({QStringLiteral("fans"), rig.Box(0), QStringLiteral("bad"), QStringLiteral("ok")}));
    QVERIFY(rig.WaitForPush([](OxBox& rBox) { return !rBox.IsSystemFanSpeedOK(); }));
    QCOMPARE(rig.EventRows(EventSystemFanTooSlow).size(), 1);
    QVERIFY(rig.Tool({QStringLiteral("fans"), rig.Box(0), QStringLiteral("ok"), QStringLiteral("bad")}));
    QVERIFY(rig.WaitForPush([](OxBox& rBox) { return rBox.IsSystemFanSpeedOK(); }));
    QVERIFY(rig.WaitForPush([](OxBox& rBox) { return !rBox.IsPowerSupplyFanSpeedOK(); }));
    QCOMPARE(rig.EventRows(EventPowerSupplyFanTooSlow).size(), 1);
    QCOMPARE(rig.EventRows(EventSystemFanTooSlow).size(), 1);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::stopsWithinASecond()
{
    // A monitor asleep for a minute, and one that polls without a pause, so
    // that the signal finds it in the middle of a cycle. A box too hot for
    // its rule gives a row at every comparison: the count of passes.
    for (const char* pPolling : {"60000", "1"}) {
        MonitorRig rig;
        QVERIFY(rig.Boxes().Create(0));
        QVERIFY(rig.Boxes().Create(1));
        QVERIFY(rig.Tool({QStringLiteral("temperature"), rig.Box(0), QStringLiteral("45")}));
        QVERIFY(rig.StoreSettings(2, QString(), MonitorRig::EveryTime({EventTemperatureTooHigh})));
        QVERIFY(rig.Start({QStringLiteral("-polling-time"), QString::fromLatin1(pPolling),
                           QStringLiteral("-num-skip-cycles"), QStringLiteral("0")}));
        // The first pass is over (then the long sleep), or a few of the
        // quick ones.
        const int passes = qstrcmp(pPolling, "1") == 0 ? 3 : 1;
        QTRY_VERIFY_WITH_TIMEOUT(rig.EventRows(EventTemperatureTooHigh).size() >= passes, GiveUpMs(20000));
        // The stop ends long before the sleep of a minute would, and while
        // passes follow each other without a pause; how long it takes is
        // bench_stop's figure.
        QCOMPARE(rig.Daemon().Stop(30000), 0);
    }
}
