// A half's data lives on the drive that was in its slot, not in the slot:
// a blank replacement, a drive in another slot or a layout that renumbers
// or re-pairs halves must never make a half count as good that holds
// nothing of its volume, nor copy from such a half. Each case on a real
// daemon: the chip's map after it, the answer, and where the copies went.

#include <QtTest>

#include "GiveUp.h"
#include "MonitorRig.h"
#include "OxBox.h"
#include "OxConfigCmd.h"
#include "OxLogicalVolume.h"
#include "OxMountDriveCmd.h"
#include "OxPartialVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "OxRebuildDriveCmd.h"
#include "OxSystem.h"
#include "OxUnits.h"
#include "SimConstants.h"
#include "TestMonitor.h"

namespace {

QList<MonitorRig::Rule> CopyRules()
{
    return MonitorRig::EveryTime({EventDriveUnplugged, EventDriveReInserted, EventNewDriveInserted,
                               EventNewDriveMounted, EventPartitionRebuildStart, EventPartitionRebuildComplete});
}

std::unique_ptr<OxConfigCmd> Install(MonitorRig& rRig, std::unique_ptr<OxBox> pLayout)
{
    OxConfigCmd install;
    install.SetObject(pLayout.release(), true);
    return rRig.AskConfig(install);
}

std::unique_ptr<OxCommand> Mount(MonitorRig& rRig, int drive, int box = 0)
{
    OxMountDriveCmd mount;
    mount.SetMountDrive(true);
    mount.SetBoxSerialNumber(rRig.BoxSerial(box));
    mount.SetDriveID(drive);
    return rRig.Client().Ask(mount);
}

// One row per rebuild policy.
void PolicyRows()
{
    QTest::addColumn<int>("policy");
    QTest::newRow("manual") << 0;
    QTest::newRow("immediate") << 1;
    QTest::newRow("only if needed") << 2;
}

// The chip's copy job never read from the drive.
bool NoCopyFrom(MonitorRig& rRig, int drive, int box = 0)
{
    const SimBoxState st = rRig.Boxes().State(box);
    return st.Copy.uiStatus == Sim::kCopyNone || st.Copy.iSourceDrive != drive;
}

} // namespace

void TestMonitor::mountOfGoodDriveBesideBlank_data()
{
    PolicyRows();
}

