// What no client command and no outdated decision may do to a mirror: take
// its last good half, run without the password, write an old layout back
// over a newer one, or lose a queued copy to a rescan.

#include <QtTest>

#include "GiveUp.h"
#include "MonitorRig.h"
#include "OxBox.h"
#include "OxConfigCmd.h"
#include "OxMountDriveCmd.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "OxRebuildDriveCmd.h"
#include "OxScanDevicesCmd.h"
#include "OxSystem.h"
#include "OxUnits.h"
#include "SimCodec.h"
#include "SimConstants.h"
#include "TestMonitor.h"

namespace {

const QString kRestricted = QStringLiteral("Restricted operation - a valid password must be supplied.");

// The rebuild or the mount command for a drive of box 0; its answer,
// null when none came.
std::unique_ptr<OxCommand> AskDriveCommand(MonitorRig& rRig, const QString& rCommand, int driveId)
{
    if (rCommand == QLatin1String("mount")) {
        OxMountDriveCmd mount;
        mount.SetMountDrive(true);
        mount.SetBoxSerialNumber(rRig.BoxSerial(0));
        mount.SetDriveID(driveId);
        return rRig.Client().Ask(mount);
    }
    OxRebuildDriveCmd rebuild;
    rebuild.SetRebuildConfirm(true);
    rebuild.SetBoxSerialNumber(rRig.BoxSerial(0));
    rebuild.SetDriveID(driveId);
    return rRig.Client().Ask(rebuild);
}

// The answer to a mount of the drive its slot expects already.
QString OwnDriveText(MonitorRig& rRig, int drive)
{
    return QStringLiteral("Drive %1 was not mounted: it is the drive slot %1 of box %2 expects already, and may hold "
                          "the only good copy of its volumes. To copy its volumes onto it again, rebuild it instead.")
        .arg(QString::number(drive), rRig.BoxSerial(0));
}

// The drive-change and copy events, each mailed every time.
QList<MonitorRig::Rule> CopyRules()
{
    return MonitorRig::EveryTime({EventDriveUnplugged, EventDriveReInserted, EventNewDriveInserted,
                               EventNewDriveMounted, EventPartitionRebuildStart, EventPartitionRebuildComplete});
}

} // namespace

void TestMonitor::lastGoodHalfLeftAlone_data()
{
    // How drive 0 came to hold the only good half of the mirror: its
    // partner pulled and the copy from drive 0 to the hot spare (drive 2)
    // running, or its partner pulled under the manual policy.
    QTest::addColumn<bool>("copying");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("result");
    QTest::newRow("mount during the copy") << true << "mount" << int(OxCommand::ExecInvalidInput);
    QTest::newRow("rebuild during the copy") << true << "rebuild" << int(OxCommand::ExecSuccess);
    QTest::newRow("mount, partner unplugged") << false << "mount" << int(OxCommand::ExecInvalidInput);
    QTest::newRow("rebuild, partner unplugged") << false << "rebuild" << int(OxCommand::ExecSuccess);
}

