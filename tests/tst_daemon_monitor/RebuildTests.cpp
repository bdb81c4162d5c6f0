// Rebuilds against a real daemon: how a copy ends, a copy the chip lost, a
// smaller drive in the slot, a drive fault and a killed daemon mid-copy,
// the rebuild command under the manual policy, and an install that stops a
// running copy.

#include <QtTest>

#include <csignal>

#include <signal.h>
#include <sys/types.h>

#include "GiveUp.h"
#include "HardwareInterface.h"
#include "MonitorRig.h"
#include "OxBox.h"
#include "OxConfigCmd.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxRebuildDriveCmd.h"
#include "OxSystem.h"
#include "SimConstants.h"
#include "TestMonitor.h"

namespace {

const QString kHalfRebuilding = QStringLiteral("HandleStatusChange/partitions called....\n");

// The events of a copy's life, each mailed every time.
QList<MonitorRig::Rule> CopyRules()
{
    return MonitorRig::EveryTime({EventBoxRemoved, EventDriveUnplugged, EventDriveReInserted, EventNewDriveInserted,
                               EventDriveInserted, EventNewDriveMounted, EventDriveHasError,
                               EventPartitionRebuildStart, EventPartitionRebuildComplete, EventRebuildStopped,
                               EventRebuildFailedDiskPluggedIn, EventRebuildFailedDiskPluggedOut,
                               EventRebuildFailedEpromError});
}

// Box 0 with drive 1's half broken; started under the policy, the copy onto
// it running.
bool StartWithCopy(MonitorRig& rRig, int policy)
{
    if (!rRig.MakeMirroredBox(0, QStringLiteral("10G,10G,-,-,-"), 2)
        || !rRig.StoreSettings(policy, QString(), CopyRules()) || !rRig.Start())
        return false;
    // The mail row follows the copy's start on the chip: wait for both.
    return QTest::qWaitFor(
               [&]() { return rRig.ChipCopyStatus(0) == Sim::kCopyRunning && !rRig.EventRows(EventPartitionRebuildStart).isEmpty(); }, GiveUpMs(20000))
           && rRig.EventRows(EventPartitionRebuildStart).size() == 1;
}

} // namespace

void TestMonitor::copyOutcomes_data()
{
    QTest::addColumn<QStringList>("action");
    QTest::addColumn<QList<int>>("events");
    // Whether the drive can take the copy again at once.
    QTest::addColumn<bool>("restarts");
    QTest::newRow("stopped") << QStringList{QStringLiteral("copy"), QStringLiteral("stop")} << QList<int>{13} << true;
    QTest::newRow("EEPROM error") << QStringList{QStringLiteral("copy"), QStringLiteral("eeprom-error")}
                                  << QList<int>{16} << true;
    QTest::newRow("destination error") << QStringList{QStringLiteral("copy"), QStringLiteral("fail-destination")}
                                       << QList<int>{14, 9} << true;
    QTest::newRow("drive error code") << QStringList{QStringLiteral("copy"), QStringLiteral("drive-gone")}
                                      << QList<int>{14, 9} << true;
    QTest::newRow("drive pulled") << QStringList{QStringLiteral("unplug"), QStringLiteral("1")} << QList<int>{4}
                                  << false;
}