void TestMonitor::mountOfGoodDriveBesideBlank()
{
    // Drive 1 is replaced by a blank and, before any reading shows it, the
    // administrator mounts drive 0, which holds the only data: it is the
    // drive its slot expects, no new drive, and nothing is written.
    QFETCH(int, policy);
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    QVERIFY(rig.StoreSettings(policy, QString(), CopyRules()));
    QVERIFY(rig.Start(MonitorRig::StillOptions()));
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    QVERIFY(rig.Tool({QStringLiteral("replace"), rig.Box(0), QStringLiteral("1"), QStringLiteral("10G"),
                      QStringLiteral("--serial"), QStringLiteral("BLANK1")}));
    const QByteArray maps = rig.ChipMaps(0);

    std::unique_ptr<OxCommand> pReply = Mount(rig, 0);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecInvalidInput));
    QCOMPARE(pReply->GetExecInfo(),
             QStringLiteral("Drive 0 was not mounted: it is the drive slot 0 of box %1 expects already, and may "
                            "hold the only good copy of its volumes. To copy its volumes onto it again, rebuild it "
                            "instead.")
                 .arg(rig.BoxSerial(0)));
    QCOMPARE(rig.ChipMaps(0), maps);
    QCOMPARE(rig.Boxes().State(0).aDrives[0].uiMountCount, 0u);

    // The blank is the new drive: its half is broken, the good one stays.
    pReply = Mount(rig, 1);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    QCOMPARE(rig.ChipPartitionStatus(0, 0), 0);
    QCOMPARE(rig.ChipPartitionStatus(0, 1), 3);
    QCOMPARE(rig.ExpectedSerial(0, 1), QStringLiteral("BLANK1"));
    QVERIFY(NoCopyFrom(rig, 1));
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::earlyMountOfGoodDriveThenFullReading()
{
    // Immediate policy, readings as the daemon makes them by default: the
    // mount of drive 0 goes right after drive 1 is replaced by a blank,
    // before any full reading shows the blank. It is refused, and the
    // readings that follow mount the blank and copy onto it from drive 0,
    // never the other way.
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    QVERIFY(rig.StoreSettings(1, QString(), CopyRules()));
    QVERIFY(rig.Start({QStringLiteral("-polling-time"), QStringLiteral("2000"), QStringLiteral("-num-skip-cycles"),
                       QStringLiteral("4"), QStringLiteral("-num-devices-to-scan"), QStringLiteral("4")}));
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    QVERIFY(rig.Tool({QStringLiteral("replace"), rig.Box(0), QStringLiteral("1"), QStringLiteral("10G"),
                      QStringLiteral("--serial"), QStringLiteral("BLANK1")}));
    const std::unique_ptr<OxCommand> pReply = Mount(rig, 0);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecInvalidInput));
    QVERIFY2(pReply->GetExecInfo().contains(QStringLiteral("expects already")), qPrintable(pReply->GetExecInfo()));
    QCOMPARE(rig.ChipPartitionStatus(0, 0), 0);
    QCOMPARE(rig.Boxes().State(0).aDrives[0].uiMountCount, 0u);

    // The full reading that shows the blank mounts it under this policy.
    QVERIFY(rig.WaitForReading(
        [](OxBox& rBox) { return rBox.GetDrive(1)->GetExpectedSerialNumber() == QLatin1String("BLANK1"); },
        GiveUpMs(40000)));
    QTRY_VERIFY_WITH_TIMEOUT(rig.ChipCopyStatus(0) != Sim::kCopyNone, GiveUpMs(20000));
    const SimBoxState st = rig.Boxes().State(0);
    QCOMPARE(st.Copy.iSourceDrive, 0);
    QCOMPARE(st.Copy.aDestDrive[0], 1);
    QCOMPARE(rig.ChipPartitionStatus(0, 0), 0);
    QCOMPARE(rig.Boxes().State(0).aDrives[0].uiMountCount, 0u);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::pullAndBlankInOneReading_data()
{
    QTest::addColumn<bool>("whileStopped");
    QTest::newRow("between two readings") << false;
    QTest::newRow("while the daemon is stopped") << true;
}

void TestMonitor::pullAndBlankInOneReading()
{
    // Drive 0 goes and drive 1 is replaced by a blank before one reading,
    // or while the daemon is stopped: the data is on the drives that went.
    // Nothing is copied from the blank (not onto the spare either), and the
    // blank is not mounted while slot 1's own drive may be the volume's
    // last good copy; once drive 0 is back, the blank is mounted and copied
    // onto from drive 0.
    QFETCH(bool, whileStopped);
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0, QStringLiteral("10G,10G,10G,-,-")));
    const QString serial = rig.DriveSerial(0, 0);
    const QString model = rig.DriveModel(0, 0);
    const QString serial1 = rig.DriveSerial(0, 1);
    QVERIFY(rig.StoreSettings(1, QString(), CopyRules()));
    const auto pullAndBlank = [](SimBoxState& rState) {
        rState.aDrives[0] = SimDrive();
        rState.aDrives[1].Serial = QStringLiteral("BLANK1");
    };
    if (whileStopped) {
        QVERIFY(rig.Start());
        QVERIFY(rig.PassReadings());
        QCOMPARE(rig.Daemon().Stop(), 0);
        QVERIFY(rig.Boxes().Edit(0, pullAndBlank));
        QVERIFY(rig.Start());
    } else {
        QVERIFY(rig.Start());
        QVERIFY(rig.PassReadings());
        QVERIFY(rig.Boxes().Edit(0, pullAndBlank));
    }
    QVERIFY(rig.WaitForReading([](OxBox& rBox) {
        return !rBox.GetDrive(0)->IsPluggedIn() && rBox.GetDrive(1)->GetSerialNumber() == QLatin1String("BLANK1");
    }));
    QVERIFY(rig.PassReadings());
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ChipPartitionStatus(0, 0), 0);
    // Both halves wait as they are; the spare is not taken into the volume.
    QCOMPARE(rig.ChipPartitionStatus(0, 1), 0);
    QCOMPARE(rig.ExpectedSerial(0, 1), serial1);
    QCOMPARE(rig.ChipPartitionStatus(0, 2), -1);
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);
    QCOMPARE(rig.EventRows(EventPartitionRebuildStart).size(), 0);

    QVERIFY(rig.PlugBack(0, 0, serial, model));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, GiveUpMs(20000));
    const SimBoxState st = rig.Boxes().State(0);
    QCOMPARE(st.Copy.iSourceDrive, 0);
    QCOMPARE(st.Copy.aDestDrive[0], 1);
    QCOMPARE(rig.ChipPartitionStatus(0, 0), 0);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::swappedDrivesWaitToBePutBack_data()
{
    PolicyRows();
}