void TestMonitor::lastGoodHalfLeftAlone()
{
    QFETCH(bool, copying);
    QFETCH(QString, command);
    QFETCH(int, result);
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0, copying ? QStringLiteral("10G,10G,10G,-,-") : QStringLiteral("10G,10G,-,-,-")));
    QVERIFY(rig.StoreSettings(copying ? 1 : 0, QString(), CopyRules()));
    QVERIFY(rig.Start());
    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
    if (copying) {
        // The copy never moves by itself: it runs until the test ends it.
        QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, GiveUpMs(20000));
        QCOMPARE(rig.Boxes().State(0).Copy.aDestDrive[0], 2);
        QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(EventPartitionRebuildStart).size(), 1, GiveUpMs(5000));
    }
    QVERIFY(rig.WaitForReading([](OxBox& rBox) { return !rBox.GetDrive(1)->IsPluggedIn(); }));
    const QByteArray maps = rig.ChipMaps(0);
    const quint32 mounts = rig.Boxes().State(0).aDrives[0].uiMountCount;

    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    std::unique_ptr<OxCommand> pReply = AskDriveCommand(rig, command, 0);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), result);
    if (result == OxCommand::ExecInvalidInput)
        QCOMPARE(pReply->GetExecInfo(), OwnDriveText(rig, 0));
    // Nor does a later reading act on anything the command did.
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ChipMaps(0), maps);
    QCOMPARE(rig.Boxes().State(0).aDrives[0].uiMountCount, mounts);
    QCOMPARE(rig.ChipCopyStatus(0), copying ? Sim::kCopyRunning : Sim::kCopyNone);
    if (copying) {
        QCOMPARE(rig.Boxes().State(0).Copy.aDestDrive[0], 2);
        QCOMPARE(rig.EventRows(EventPartitionRebuildStart).size(), 1);
    }
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::rebuildAndMountNeedPassword_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("rebuild") << "rebuild";
    QTest::newRow("mount") << "mount";
}