void TestMonitor::copyOutcomes()
{
    QFETCH(QStringList, action);
    QFETCH(QList<int>, events);
    QFETCH(bool, restarts);
    MonitorRig rig;
    QVERIFY(StartWithCopy(rig, 2));
    const quint64 requested = rig.Boxes().State(0).Copy.uiRequested;
    QVERIFY(rig.Tool({QStringLiteral("copy"), rig.Box(0), QStringLiteral("remaining"), QString::number(requested / 2)}));

    QVERIFY(rig.Tool(QStringList{action.first(), rig.Box(0)} + action.mid(1)));
    for (int event : events)
        QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(event).size(), 1, GiveUpMs(20000));
    // The copy's end reached the chip's map: the half is broken (or
    // rebuilding again, when the copy started anew at once).
    if (restarts) {
        QVERIFY(rig.Daemon().EventMessages().contains(kHalfRebuilding));
        QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(EventPartitionRebuildStart).size(), 2, GiveUpMs(20000));
        QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyRunning);
        QCOMPARE(rig.ChipPartitionStatus(0, 1), 1);
        // A stopped copy goes on where it stopped; any other starts over.
        const SimBoxState st = rig.Boxes().State(0);
        QCOMPARE(st.Copy.uiRequested, requested);
        if (action.last() == QLatin1String("stop"))
            QCOMPARE(st.Copy.uiRemaining, requested / 2);
        else
            QCOMPARE(st.Copy.uiRemaining, requested);
    } else {
        QVERIFY(rig.WaitForPush([](OxBox& rBox) { return rBox.IsDriveUnplugged(1); }));
        QVERIFY(rig.NoMoreStarts() >= 1);
    }
    QCOMPARE(rig.EventRows(EventPartitionRebuildComplete).size(), 0);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::stalledRebuildRestarts()
{
    // The map marks drive 1's half as rebuilding, but the chip runs no copy
    // (as after a crash between the two writes): the copy starts again,
    // even under the manual policy, since it was decided before.
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0, QStringLiteral("10G,10G,-,-,-"), 1));
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);
    QVERIFY(rig.StoreSettings(0, QString(), CopyRules()));
    QVERIFY(rig.Start());
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, GiveUpMs(20000));
    QCOMPARE(rig.Boxes().State(0).Copy.aDestDrive[0], 1);
    // The monitor writes its rows once the chip has the copy.
    QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(EventPartitionRebuildStart).size(), 1, GiveUpMs(5000));
    QCOMPARE(rig.Rows(QStringLiteral("The rebuild of this partition is not running")).size(), 1);
    QVERIFY(rig.Tool({QStringLiteral("copy"), rig.Box(0), QStringLiteral("finish")}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(EventPartitionRebuildComplete).size(), 1, GiveUpMs(20000));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipPartitionStatus(0, 1), 0, GiveUpMs(5000));
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::startUpWithDrivePulled()
{
    // Under the immediate policy a drive missing at start-up has its half
    // broken and queued; the empty slot is not "another drive", so nothing is
    // mounted there and the slot still expects its drive, which then comes
    // back as itself and takes the copy.
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    const QString driveSerial = rig.DriveSerial(0, 1);
    const QString driveModel = rig.DriveModel(0, 1);
    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
    QVERIFY(rig.StoreSettings(1, QString(), CopyRules()));
    QVERIFY(rig.Start());
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipPartitionStatus(0, 1), 3, GiveUpMs(20000));
    QVERIFY(rig.NoPushByNextReadings());
    QCOMPARE(rig.Boxes().State(0).aDrives[1].uiMountCount, 0u);
    QCOMPARE(rig.EventRows(EventNewDriveMounted).size(), 0);
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);

    QVERIFY(rig.Tool({QStringLiteral("plug"), rig.Box(0), QStringLiteral("1"), QStringLiteral("10G"),
                      QStringLiteral("--serial"), driveSerial, QStringLiteral("--model"), driveModel}));
    QVERIFY(rig.WaitForPush([](OxBox& rBox) { return rBox.IsDriveInserted(1); }));
    QCOMPARE(rig.EventRows(EventDriveReInserted).size(), 1);
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyRunning);
    QCOMPARE(rig.Boxes().State(0).Copy.aDestDrive[0], 1);
    QCOMPARE(rig.EventRows(EventPartitionRebuildStart).size(), 1);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::smallerReplacementDrive()
{
    // Under the immediate policy another drive in slot 1 is mounted and its
    // half broken; a drive too small for the half takes no copy, and the box
    // stays in view.
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    QVERIFY(rig.StoreSettings(1, QString(), CopyRules()));
    QVERIFY(rig.Start());
    QVERIFY(rig.NoPushByNextReadings());
    QVERIFY(rig.Tool({QStringLiteral("replace"), rig.Box(0), QStringLiteral("1"), QStringLiteral("5G"),
                      QStringLiteral("--serial"), QStringLiteral("SMALL-1")}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(EventNewDriveInserted).size(), 1, GiveUpMs(20000));
    QCOMPARE(rig.EventRows(EventNewDriveMounted).size(), 1);
    QCOMPARE(rig.EventRows(EventNewDriveInserted).first(),
             QStringLiteral("Sent Email for 'New Drive Inserted': ") + rig.BoxSerial(0) + QStringLiteral(":SMALL-1"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.Boxes().State(0).aDrives[1].uiMountCount, 1u, GiveUpMs(5000));
    QCOMPARE(rig.ChipPartitionStatus(0, 1), 3);
    // The mount gives the box its new expected drive: a status change.
    std::unique_ptr<OxConfigCmd> pPush = rig.WaitForPush([](OxBox& rBox) {
        return rBox.GetDrive(1)->GetExpectedSerialNumber() == QLatin1String("SMALL-1");
    });
    QVERIFY(pPush);
    QVERIFY(rig.NoPushByNextReadings());
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);
    QCOMPARE(rig.EventRows(EventPartitionRebuildStart).size(), 0);
    QCOMPARE(rig.EventRows(EventBoxRemoved).size(), 0);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::driveFaultMidRebuild()
{
    MonitorRig rig;
    QVERIFY(StartWithCopy(rig, 2));
    QVERIFY(rig.Tool({QStringLiteral("fail"), rig.Box(0), QStringLiteral("1")}));
    // The copy onto the drive ends with an error; nothing starts on a drive
    // that is not ready.
    std::unique_ptr<OxConfigCmd> pPush =
        rig.WaitForPush([](OxBox& rBox) { return !rBox.GetDrive(1)->IsReadyForAction(); });
    QVERIFY(pPush);
    QVERIFY(rig.Daemon().EventMessages().contains(QStringLiteral("HandleStatusChange/drives called....\n")));
    const int starts = rig.NoMoreStarts();
    QVERIFY(starts >= 1);
    // The copy's error has its events when the reading saw it before the
    // drive's state (a drive's change hides its partitions' changes).
    QCOMPARE(rig.EventRows(EventDriveHasError).size(), rig.EventRows(EventRebuildFailedDiskPluggedIn).size());
    // The box and its volume still read whole.
    QVERIFY(rig.Daemon().IsRunning());
    OxBox* pBox = static_cast<OxSystem*>(pPush->GetObject())->GetBoxAt(0);
    QCOMPARE(pBox->GetNumVolumes(), 1u);

    // Repaired, the drive takes the copy again.
    QVERIFY(rig.Tool({QStringLiteral("repair"), rig.Box(0), QStringLiteral("1")}));
    QTRY_COMPARE_WITH_TIMEOUT(int(rig.EventRows(EventPartitionRebuildStart).size()), starts + 1, GiveUpMs(20000));
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyRunning);
    QVERIFY(rig.Tool({QStringLiteral("copy"), rig.Box(0), QStringLiteral("finish")}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(EventPartitionRebuildComplete).size(), 1, GiveUpMs(20000));
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::killedMidRebuild_data()
{
    QTest::addColumn<bool>("chipStops");
    QTest::newRow("the chip copies on") << false;
    QTest::newRow("the chip stopped too") << true;
}

void TestMonitor::killedMidRebuild()
{
    QFETCH(bool, chipStops);
    MonitorRig rig;
    QVERIFY(StartWithCopy(rig, 2));
    const quint64 requested = rig.Boxes().State(0).Copy.uiRequested;
    QVERIFY(rig.Tool({QStringLiteral("copy"), rig.Box(0), QStringLiteral("remaining"), QString::number(requested / 3)}));
    // Killed once the daemon has seen the copy two thirds done.
    QVERIFY(rig.WaitForPush([](OxBox& rBox) {
        const OxPhysPartition* pHalf = rBox.GetDrive(1)->GetPartitionAt(0);
        return pHalf && pHalf->GetStatus() == 1 && pHalf->GetRebuildProgress() > 60;
    }));
    const QStringList before = rig.Daemon().EventMessages();

    QCOMPARE(::kill(pid_t(rig.Daemon().Pid()), SIGKILL), 0);
    QCOMPARE(rig.Daemon().WaitForExit(GiveUpMs(10000)), -1);
    if (chipStops)
        QVERIFY(rig.Tool({QStringLiteral("copy"), rig.Box(0), QStringLiteral("stop")}));

    QVERIFY(rig.Start());
    // Nothing written before the kill is lost.
    QTRY_VERIFY_WITH_TIMEOUT(rig.Daemon().EventMessages().size() > before.size(), GiveUpMs(5000));
    QCOMPARE(rig.Daemon().EventMessages().mid(0, before.size()), before);
    // The copy goes on from where it was when the chip kept copying; one
    // the chip stopped while the daemon was not watching the drive starts
    // again from its first sector (the drive may have been out meanwhile).
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, GiveUpMs(20000));
    QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(EventPartitionRebuildStart).size(), chipStops ? 2 : 1, GiveUpMs(20000));
    const SimBoxState st = rig.Boxes().State(0);
    QCOMPARE(st.Copy.uiRequested, requested);
    QCOMPARE(st.Copy.uiRemaining, chipStops ? requested : requested / 3);
    QCOMPARE(rig.ChipPartitionStatus(0, 1), 1);

    QVERIFY(rig.Tool({QStringLiteral("copy"), rig.Box(0), QStringLiteral("finish")}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(EventPartitionRebuildComplete).size(), 1, GiveUpMs(20000));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipPartitionStatus(0, 1), 0, GiveUpMs(5000));
    QCOMPARE(rig.Daemon().Stop(), 0);

    // The box's tables read whole after all of it.
    HardwareInterface hw;
    QVERIFY(hw.Open(0, false));
    std::unique_ptr<OxBox> pBox(hw.GetBoxInfo());
    QVERIFY(pBox);
    QCOMPARE(pBox->GetNumVolumes(), 1u);
    QCOMPARE(pBox->GetDrive(1)->GetPartitionAt(0)->GetStatus(), 0);
    QCOMPARE(pBox->GetDrive(0)->GetPartitionAt(0)->GetStatus(), 0);
}

void TestMonitor::rebuildCommandUnderManualPolicy()
{
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0, QStringLiteral("10G,10G,-,-,-"), 2));
    QVERIFY(rig.StoreSettings(0, QString(), CopyRules()));
    QVERIFY(rig.Start());
    // The manual policy queues nothing by itself.
    QVERIFY(rig.NoPushByNextReadings());
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));

    OxRebuildDriveCmd missing;
    missing.SetBoxSerialNumber(rig.BoxSerial(0));
    missing.SetDriveID(7);
    std::unique_ptr<OxRebuildDriveCmd> pReply = rig.Client().Ask(missing);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecFailed));

    OxRebuildDriveCmd command;
    command.SetBoxSerialNumber(rig.BoxSerial(0));
    command.SetDriveID(1);
    pReply = rig.Client().Ask(command);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyRunning);
    QCOMPARE(rig.Boxes().State(0).Copy.aDestDrive[0], 1);
    QCOMPARE(rig.EventRows(EventPartitionRebuildStart).size(), 1);
    // A second command while the copy runs starts nothing more.
    pReply = rig.Client().Ask(command);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    QCOMPARE(rig.EventRows(EventPartitionRebuildStart).size(), 1);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::installDuringCopy_data()
{
    // The mirror half as the installed layout gives it: as the daemon read
    // it while it was copied, or broken (a layout read before the copy).
    QTest::addColumn<int>("halfStatus");
    QTest::newRow("half rebuilding") << 1;
    QTest::newRow("half broken") << 2;
}