void TestMonitor::swappedDrivesWaitToBePutBack()
{
    // Drives 0 and 1 change slots (their data in step). Neither is mounted
    // nor broken, by the monitor, a mount or an install of the current
    // reading; the log says where each belongs, and once they are back the
    // volume is as it was, with no copy.
    QFETCH(int, policy);
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    const QString serials[2] = {rig.DriveSerial(0, 0), rig.DriveSerial(0, 1)};
    QVERIFY(rig.StoreSettings(policy, QString(), CopyRules()));
    QVERIFY(rig.Start());
    QVERIFY(rig.PassReadings());
    const auto swap = [](SimBoxState& rState) { std::swap(rState.aDrives[0], rState.aDrives[1]); };
    QVERIFY(rig.Boxes().Edit(0, swap));
    QVERIFY(rig.WaitForReading([&](OxBox& rBox) { return rBox.GetDrive(0)->GetSerialNumber() == serials[1]; }));
    QVERIFY(rig.PassReadings());
    for (int slot : {0, 1}) {
        QTRY_COMPARE_WITH_TIMEOUT(rig.Rows(QStringLiteral("Drive '%1' in slot %2 of box %3 belongs in slot %4")
                                  .arg(serials[1 - slot])
                                  .arg(slot)
                                  .arg(rig.BoxSerial(0))
                                  .arg(1 - slot))
                         .size(),
                     1, GiveUpMs(5000));
    }
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    std::unique_ptr<OxCommand> pMount = Mount(rig, 0);
    QVERIFY(pMount);
    QCOMPARE(int(pMount->GetResult()), int(OxCommand::ExecInvalidInput));
    QVERIFY2(pMount->GetExecInfo().contains(QStringLiteral("belongs in slot 1")), qPrintable(pMount->GetExecInfo()));

    std::unique_ptr<OxBox> pLayout = rig.ReadBox();
    QVERIFY(pLayout);
    std::unique_ptr<OxConfigCmd> pReply = Install(rig, std::move(pLayout));
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    QCOMPARE(rig.ChipPartitionStatus(0, 0), 0);
    QCOMPARE(rig.ChipPartitionStatus(0, 1), 0);
    // The slots go on expecting their own drives.
    QCOMPARE(rig.ExpectedSerial(0, 0), serials[0]);
    QCOMPARE(rig.ExpectedSerial(0, 1), serials[1]);
    QVERIFY(rig.PassReadings());

    QVERIFY(rig.Boxes().Edit(0, swap));
    QVERIFY(rig.WaitForReading([&](OxBox& rBox) { return rBox.GetDrive(0)->GetSerialNumber() == serials[0]; }));
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ChipPartitionStatus(0, 0), 0);
    QCOMPARE(rig.ChipPartitionStatus(0, 1), 0);
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);
    QCOMPARE(rig.EventRows(EventPartitionRebuildStart).size(), 0);
    QCOMPARE(rig.Boxes().State(0).aDrives[0].uiMountCount, 0u);
    QCOMPARE(rig.Boxes().State(0).aDrives[1].uiMountCount, 0u);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::otherBoxesDriveWaitsToBePutBack_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("slot");
    const char* const names[] = {"manual", "immediate", "only if needed"};
    for (int policy = 0; policy < 3; ++policy) {
        QTest::addRow("%s, free slot", names[policy]) << policy << 2;
        QTest::addRow("%s, in place of a half", names[policy]) << policy << 1;
    }
}