void TestMonitor::rebuildAndMountNeedPassword()
{
    // Under the manual policy drive 1's half is broken and no copy runs:
    // the administrator's choice, which a client without the password
    // cannot override.
    QFETCH(QString, command);
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0, QStringLiteral("10G,10G,-,-,-"), 2));
    QVERIFY(rig.StoreSettings(0, QString(), CopyRules()));
    QVERIFY(rig.Start());
    QVERIFY(rig.PassReadings());
    const QByteArray maps = rig.ChipMaps(0);
    QCOMPARE(rig.ChipPartitionStatus(0, 1), 3);

    std::unique_ptr<OxCommand> pReply = AskDriveCommand(rig, command, 1);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecRestricted));
    QCOMPARE(pReply->GetExecInfo(), kRestricted);
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ChipMaps(0), maps);
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);
    QCOMPARE(rig.Boxes().State(0).aDrives[1].uiMountCount, 0u);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::mountOfReinsertedDriveRebuilds()
{
    // With the password, the mount of another drive put in a slot still
    // breaks its half and copies onto it from the good partner.
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    QVERIFY(rig.StoreSettings(0, QString(), CopyRules()));
    QVERIFY(rig.Start());
    QVERIFY(rig.Tool({QStringLiteral("replace"), rig.Box(0), QStringLiteral("1"), QStringLiteral("10G"),
                      QStringLiteral("--serial"), QStringLiteral("FRESH-1")}));
    QVERIFY(rig.WaitForReading(
        [](OxBox& rBox) { return rBox.GetDrive(1)->GetSerialNumber() == QLatin1String("FRESH-1"); }));
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);

    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    std::unique_ptr<OxCommand> pReply = AskDriveCommand(rig, QStringLiteral("mount"), 1);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    QCOMPARE(rig.Boxes().State(0).aDrives[1].uiMountCount, 1u);
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, GiveUpMs(20000));
    QCOMPARE(rig.Boxes().State(0).Copy.aDestDrive[0], 1);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::installWhileRebuildDecided()
{
    // The monitor decides at start-up to rebuild drive 1's broken half and
    // is held before it reads the box for the start; meanwhile a client
    // installs another layout (a bypass volume per drive, no mirror). Let
    // go, the start must not write the mirror back, nor start a copy over
    // the installed layout.
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0, QStringLiteral("10G,10G,-,-,-"), 2));
    QVERIFY(rig.StoreSettings(2, QString(), CopyRules()));
    const QString holdFile = rig.Daemon().Dir() + QStringLiteral("/rebuild-hold");
    rig.Daemon().Environment().insert(QStringLiteral("QUENVAR_REBUILD_HOLD"), holdFile);
    QVERIFY(rig.Start());
    QTRY_VERIFY_WITH_TIMEOUT(rig.Daemon().Output().contains(QStringLiteral("A rebuild start waits for")),
                             GiveUpMs(20000));
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);

    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    OxConfigCmd read;
    std::unique_ptr<OxConfigCmd> pRead = rig.AskConfig(read);
    QVERIFY(pRead);
    std::unique_ptr<OxBox> pBox(static_cast<OxSystem*>(pRead->GetObject())->GetBoxAt(0)->Clone());
    OxPolicy policy;
    QString message;
    QVERIFY2(policy.CreateConfiguration(pBox.get(), OxPolicy::VolumeJBOD, message), qPrintable(message));
    const QByteArray mirrored = rig.ChipMaps(0);
    OxConfigCmd install;
    install.SetObject(pBox.release(), true);
    std::unique_ptr<OxConfigCmd> pReply = rig.AskConfig(install);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    const QByteArray installed = rig.ChipMaps(0);
    QVERIFY(installed != mirrored);

    QFile hold(holdFile);
    QVERIFY(hold.open(QIODevice::WriteOnly));
    hold.close();
    // The monitor reads the boxes again only once the held start is over.
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ChipMaps(0), installed);
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);
    QCOMPARE(rig.EventRows(EventPartitionRebuildStart).size(), 0);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::rescanKeepsBrokenHalvesQueued()
{
    // Under "only if needed" drive 1's broken half is queued at start-up,
    // but the drive is not ready to take the copy. A rescan (from a client
    // without the password) replaces the devices and their queues; once
    // the drive is repaired the copy must start all the same.
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0, QStringLiteral("10G,10G,-,-,-"), 2));
    QVERIFY(rig.Tool({QStringLiteral("fail"), rig.Box(0), QStringLiteral("1")}));
    QVERIFY(rig.StoreSettings(2, QString(), CopyRules()));
    QVERIFY(rig.Start());
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);

    OxScanDevicesCmd rescan;
    std::unique_ptr<OxScanDevicesCmd> pReply = rig.Client().Ask(rescan);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);

    QVERIFY(rig.Tool({QStringLiteral("repair"), rig.Box(0), QStringLiteral("1")}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, GiveUpMs(20000));
    QCOMPARE(rig.Boxes().State(0).Copy.aDestDrive[0], 1);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::mountRightAfterPull_data()
{
    QTest::addColumn<int>("policy");
    QTest::newRow("manual") << 0;
    QTest::newRow("immediate") << 1;
}

void TestMonitor::mountRightAfterPull()
{
    // Drive 1 is pulled and, before any reading shows it, the mount of
    // drive 0 is asked for. Drive 0 then holds the only good half: the
    // mount must decide on the box as it is, not as it was last read.
    QFETCH(int, policy);
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    const QString serial = rig.DriveSerial(0, 1);
    const QString model = rig.DriveModel(0, 1);
    QVERIFY(rig.StoreSettings(policy, QString(), CopyRules()));
    QVERIFY(rig.Start(MonitorRig::StillOptions()));
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
    const QByteArray maps = rig.ChipMaps(0);

    std::unique_ptr<OxCommand> pReply = AskDriveCommand(rig, QStringLiteral("mount"), 0);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecInvalidInput));
    QCOMPARE(pReply->GetExecInfo(), OwnDriveText(rig, 0));
    QCOMPARE(rig.ChipPartitionStatus(0, 0), 0);
    QCOMPARE(rig.Boxes().State(0).aDrives[0].uiMountCount, 0u);
    // Under the immediate policy the monitor, starting, may have read the box
    // after the pull already, and broken the half that went.
    if (policy == 0)
        QCOMPARE(rig.ChipMaps(0), maps);
    QCOMPARE(rig.Daemon().Stop(), 0);
    if (policy == 0)
        return;

    // Under the immediate policy the pulled drive's half is the one broken,
    // and the copy, once it is back, goes from drive 0 onto it.
    QVERIFY(rig.Start());
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipPartitionStatus(0, 1), 3, GiveUpMs(20000));
    QCOMPARE(rig.ChipPartitionStatus(0, 0), 0);
    QVERIFY(rig.PlugBack(0, 1, serial, model));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, GiveUpMs(20000));
    const SimBoxState st = rig.Boxes().State(0);
    QCOMPARE(st.Copy.iSourceDrive, 0);
    QCOMPARE(st.Copy.aDestDrive[0], 1);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::bothHalvesPulledInOneReading()
{
    // Both drives of the mirror go before one reading (as with the box's
    // tray pulled): neither half is broken, since neither partner is a good
    // half. The drive that comes back first takes the volume's writes from
    // then on, so the other is the one to rebuild.
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    const QString serials[2] = {rig.DriveSerial(0, 0), rig.DriveSerial(0, 1)};
    const QString models[2] = {rig.DriveModel(0, 0), rig.DriveModel(0, 1)};
    QVERIFY(rig.StoreSettings(1, QString(), CopyRules()));
    QVERIFY(rig.Start());
    QVERIFY(rig.PassReadings());
    QVERIFY(rig.Boxes().Edit(0, [](SimBoxState& rState) {
        rState.aDrives[0] = SimDrive();
        rState.aDrives[1] = SimDrive();
    }));
    QVERIFY(rig.WaitForReading(
        [](OxBox& rBox) { return !rBox.GetDrive(0)->IsPluggedIn() && !rBox.GetDrive(1)->IsPluggedIn(); }));
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ChipPartitionStatus(0, 0), 0);
    QCOMPARE(rig.ChipPartitionStatus(0, 1), 0);

    // The half that drive 0's return breaks is told of in the same pass:
    // the rest of the box is compared on what the handling of slot 0
    // wrote, so its change of status has its row (and its notification)
    // although no later reading sees it change.
    const QString partitionRow = QStringLiteral("HandleStatusChange/partitions called....\n");
    const int iPartitionRows = rig.Rows(partitionRow).size();
    QVERIFY(rig.PlugBack(0, 0, serials[0], models[0]));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipPartitionStatus(0, 1), 3, GiveUpMs(20000));
    QCOMPARE(rig.ChipPartitionStatus(0, 0), 0);
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.Rows(partitionRow).size(), iPartitionRows + 1);
    QVERIFY(rig.PlugBack(0, 1, serials[1], models[1]));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, GiveUpMs(20000));
    const SimBoxState st = rig.Boxes().State(0);
    QCOMPARE(st.Copy.iSourceDrive, 0);
    QCOMPARE(st.Copy.aDestDrive[0], 1);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::mountWithChipFault()
{
    // Another drive in slot 1 under the manual policy, mounted by the
    // administrator while one transfer of the mount fails: the answer says
    // so and what the chip took, and the event log keeps it. Counted first
    // on a mount that succeeds: its last transfers are its writes.
    const auto prepare = [](MonitorRig& rRig) {
        return rRig.MakeMirroredBox(0)
               && rRig.Tool({QStringLiteral("replace"), rRig.Box(0), QStringLiteral("1"), QStringLiteral("10G"),
                             QStringLiteral("--serial"), QStringLiteral("FRESH-1")})
               && rRig.StoreSettings(0, QString(), CopyRules()) && rRig.Start(MonitorRig::StillOptions())
               && rRig.Client().Authorise(QStringLiteral("admin"));
    };
    int transfers = 0;
    {
        MonitorRig rig;
        QVERIFY(prepare(rig));
        std::unique_ptr<OxCommand> pReply;
        transfers = rig.TransfersOf(0, [&]() { pReply = AskDriveCommand(rig, QStringLiteral("mount"), 1); });
        QVERIFY(pReply);
        QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
        QCOMPARE(pReply->GetExecInfo(), QString());
        QCOMPARE(rig.Boxes().State(0).aDrives[1].uiMountCount, 1u);
        QCOMPARE(rig.ExpectedSerial(0, 1), QStringLiteral("FRESH-1"));
        QCOMPARE(rig.ChipPartitionStatus(0, 1), 3);
        QCOMPARE(rig.Daemon().Stop(), 0);
    }
    // The map table (three copies), the drive table and the mount command.
    QVERIFY2(transfers >= 15, qPrintable(QString::number(transfers)));
    QList<int> steps;
    for (int k = transfers - 14; k <= transfers; ++k)
        steps.append(k);
    // And two transfers of what comes before the writes.
    steps << 1 << (transfers - 14) / 2;
    for (int step : steps) {
        const QByteArray what = QByteArray("transfer ") + QByteArray::number(step) + " of "
                                + QByteArray::number(transfers);
        MonitorRig rig;
        QVERIFY2(prepare(rig), what.constData());
        const int rows = rig.Daemon().EventMessages().size();
        QVERIFY(rig.Tool({QStringLiteral("fault"), rig.Box(0), QStringLiteral("io-error"), QString::number(step)}));
        std::unique_ptr<OxCommand> pReply = AskDriveCommand(rig, QStringLiteral("mount"), 1);
        QVERIFY2(pReply, what.constData());
        QCOMPARE(rig.Boxes().State(0).Faults.uiIoErrorCountdown, 0u);
        QVERIFY2(pReply->GetResult() == OxCommand::ExecFailed, what.constData());
        QVERIFY2(pReply->GetExecInfo().startsWith(QLatin1String("Drive 1 was not mounted: ")),
                 qPrintable(pReply->GetExecInfo()));
        // The row says what the answer says.
        QTRY_VERIFY2_WITH_TIMEOUT(rig.Daemon().EventMessages().mid(rows).contains(pReply->GetExecInfo() + QLatin1Char('\n')),
                     qPrintable(pReply->GetExecInfo() + QStringLiteral(" | ")
                                + rig.Daemon().EventMessages().mid(rows).join(QLatin1Char('|'))), GiveUpMs(5000));
        QCOMPARE(rig.Daemon().Stop(), 0);
    }
}

