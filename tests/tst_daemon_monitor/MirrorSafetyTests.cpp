// What no client command and no outdated decision may do to a mirror: take
// its last good half, run without the password, write an old layout back
// over a newer one, or lose a queued copy to a rescan.

#include <QtTest>

#include "MonitorRig.h"
#include "OxBox.h"
#include "OxConfigCmd.h"
#include "OxMountDriveCmd.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxRebuildDriveCmd.h"
#include "OxScanDevicesCmd.h"
#include "OxSystem.h"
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

// The drive-change and copy events, each mailed every time.
QList<MonitorRig::Rule> CopyRules()
{
    return MonitorRig::EveryTime({4, 5, 6, 8, 10, 12});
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
        QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, 20000);
        QCOMPARE(rig.Boxes().State(0).Copy.aDestDrive[0], 2);
        QTRY_COMPARE(rig.EventRows(10).size(), 1);
    }
    QVERIFY(rig.WaitForReading([](OxBox& rBox) { return !rBox.GetDrive(1)->IsPluggedIn(); }));
    const QByteArray maps = rig.ChipMaps(0);
    const quint32 mounts = rig.Boxes().State(0).aDrives[0].uiMountCount;

    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    std::unique_ptr<OxCommand> pReply = AskDriveCommand(rig, command, 0);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), result);
    if (result == OxCommand::ExecInvalidInput)
        QCOMPARE(pReply->GetExecInfo(),
                 QStringLiteral("Drive 0 was not mounted: it holds the only good copy of volume 0."));
    // Nor does a later reading act on anything the command did.
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ChipMaps(0), maps);
    QCOMPARE(rig.Boxes().State(0).aDrives[0].uiMountCount, mounts);
    QCOMPARE(rig.ChipCopyStatus(0), copying ? Sim::kCopyRunning : Sim::kCopyNone);
    if (copying) {
        QCOMPARE(rig.Boxes().State(0).Copy.aDestDrive[0], 2);
        QCOMPARE(rig.EventRows(10).size(), 1);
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
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, 20000);
    QCOMPARE(rig.Boxes().State(0).Copy.aDestDrive[0], 1);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::installWhileRebuildDecided()
{
    // The monitor decides at start-up to rebuild drive 1's broken half and
    // is held before it writes anything; meanwhile a client installs the
    // layout with that half healthy. Let go, the decision must not write
    // its own layout back, nor start a copy over the installed one.
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0, QStringLiteral("10G,10G,-,-,-"), 2));
    QVERIFY(rig.StoreSettings(2, QString(), CopyRules()));
    const QString holdFile = rig.Daemon().Dir() + QStringLiteral("/rebuild-hold");
    rig.Daemon().Environment().insert(QStringLiteral("QUENVAR_REBUILD_HOLD"), holdFile);
    QVERIFY(rig.Start());
    QTRY_VERIFY_WITH_TIMEOUT(rig.Daemon().Output().contains(QStringLiteral("A rebuild start waits for")), 20000);
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);

    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    OxConfigCmd read;
    std::unique_ptr<OxConfigCmd> pRead = rig.AskConfig(read);
    QVERIFY(pRead);
    std::unique_ptr<OxBox> pBox(static_cast<OxSystem*>(pRead->GetObject())->GetBoxAt(0)->Clone());
    pBox->GetDrive(1)->GetPartitionAt(0)->SetStatus(0);
    OxConfigCmd install;
    install.SetObject(pBox.release(), true);
    std::unique_ptr<OxConfigCmd> pReply = rig.AskConfig(install);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    const QByteArray installed = rig.ChipMaps(0);
    QCOMPARE(rig.ChipPartitionStatus(0, 1), 0);

    QFile hold(holdFile);
    QVERIFY(hold.open(QIODevice::WriteOnly));
    hold.close();
    // The monitor reads the boxes again only once the held start is over.
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ChipMaps(0), installed);
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);
    QCOMPARE(rig.EventRows(10).size(), 0);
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
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, 20000);
    QCOMPARE(rig.Boxes().State(0).Copy.aDestDrive[0], 1);
    QCOMPARE(rig.Daemon().Stop(), 0);
}