void TestMonitor::otherBoxesDriveWaitsToBePutBack()
{
    // Drive 1 of box 1 is put into box 0: into its free slot 2, or in place
    // of box 0's drive 1 (a half of its volume). It holds box 1's half: in
    // box 0 it is neither mounted nor broken, nothing is copied onto it,
    // the event log says where it belongs and a mount of it is refused.
    // Put back, it serves box 1 again, and box 0 has its volume as before.
    QFETCH(int, policy);
    QFETCH(int, slot);
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    QVERIFY(rig.MakeMirroredBox(1));
    const QString serial = rig.DriveSerial(1, 1);
    const QString model = rig.DriveModel(1, 1);
    const QString ownSerial = rig.DriveSerial(0, slot);
    const QString ownModel = rig.DriveModel(0, slot);
    QVERIFY(rig.StoreSettings(policy, QString(), CopyRules()));
    QVERIFY(rig.Start());
    QVERIFY(rig.PassReadings());
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    const QByteArray maps = rig.ChipMaps(0);
    const auto putIntoBox0 = [&](const QString& rSerial, const QString& rModel) {
        if (rSerial.isEmpty())
            return rig.Tool({QStringLiteral("unplug"), rig.Box(0), QString::number(slot)});
        return rig.Tool({QStringLiteral("replace"), rig.Box(0), QString::number(slot), QStringLiteral("10G"),
                         QStringLiteral("--serial"), rSerial, QStringLiteral("--model"), rModel});
    };

    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(1), QStringLiteral("1")}));
    QVERIFY(rig.WaitForDriveIn(1, 1, QString()));
    QVERIFY(putIntoBox0(serial, model));
    QVERIFY(rig.WaitForDriveIn(0, slot, serial));
    QVERIFY(rig.PassReadings());
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ChipMaps(0), maps);
    QCOMPARE(rig.ExpectedSerial(0, slot), ownSerial);
    QCOMPARE(rig.Boxes().State(0).aDrives[slot].uiMountCount, 0u);
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);
    const QString where = QStringLiteral("Drive '%1' in slot %2 of box %3 belongs in slot 1 of box %4; it is left "
                                         "as it is until it is put back there.")
                              .arg(serial)
                              .arg(slot)
                              .arg(rig.BoxSerial(0), rig.BoxSerial(1));
    QCOMPARE(rig.Rows(where).size(), 1);
    QCOMPARE(rig.EventRows(EventNewDriveMounted).size(), 0);

    const std::unique_ptr<OxCommand> pMount = Mount(rig, slot, 0);
    QVERIFY(pMount);
    QCOMPARE(int(pMount->GetResult()), int(OxCommand::ExecInvalidInput));
    QCOMPARE(pMount->GetExecInfo(),
             QStringLiteral("Drive %1 was not mounted: drive '%2' in slot %1 of box %3 belongs in slot 1 of box %4; "
                            "it is left as it is until it is put back there.")
                 .arg(slot)
                 .arg(serial, rig.BoxSerial(0), rig.BoxSerial(1)));
    QCOMPARE(rig.ChipMaps(0), maps);
    QCOMPARE(rig.Boxes().State(0).aDrives[slot].uiMountCount, 0u);

    // Each drive back where it belongs. Only the immediate policy broke box
    // 1's half when its drive went; its copy then comes from drive 0, the
    // half that stayed.
    QVERIFY(putIntoBox0(ownSerial, ownModel));
    QVERIFY(rig.WaitForDriveIn(0, slot, ownSerial));
    QVERIFY(rig.PlugBack(1, 1, serial, model));
    QVERIFY(rig.WaitForDriveIn(1, 1, serial));
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ChipMaps(0), maps);
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);
    QCOMPARE(rig.ChipPartitionStatus(1, 0), 0);
    QCOMPARE(rig.ExpectedSerial(1, 1), serial);
    if (policy == 1) {
        QVERIFY(NoCopyFrom(rig, 1, 1));
    } else {
        QCOMPARE(rig.ChipPartitionStatus(1, 1), 0);
        QCOMPARE(rig.ChipCopyStatus(1), Sim::kCopyNone);
    }
    QCOMPARE(rig.Boxes().State(1).aDrives[1].uiMountCount, 0u);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::brokenHalfNotCopiedOntoAnotherBoxesDrive_data()
{
    QTest::addColumn<int>("policy");
    QTest::newRow("immediate, the monitor's copy") << 1;
    QTest::newRow("manual, the administrator's rebuild") << 0;
}