void TestMonitor::partialMountIsLogged()
{
    // Drive 1 holds halves of two mirrors: volume 0 with drive 0, volume 1
    // with drive 2. Drive 1 replaced and drive 2 pulled, the drive that went
    // from slot 1 holds volume 1's last good copy: the mount of the new
    // drive is refused, saying so, and slot 1 waits for that drive. Once
    // drive 2 is back, the new drive holds nothing of either volume: the
    // mount breaks both its halves.
    MonitorRig rig;
    QVERIFY(rig.MakeBox(0, QStringLiteral("20G,20G,20G,-,-"), [](OxBox& rBox) {
        OxPolicy policy;
        QString message;
        const quint64 half = 10ull << 21;
        OxPolicy::DriveSizes first{};
        first[0] = first[1] = half;
        OxPolicy::DriveSizes second{};
        second[1] = second[2] = half;
        return policy.CreateSafeVolume(rBox, message, first, -1, -1)
               && policy.CreateSafeVolume(rBox, message, second, -1, -1);
    }));
    const QString serial2 = rig.DriveSerial(0, 2);
    const QString model2 = rig.DriveModel(0, 2);
    QVERIFY(rig.Tool({QStringLiteral("replace"), rig.Box(0), QStringLiteral("1"), QStringLiteral("20G"),
                      QStringLiteral("--serial"), QStringLiteral("FRESH-1")}));
    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("2")}));
    QVERIFY(rig.StoreSettings(0, QString(), CopyRules()));
    QVERIFY(rig.Start(MonitorRig::StillOptions()));
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    const QByteArray maps = rig.ChipMaps(0);

    std::unique_ptr<OxCommand> pReply = AskDriveCommand(rig, QStringLiteral("mount"), 1);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecInvalidInput));
    QCOMPARE(pReply->GetExecInfo(),
             QStringLiteral("Drive 1 was not mounted: volume 1 waits for drive '%1', which holds its last good copy, "
                            "in slot 1 of box %2; if that drive is lost, the volume must be deleted, since its other "
                            "half is out of step.")
                 .arg(rig.ExpectedSerial(0, 1), rig.BoxSerial(0)));
    QVERIFY(rig.Daemon().EventMessages().contains(pReply->GetExecInfo() + QLatin1Char('\n')));
    QCOMPARE(rig.ChipMaps(0), maps);
    QCOMPARE(rig.Boxes().State(0).aDrives[1].uiMountCount, 0u);

    QVERIFY(rig.PlugBack(0, 2, serial2, model2, QStringLiteral("20G")));
    pReply = AskDriveCommand(rig, QStringLiteral("mount"), 1);
    QVERIFY(pReply);
    QVERIFY2(pReply->GetResult() == OxCommand::ExecSuccess, qPrintable(pReply->GetExecInfo()));
    QCOMPARE(pReply->GetExecInfo(), QString());
    QCOMPARE(rig.Boxes().State(0).aDrives[1].uiMountCount, 1u);
    QCOMPARE(rig.ExpectedSerial(0, 1), QStringLiteral("FRESH-1"));
    // Both halves on drive 1 are broken.
    const QList<SimMapEntry> map = SimCodec::DecodeMapTable(
        rig.Boxes().State(0).Data.mid(Sim::kDataLiveMap, Sim::kMapTableSize));
    QList<int> statuses;
    for (const SimMapEntry& rEntry : map)
        if (rEntry.bValid)
            for (int p = 0; p < 2; ++p)
                if (rEntry.aDriveId[p] == 1)
                    statuses << rEntry.aPartitionStatus[p];
    QCOMPARE(statuses, (QList<int>{3, 3}));
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::rebuildWithoutGoodSource()
{
    // Drive 1's half is broken and drive 0, its partner, is out: there is
    // nothing to rebuild it from, and the answer says so.
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0, QStringLiteral("10G,10G,-,-,-"), 2));
    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("0")}));
    QVERIFY(rig.StoreSettings(0, QString(), CopyRules()));
    QVERIFY(rig.Start(MonitorRig::StillOptions()));
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    const QByteArray maps = rig.ChipMaps(0);

    std::unique_ptr<OxCommand> pReply = AskDriveCommand(rig, QStringLiteral("rebuild"), 1);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecFailed));
    QCOMPARE(pReply->GetExecInfo(),
             QStringLiteral("Drive 1 was not rebuilt: volume 0 has no good copy to rebuild it from."));
    QCOMPARE(rig.ChipMaps(0), maps);
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::mountOfDriveInNoVolume()
{
    // A SAFE volume over drives 0 and 1; drive 2 is in no volume. Its mount
    // is refused as one of the drive its slot expects, saying that there is
    // nothing to mount and how to use the drive.
    MonitorRig rig;
    QVERIFY(rig.MakeBox(0, QStringLiteral("10G,10G,10G,-,-"), [](OxBox& rBox) {
        OxPolicy policy;
        QString message;
        OxPolicy::DriveSizes sizes{};
        sizes[0] = sizes[1] = 10 * OX_LAYOUT_UNIT;
        return policy.CreateSafeVolume(rBox, message, sizes, -1, -1);
    }));
    QVERIFY(rig.StoreSettings(0, QString(), CopyRules()));
    QVERIFY(rig.Start(MonitorRig::StillOptions()));
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    const QByteArray maps = rig.ChipMaps(0);
    std::unique_ptr<OxCommand> pReply = AskDriveCommand(rig, QStringLiteral("mount"), 2);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecInvalidInput));
    QCOMPARE(pReply->GetExecInfo(),
             QStringLiteral("Drive 2 was not mounted: it is the drive slot 2 of box %1 expects already and holds no "
                            "volume, so there is nothing to mount. To use it, give it a volume with Configure Box.")
                 .arg(rig.BoxSerial(0)));
    QCOMPARE(rig.ChipMaps(0), maps);
    QCOMPARE(rig.Daemon().Stop(), 0);
}