void TestMonitor::installDuringCopy()
{
    // Under "only if needed" an install stops the running copy and empties
    // the queue; the box must not stay without its mirror: the next full
    // reading queues the half again, as start-up does, and the copy runs
    // again without a command.
    QFETCH(int, halfStatus);
    MonitorRig rig;
    QVERIFY(StartWithCopy(rig, 2));
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    // The box as the clients see it while the copy runs.
    std::unique_ptr<OxConfigCmd> pPush = rig.WaitForPush([](OxBox& rBox) {
        const OxPhysPartition* pHalf = rBox.GetDrive(1)->GetPartitionAt(0);
        return pHalf && pHalf->GetStatus() == 1;
    });
    QVERIFY(pPush);
    std::unique_ptr<OxBox> pBox(static_cast<OxSystem*>(pPush->GetObject())->GetBoxAt(0)->Clone());
    pBox->GetDrive(1)->GetPartitionAt(0)->SetStatus(halfStatus);

    OxConfigCmd install;
    install.SetObject(pBox.release(), true);
    // The answer, not one of the pushes that every pass sends during a copy.
    std::unique_ptr<OxConfigCmd> pReply = rig.AskConfig(install);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecSuccess));
    QVERIFY(rig.Daemon().EventMessages().contains(QStringLiteral("New map table installed.\n")));

    QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(EventPartitionRebuildStart).size(), 2, GiveUpMs(20000));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, GiveUpMs(5000));
    QCOMPARE(rig.Boxes().State(0).Copy.aDestDrive[0], 1);
    QVERIFY(rig.Tool({QStringLiteral("copy"), rig.Box(0), QStringLiteral("finish")}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(EventPartitionRebuildComplete).size(), 1, GiveUpMs(20000));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipPartitionStatus(0, 1), 0, GiveUpMs(5000));
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::copyEndsBeforeNextReading()
{
    // A comparison starts the copy (drive 1 repaired), and the copy ends
    // (an EEPROM error) before the monitor's next reading: that reading
    // must still find the half rebuilt before, so that the failure has its
    // event and the copy starts again.
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0, QStringLiteral("10G,10G,-,-,-"), 2));
    QVERIFY(rig.Tool({QStringLiteral("fail"), rig.Box(0), QStringLiteral("1")}));
    QVERIFY(rig.StoreSettings(2, QString(), CopyRules()));
    QVERIFY(rig.Start({QStringLiteral("-polling-time"), QStringLiteral("1000"), QStringLiteral("-num-skip-cycles"),
                       QStringLiteral("0"), QStringLiteral("-num-devices-to-scan"), QStringLiteral("4")}));
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyNone);
    QVERIFY(rig.Tool({QStringLiteral("repair"), rig.Box(0), QStringLiteral("1")}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipCopyStatus(0), Sim::kCopyRunning, GiveUpMs(20000));
    QVERIFY(rig.Tool({QStringLiteral("copy"), rig.Box(0), QStringLiteral("eeprom-error")}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(EventRebuildFailedEpromError).size(), 1, GiveUpMs(20000));
    QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(EventPartitionRebuildStart).size(), 2, GiveUpMs(20000));
    QCOMPARE(rig.Daemon().Stop(), 0);
}