void TestMonitor::brokenHalfNotCopiedOntoAnotherBoxesDrive()
{
    // Box 0's drive 1 goes. Then the drive that box 1 expects in its slot 1
    // is put into box 0's empty slot 1: it holds box 1's half, not room for
    // box 0's copy. Nothing is copied onto it, whether the monitor would
    // copy onto the broken half at once or the administrator asks for the
    // rebuild of drive 1, and the drive serves box 1 again once put back.
    QFETCH(int, policy);
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    QVERIFY(rig.MakeMirroredBox(1));
    const QString serial = rig.DriveSerial(1, 1);
    const QString model = rig.DriveModel(1, 1);
    QVERIFY(rig.StoreSettings(policy, QString(), CopyRules()));
    QVERIFY(rig.Start());
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    QVERIFY(rig.PassReadings());

    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
    QVERIFY(rig.WaitForDriveIn(0, 1, QString()));
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ChipPartitionStatus(0, 1), policy == 1 ? 3 : 0);
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);

    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(1), QStringLiteral("1")}));
    QVERIFY(rig.WaitForDriveIn(1, 1, QString()));
    QVERIFY(rig.PlugBack(0, 1, serial, model));
    QVERIFY(rig.WaitForDriveIn(0, 1, serial));
    QVERIFY(rig.PassReadings());
    if (policy == 0) {
        OxRebuildDriveCmd rebuild;
        rebuild.SetBoxSerialNumber(rig.BoxSerial(0));
        rebuild.SetDriveID(1);
        const std::unique_ptr<OxRebuildDriveCmd> pReply = rig.Client().Ask(rebuild);
        QVERIFY(pReply);
        QVERIFY2(pReply->GetResult() != OxCommand::ExecSuccess, qPrintable(pReply->GetExecInfo()));
        QVERIFY2(pReply->GetExecInfo().contains(QStringLiteral("belongs in slot 1 of box %1").arg(rig.BoxSerial(1))),
                 qPrintable(pReply->GetExecInfo()));
    }
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);
    QCOMPARE(rig.ChipPartitionStatus(0, 1), policy == 1 ? 3 : 0);
    QCOMPARE(rig.Rows(QStringLiteral("Drive '%1' in slot 1 of box %2 belongs in slot 1 of box %3; it is left as it "
                                     "is until it is put back there.")
                          .arg(serial, rig.BoxSerial(0), rig.BoxSerial(1)))
                 .size(),
             1);

    // Back in box 1, the drive serves its own volume.
    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
    QVERIFY(rig.WaitForDriveIn(0, 1, QString()));
    QVERIFY(rig.PlugBack(1, 1, serial, model));
    QVERIFY(rig.WaitForDriveIn(1, 1, serial));
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);
    QCOMPARE(rig.ChipPartitionStatus(1, 0), 0);
    QCOMPARE(rig.ExpectedSerial(1, 1), serial);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::startUpCopyNotOntoAnotherBoxesDrive()
{
    // While the daemon was stopped, box 0's drive 1 went (its half broken)
    // and the drive box 1 expects in its slot 1 was put into box 0's free
    // slot 2. At start-up the broken half is queued again under the
    // immediate policy, with that drive already in place: it holds box 1's
    // half, so no slot of box 0 may record it, and no copy runs onto it.
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0, QStringLiteral("10G,10G,-,-,-"), 2));
    QVERIFY(rig.MakeMirroredBox(1));
    const QString serial = rig.DriveSerial(1, 1);
    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
    QVERIFY(rig.MoveDrive(1, 1, 0, 2));
    QVERIFY(rig.StoreSettings(1, QString(), CopyRules()));
    QVERIFY(rig.Start());
    QVERIFY(rig.WaitForDriveIn(0, 2, serial));
    QVERIFY(rig.PassReadings());
    QVERIFY(rig.PassReadings());
    QVERIFY2(rig.ChipCopyStatus(0) == Sim::kCopyNone && rig.ExpectedSerial(0, 2).isEmpty(),
             qPrintable(rig.Described(0)));
    QCOMPARE(rig.ChipPartitionStatus(0, 1), 3);
    QCOMPARE(rig.Boxes().State(0).aDrives[2].uiMountCount, 0u);
    QCOMPARE(rig.EventRows(EventPartitionRebuildStart).size(), 0);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::repairedLayoutRefused()
{
    // Two SAFE volumes over drives 0 and 1; a layout that pairs each first
    // half with the other volume's second half would make each pair mirror
    // different data: refused, the chip untouched.
    MonitorRig rig;
    QVERIFY(rig.MakeBox(0, QStringLiteral("20G,20G,-,-,-"), [](OxBox& rBox) {
        OxPolicy policy;
        QString message;
        OxPolicy::DriveSizes sizes{};
        sizes[0] = sizes[1] = 20 * OX_LAYOUT_UNIT;
        return policy.CreateSafeVolume(rBox, message, sizes, -1, -1)
               && policy.CreateSafeVolume(rBox, message, sizes, -1, -1);
    }));
    QVERIFY(rig.StoreSettings(0, QString(), CopyRules()));
    QVERIFY(rig.Start());
    QVERIFY(rig.PassReadings());
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    std::unique_ptr<OxBox> pLayout = rig.ReadBox();
    QVERIFY(pLayout);
    QCOMPARE(pLayout->GetNumVolumes(), 2u);
    OxPartialVolume* pFirst = pLayout->GetVolumeAt(0)->GetPartialVolumeAt(0);
    OxPartialVolume* pSecond = pLayout->GetVolumeAt(1)->GetPartialVolumeAt(0);
    OxPhysPartition* pA = pFirst->RemovePartitionAt(1);
    OxPhysPartition* pB = pSecond->RemovePartitionAt(1);
    QVERIFY(pFirst->SetPartition(pB, 1));
    QVERIFY(pSecond->SetPartition(pA, 1));
    const QByteArray maps = rig.ChipMaps(0);

    std::unique_ptr<OxConfigCmd> pReply = Install(rig, std::move(pLayout));
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecFailed));
    // Each pair the box holds is named once, where the manager shows it,
    // and the answer says what to do.
    const QString why = pReply->GetExecInfo();
    const QString firstPair = QStringLiteral("the box pairs the half on drive 0 at 0 GB with the half on drive 1 at 0 GB");
    QCOMPARE(why.count(firstPair) + why.count(QStringLiteral("the box pairs the half on drive 1 at 0 GB with the half "
                                                             "on drive 0 at 0 GB")),
             1);
    QCOMPARE(why.count(QStringLiteral("the box pairs the half on")), 2);
    QVERIFY2(why.endsWith(QStringLiteral("Delete those volumes and commit the box first; then make the new volumes "
                                         "and commit again.")),
             qPrintable(why));
    QCOMPARE(rig.ChipMaps(0), maps);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::renumberedLayoutKeepsBlankBroken()
{
    // Drive 1 replaced by a blank; the current reading installed (the slot
    // goes on expecting its own drive, the half on the blank is broken);
    // then the same layout with the volume renumbered and both halves sent
    // normal: the same pair, and the half stays broken.
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    QVERIFY(rig.StoreSettings(0, QString(), CopyRules()));
    QVERIFY(rig.Start());
    QVERIFY(rig.PassReadings());
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    const QString serial1 = rig.DriveSerial(0, 1);
    QVERIFY(rig.Tool({QStringLiteral("replace"), rig.Box(0), QStringLiteral("1"), QStringLiteral("10G"),
                      QStringLiteral("--serial"), QStringLiteral("BLANK1")}));
    QVERIFY(rig.WaitForReading(
        [](OxBox& rBox) { return rBox.GetDrive(1)->GetSerialNumber() == QLatin1String("BLANK1"); }));
    std::unique_ptr<OxBox> pLayout = rig.ReadBox();
    QVERIFY(pLayout);
    std::unique_ptr<OxConfigCmd> pReply = Install(rig, std::move(pLayout));
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    QCOMPARE(rig.ChipPartitionStatus(0, 0), 0);
    QCOMPARE(rig.ChipPartitionStatus(0, 1), 3);
    QCOMPARE(rig.ExpectedSerial(0, 1), serial1);

    QVERIFY(rig.WaitForReading([&serial1](OxBox& rBox) {
        return rBox.GetDrive(1)->GetExpectedSerialNumber() == serial1
               && rBox.GetDrive(1)->GetNumPartitions() > 0
               && rBox.GetDrive(1)->GetPartitionAt(0)->GetStatus() == OxPhysPartition::Broken;
    }));
    pLayout = rig.ReadBox();
    QVERIFY(pLayout);
    QVERIFY(pLayout->GetVolumeAt(0)->SetID(1));
    for (int drive : {0, 1})
        pLayout->GetDrive(drive)->GetPartitionAt(0)->SetStatus(OxPhysPartition::Normal);
    pReply = Install(rig, std::move(pLayout));
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    QCOMPARE(rig.ChipPartitionStatus(0, 0), 0);
    QCOMPARE(rig.ChipPartitionStatus(0, 1), 3);
    QCOMPARE(rig.ExpectedSerial(0, 1), serial1);
    QVERIFY(NoCopyFrom(rig, 1));
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::installStopsCopyAskedFor_data()
{
    QTest::addColumn<bool>("cancelIgnored");
    QTest::newRow("copy stopped and asked for again") << false;
    QTest::newRow("cancel not taken") << true;
}

void TestMonitor::installStopsCopyAskedFor()
{
    // Under the manual policy the administrator asks for the copy onto
    // drive 1; an install of the current reading stops it, says so, and
    // the copy is asked for again, from its first sector. A chip that does
    // not stop its copy gets no new layout.
    QFETCH(bool, cancelIgnored);
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0, QStringLiteral("10G,10G,-,-,-"), 2));
    QVERIFY(rig.StoreSettings(0, QString(), CopyRules()));
    QVERIFY(rig.Start());
    QVERIFY(rig.PassReadings());
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    OxRebuildDriveCmd rebuild;
    rebuild.SetRebuildConfirm(true);
    rebuild.SetBoxSerialNumber(rig.BoxSerial(0));
    rebuild.SetDriveID(1);
    std::unique_ptr<OxRebuildDriveCmd> pRebuilt = rig.Client().Ask(rebuild);
    QVERIFY(pRebuilt);
    QCOMPARE(int(pRebuilt->GetResult()), int(OxCommand::ExecSuccess));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, GiveUpMs(20000));
    QVERIFY(rig.WaitForReading([](OxBox& rBox) { return rBox.GetRebuildingPartition() != nullptr; }));
    std::unique_ptr<OxBox> pLayout = rig.ReadBox();
    QVERIFY(pLayout);
    if (cancelIgnored)
        QVERIFY(rig.Boxes().Edit(0, [](SimBoxState& rState) { rState.Faults.bIgnoreCancel = true; }));
    const QByteArray maps = rig.ChipMaps(0);

    std::unique_ptr<OxConfigCmd> pReply = Install(rig, std::move(pLayout));
    QVERIFY(pReply);
    if (cancelIgnored) {
        QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecFailed));
        QVERIFY2(pReply->GetExecInfo().contains(QStringLiteral("the chip did not stop the copy it runs")),
                 qPrintable(pReply->GetExecInfo()));
        QCOMPARE(rig.ChipMaps(0), maps);
        QCOMPARE(rig.Daemon().Stop(), 0);
        return;
    }
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    QCOMPARE(pReply->GetExecInfo(),
             QStringLiteral("System snapshot obtained.\nThe copy box %1 ran was stopped by the install; the copies "
                            "asked for are queued again.")
                 .arg(rig.BoxSerial(0)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(EventPartitionRebuildStart).size(), 2, GiveUpMs(20000));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, GiveUpMs(20000));
    const SimBoxState st = rig.Boxes().State(0);
    QCOMPARE(st.Copy.iSourceDrive, 0);
    QCOMPARE(st.Copy.aDestDrive[0], 1);
    QCOMPARE(st.Copy.uiRemaining, st.Copy.uiRequested);
    QCOMPARE(rig.Daemon().Stop(), 0);
}
