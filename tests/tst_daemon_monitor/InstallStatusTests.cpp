// What an install writes of the partitions' states: a client sends a
// layout, and the chip's own reading says which half is good. A box read
// before a drive was replaced, or read while a blank drive sat unmounted in
// a slot, must not make a half good that holds nothing of its volume.

#include <QtTest>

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

QList<MonitorRig::Rule> CopyRules()
{
    return MonitorRig::EveryTime({EventDriveUnplugged, EventDriveReInserted, EventNewDriveInserted,
                               EventNewDriveMounted, EventPartitionRebuildStart, EventPartitionRebuildComplete});
}

} // namespace

void TestMonitor::installKeepsChipStatuses_data()
{
    // Which reading is installed unchanged: one taken before drive 1 was
    // replaced (the daemon mounts the new drive at once and copies onto
    // it), or the current one, with a blank drive unmounted in slot 1.
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("older");
    QTest::newRow("older reading during the copy, immediate") << 1 << true;
    QTest::newRow("blank drive, manual") << 0 << false;
    QTest::newRow("blank drive, only if needed") << 2 << false;
}

void TestMonitor::installKeepsChipStatuses()
{
    QFETCH(int, policy);
    QFETCH(bool, older);
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    QVERIFY(rig.StoreSettings(policy, QString(), CopyRules()));
    QVERIFY(rig.Start());
    QVERIFY(rig.PassReadings());
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    const QString serial1 = rig.DriveSerial(0, 1);
    std::unique_ptr<OxBox> pLayout = rig.ReadBox();
    QVERIFY(pLayout);
    QVERIFY(rig.Tool({QStringLiteral("replace"), rig.Box(0), QStringLiteral("1"), QStringLiteral("10G"),
                      QStringLiteral("--serial"), QStringLiteral("BLANK1")}));
    if (older) {
        QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, GiveUpMs(20000));
        QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(EventPartitionRebuildStart).size(), 1, GiveUpMs(5000));
    } else {
        QVERIFY(rig.WaitForReading(
            [](OxBox& rBox) { return rBox.GetDrive(1)->GetSerialNumber() == QLatin1String("BLANK1"); }));
        pLayout = rig.ReadBox();
        QVERIFY(pLayout);
        QCOMPARE(pLayout->GetDrive(1)->GetPartitionAt(0)->GetStatus(), 0);
        QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);
    }

    OxConfigCmd install;
    install.SetObject(pLayout.release(), true);
    std::unique_ptr<OxConfigCmd> pReply = rig.AskConfig(install);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    // Drive 1's half is to be copied onto; the good half stays good. An
    // install keeps the drive the slot records while it holds a half of the
    // layout: only a mount or the start of a copy onto the blank records it.
    QVERIFY(rig.ChipPartitionStatus(0, 1) != 0);
    QCOMPARE(rig.ChipPartitionStatus(0, 0), 0);
    if (!older)
        QCOMPARE(rig.ExpectedSerial(0, 1), serial1);
    if (policy == 0) {
        QVERIFY(rig.PassReadings());
        QCOMPARE(rig.ChipPartitionStatus(0, 1), 3);
        QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);
        QCOMPARE(rig.EventRows(EventPartitionRebuildStart).size(), 0);
        QCOMPARE(rig.ExpectedSerial(0, 1), serial1);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(EventPartitionRebuildStart).size(), older ? 2 : 1, GiveUpMs(20000));
        QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, GiveUpMs(5000));
        const SimBoxState st = rig.Boxes().State(0);
        QCOMPARE(st.Copy.iSourceDrive, 0);
        QCOMPARE(st.Copy.aDestDrive[0], 1);
        QCOMPARE(st.Copy.uiRemaining, st.Copy.uiRequested);
        QCOMPARE(rig.ExpectedSerial(0, 1), QStringLiteral("BLANK1"));
        QVERIFY(rig.Tool({QStringLiteral("copy"), rig.Box(0), QStringLiteral("finish")}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.ChipPartitionStatus(0, 1), 0, GiveUpMs(20000));
    }
    QCOMPARE(rig.Daemon().Stop(), 0);
}
