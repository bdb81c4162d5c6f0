// A copy ends only as the copy the daemon started: an earlier copy's "done"
// never finishes a new drive, a start the chip did not take is no start, a
// stopped copy goes on only onto the drive it started on, a copy whose
// source or destination drive changes is cancelled, and a daemon killed in
// the middle of a start or of a copy never finds a half raised without a
// copy.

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
#include "OxScanDevicesCmd.h"
#include "OxSystem.h"
#include "SimConstants.h"
#include "TestMonitor.h"

namespace {

QList<MonitorRig::Rule> CopyRules()
{
    return MonitorRig::EveryTime({EventPartitionRebuildStart, EventPartitionRebuildComplete, EventRebuildStopped});
}

const QString kNotTaken = QStringLiteral("did not take the copy command");
const QString kCancelled = QStringLiteral("The copy onto this partition was cancelled");

// Box n with a SAFE volume over slots 0 and 1 whose half on drive 1 is
// broken, drive 1 being a blank (serial rBlank) the chip's drive table
// already expects there. With bStaleDone the chip still reports the copy
// it finished onto the drive that was there before: "done", with the copy
// id a copy onto drive 1 has. The copy's amount (the half's size) goes to
// rAmount.
bool MakeReplacedHalf(MonitorRig& rRig, int n, const QString& rBlank, bool bStaleDone, quint64& rAmount)
{
    if (!rRig.MakeMirroredBox(n, QStringLiteral("10G,10G,-,-,-"), 2)
        || !rRig.Tool({QStringLiteral("replace"), rRig.Box(n), QStringLiteral("1"), QStringLiteral("10G"),
                       QStringLiteral("--serial"), rBlank}))
        return false;
    HardwareInterface hw;
    if (!hw.Open(n, false))
        return false;
    std::unique_ptr<OxBox> pBox(hw.GetBoxInfo());
    if (!pBox || !hw.WriteDriveInfoTable(pBox.get(), nullptr, false, nullptr))
        return false;
    rAmount = pBox->GetDrive(0)->GetPartitionAt(0)->GetSize();
    hw.Close();
    if (!bStaleDone)
        return true;
    const quint64 amount = rAmount;
    return rRig.Boxes().Edit(n, [amount](SimBoxState& st) {
        st.Copy = SimCopy();
        st.Copy.uiStatus = Sim::kCopyDone;
        st.Copy.uiCommandID = 32;
        st.Copy.uiRequested = amount;
        st.Copy.uiRemaining = 0;
        st.Copy.iSourceDrive = 0;
        st.Copy.aDestDrive[0] = 1;
    });
}

// Box 0's mirror with a blank in place of drive 1 (with an earlier copy's
// "done" left in the chip when bStaleDone), rebuilt under policy 2 by a
// daemon that has written the start of the copy onto the blank, the half
// rebuilding in the map, and waits for rHoldFile before the copy command.
bool HoldBeforeCopyCommand(MonitorRig& rRig, bool bStaleDone, const QString& rHoldFile, quint64& rAmount)
{
    if (!MakeReplacedHalf(rRig, 0, QStringLiteral("NEW2"), bStaleDone, rAmount)
        || !rRig.StoreSettings(2, QString(), CopyRules()))
        return false;
    rRig.Daemon().Environment().insert(QStringLiteral("QUENVAR_COPY_HOLD"), rHoldFile);
    return rRig.Start()
           && QTest::qWaitFor([&rRig]() { return rRig.Daemon().Output().contains(QStringLiteral("A copy command waits for")); },
                              GiveUpMs(20000))
           && rRig.ChipPartitionStatus(0, 1) == 1;
}

std::unique_ptr<OxRebuildDriveCmd> AskRebuild(MonitorRig& rRig, int n, int driveId)
{
    OxRebuildDriveCmd rebuild;
    rebuild.SetRebuildConfirm(true);
    rebuild.SetBoxSerialNumber(rRig.BoxSerial(n));
    rebuild.SetDriveID(driveId);
    return rRig.Client().Ask(rebuild);
}

// The chip of box n runs a copy from drive 0's half onto drive 1's from its
// first sector.
bool RunsWholeCopyOntoDrive1(MonitorRig& rRig, int n, quint64 amount)
{
    const SimBoxState st = rRig.Boxes().State(n);
    return st.Copy.uiStatus == Sim::kCopyRunning && st.Copy.iSourceDrive == 0 && st.Copy.aDestDrive[0] == 1
           && st.Copy.uiRequested == amount && st.Copy.uiRemaining == amount && st.Copy.uiSourceStart == 0
           && st.Copy.aDestStart[0] == 0;
}

// Box 0 with a SAFE volume over slots 0 and 1, started under the policy
// with drive 1's half broken: the copy onto it runs and is half done. The
// copy's amount; 0 when it did not come so far.
quint64 StartHalfDoneCopy(MonitorRig& rRig, int policy)
{
    if (!rRig.MakeMirroredBox(0, QStringLiteral("10G,10G,-,-,-"), 2)
        || !rRig.StoreSettings(policy, QString(), CopyRules()) || !rRig.Start()
        || !QTest::qWaitFor(
            [&]() { return rRig.ChipCopyStatus(0) == Sim::kCopyRunning && rRig.EventRows(EventPartitionRebuildStart).size() == 1; }, GiveUpMs(20000)))
        return 0;
    const quint64 amount = rRig.Boxes().State(0).Copy.uiRequested;
    if (!rRig.Tool({QStringLiteral("copy"), rRig.Box(0), QStringLiteral("remaining"), QString::number(amount / 2)}))
        return 0;
    return amount;
}

} // namespace

void TestMonitor::copyNotTakenIsNoStart_data()
{
    QTest::addColumn<bool>("staleDone");
    QTest::newRow("no earlier copy") << false;
    QTest::newRow("an earlier copy's done") << true;
}

void TestMonitor::copyNotTakenIsNoStart()
{
    // Under the manual policy the rebuild command starts the copy onto the
    // blank; the chip does not take the copy command. Box 1, made the same,
    // counts the transfers of a rebuild that goes through, so that box 0's
    // last transfer, the copy command, is the one that fails.
    QFETCH(bool, staleDone);
    MonitorRig rig;
    quint64 amount = 0;
    QVERIFY(MakeReplacedHalf(rig, 0, QStringLiteral("NEW2"), staleDone, amount));
    QVERIFY(MakeReplacedHalf(rig, 1, QStringLiteral("NEW2B"), staleDone, amount));
    QVERIFY(rig.StoreSettings(0, QString(), CopyRules()));
    QVERIFY(rig.Start(MonitorRig::StillOptions()));
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));

    int answer = -1;
    const int transfers = rig.TransfersOf(1, [&]() {
        std::unique_ptr<OxRebuildDriveCmd> pReply = AskRebuild(rig, 1, 1);
        answer = pReply ? int(pReply->GetResult()) : -1;
    });
    QCOMPARE(answer, int(OxCommand::ExecSuccess));
    QVERIFY(RunsWholeCopyOntoDrive1(rig, 1, amount));
    QVERIFY(transfers > 0);

    QVERIFY(rig.Tool({QStringLiteral("fault"), rig.Box(0), QStringLiteral("io-error"), QString::number(transfers)}));
    std::unique_ptr<OxRebuildDriveCmd> pReply = AskRebuild(rig, 0, 1);
    QVERIFY(pReply);
    QCOMPARE(int(pReply->GetResult()), int(OxCommand::ExecFailed));
    QVERIFY2(pReply->GetExecInfo().contains(kNotTaken), qPrintable(pReply->GetExecInfo()));
    // The answer carries the device's own reason, not a pointer elsewhere.
    QVERIFY2(pReply->GetExecInfo().contains(QLatin1String("(copy command: ")), qPrintable(pReply->GetExecInfo()));
    QCOMPARE(rig.Boxes().State(0).Faults.uiIoErrorCountdown, 0u);
    // No copy ran, and the half is not raised: broken again, or, when the
    // failed transfer took the device with it, still marked rebuilding
    // for the next reading to break. The answer says which.
    const QStringList rows = rig.Rows(QStringLiteral("The chip did not take the copy command"));
    QCOMPARE(rows.size(), 1);
    const bool bBrokenAgain = rows.first().contains(QStringLiteral("broken again"));
    QCOMPARE(rig.ChipPartitionStatus(0, 1), bBrokenAgain ? 3 : 1);
    QVERIFY2(pReply->GetExecInfo().contains(bBrokenAgain ? QStringLiteral("its half is broken, as before")
                                                         : QStringLiteral("the map marks the half rebuilding until "
                                                                          "the next reading of the box breaks it")),
             qPrintable(pReply->GetExecInfo() + QStringLiteral(" / map ") + rig.MapLine(0)));
    QCOMPARE(rig.ChipPartitionStatus(0, 0), 0);
    QCOMPARE(rig.ChipCopyStatus(0), staleDone ? Sim::kCopyDone : Sim::kCopyNone);

    // A rescan finds the box again (a failed transfer closes its device):
    // its reading does not take the earlier copy's "done" for the half.
    OxScanDevicesCmd rescan;
    std::unique_ptr<OxScanDevicesCmd> pScanned = rig.Client().Ask(rescan);
    QVERIFY(pScanned);
    QCOMPARE(int(pScanned->GetResult()), int(OxCommand::ExecSuccess));
    auto* pSystem = dynamic_cast<OxSystem*>(pScanned->GetObject());
    QVERIFY(pSystem && pSystem->FindBox(rig.BoxSerial(0)));
    QVERIFY(pSystem->FindBox(rig.BoxSerial(0))->GetDrive(1)->GetPartitionAt(0)->GetStatus() != 0);
    QVERIFY(rig.ChipPartitionStatus(0, 1) != 0);

    // The next rebuild reads the box again and copies the half from its
    // first sector.
    pReply = AskRebuild(rig, 0, 1);
    QVERIFY(pReply);
    QVERIFY2(pReply->GetResult() == OxCommand::ExecSuccess, qPrintable(pReply->GetExecInfo()));
    QVERIFY(RunsWholeCopyOntoDrive1(rig, 0, amount));
    QCOMPARE(rig.ChipPartitionStatus(0, 1), 1);
    QCOMPARE(rig.EventRows(EventPartitionRebuildComplete).size(), 0);
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::killedBeforeCopyCommand()
{
    // An earlier copy's "done" stays in the chip; the daemon, starting the
    // copy onto the blank that replaced the drive, has written the map and
    // is killed before the copy command. Started again, it copies the half
    // from its first sector and never raises it before the copy ends.
    MonitorRig rig;
    quint64 amount = 0;
    const QString holdFile = rig.Daemon().Dir() + QStringLiteral("/copy-hold");
    QVERIFY(HoldBeforeCopyCommand(rig, true, holdFile, amount));
    QCOMPARE(rig.ChipCopyStatus(0), Sim::kCopyDone);

    QCOMPARE(::kill(pid_t(rig.Daemon().Pid()), SIGKILL), 0);
    QCOMPARE(rig.Daemon().WaitForExit(GiveUpMs(10000)), -1);
    rig.Daemon().Environment().remove(QStringLiteral("QUENVAR_COPY_HOLD"));
    QVERIFY(rig.Start());
    QTRY_VERIFY_WITH_TIMEOUT(RunsWholeCopyOntoDrive1(rig, 0, amount), GiveUpMs(20000));
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ChipPartitionStatus(0, 1), 1);
    QCOMPARE(rig.EventRows(EventPartitionRebuildComplete).size(), 0);
    QVERIFY(rig.Tool({QStringLiteral("copy"), rig.Box(0), QStringLiteral("finish")}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(EventPartitionRebuildComplete).size(), 1, GiveUpMs(20000));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipPartitionStatus(0, 1), 0, GiveUpMs(5000));
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::drivesSwappedBeforeCopyCommand()
{
    // The daemon has read the box (the good drive in slot 0, a blank in
    // slot 1), written the start of the copy onto the blank and waits
    // before the copy command; the two drives are swapped meanwhile. The
    // command, which names slots, would copy the blank onto the good
    // drive: it is not sent, and the half is broken again.
    MonitorRig rig;
    quint64 amount = 0;
    const QString holdFile = rig.Daemon().Dir() + QStringLiteral("/copy-hold");
    QVERIFY(HoldBeforeCopyCommand(rig, false, holdFile, amount));
    QVERIFY(rig.Tool({QStringLiteral("swap"), rig.Box(0), QStringLiteral("0"), rig.Box(0), QStringLiteral("1")}));
    QFile hold(holdFile);
    QVERIFY(hold.open(QIODevice::WriteOnly));
    hold.close();

    const QString changed = QStringLiteral("The drives of the copy's slots changed since the box was read");
    QTRY_COMPARE_WITH_TIMEOUT(rig.Rows(changed).size(), 1, GiveUpMs(20000));
    // No copy runs from slot 1, where the blank now is, then or after.
    QVERIFY(rig.Boxes().State(0).Copy.uiStatus != Sim::kCopyRunning);
    QVERIFY(rig.PassReadings());
    const SimBoxState st = rig.Boxes().State(0);
    QVERIFY(st.Copy.uiStatus != Sim::kCopyRunning || st.Copy.iSourceDrive != 1);
    rig.Daemon().Environment().remove(QStringLiteral("QUENVAR_COPY_HOLD"));
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::stoppedCopyResumesOnlyOntoItsDrive_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("daemon running") << false;
    QTest::newRow("daemon killed during the copy") << true;
}

void TestMonitor::stoppedCopyResumesOnlyOntoItsDrive()
{
    // The copy onto drive 1 is half done when the chip stops it and the
    // drive is swapped for a blank in the same moment (with the daemon
    // running, or killed during the copy and started afterwards). The copy
    // goes onto the blank from its first sector, never on from the middle.
    QFETCH(bool, killed);
    MonitorRig rig;
    const quint64 amount = StartHalfDoneCopy(rig, 1);
    QVERIFY(amount > 0);
    if (killed) {
        QCOMPARE(::kill(pid_t(rig.Daemon().Pid()), SIGKILL), 0);
        QCOMPARE(rig.Daemon().WaitForExit(GiveUpMs(10000)), -1);
    }
    QVERIFY(rig.Boxes().Edit(0, [](SimBoxState& st) {
        st.Copy.uiStatus = Sim::kCopyStopped;
        st.aDrives[1].Serial = QStringLiteral("NEW2");
    }));
    if (killed)
        QVERIFY(rig.Start());

    QTRY_VERIFY_WITH_TIMEOUT(RunsWholeCopyOntoDrive1(rig, 0, amount), GiveUpMs(20000));
    QCOMPARE(rig.ExpectedSerial(0, 1), QStringLiteral("NEW2"));
    QCOMPARE(rig.ChipPartitionStatus(0, 1), 1);
    QCOMPARE(rig.EventRows(EventPartitionRebuildComplete).size(), 0);
    QVERIFY(rig.Tool({QStringLiteral("copy"), rig.Box(0), QStringLiteral("finish")}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.EventRows(EventPartitionRebuildComplete).size(), 1, GiveUpMs(20000));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipPartitionStatus(0, 1), 0, GiveUpMs(5000));
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::swapMidCopyCancels_data()
{
    QTest::addColumn<int>("slot");
    QTest::newRow("destination swapped") << 1;
    QTest::newRow("source swapped") << 0;
}

void TestMonitor::swapMidCopyCancels()
{
    // The copy onto drive 1 is half done when the drive in the slot is
    // swapped for a blank. The copy is cancelled and the destination half
    // broken; drive 0's half is never marked, and no copy runs from the
    // blank.
    QFETCH(int, slot);
    MonitorRig rig;
    const quint64 amount = StartHalfDoneCopy(rig, 2);
    QVERIFY(amount > 0);
    QVERIFY(rig.Boxes().Edit(0, [slot](SimBoxState& st) { st.aDrives[slot].Serial = QStringLiteral("BLANK"); }));

    QTRY_COMPARE_WITH_TIMEOUT(rig.Rows(kCancelled).size(), 1, GiveUpMs(20000));
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.ChipPartitionStatus(0, 0), 0);
    QCOMPARE(rig.EventRows(EventPartitionRebuildComplete).size(), 0);
    const SimBoxState st = rig.Boxes().State(0);
    if (slot == 0) {
        // Nothing is copied from a drive that holds nothing of the volume.
        QCOMPARE(st.Copy.uiStatus, Sim::kCopyCancelled);
        QCOMPARE(rig.ChipPartitionStatus(0, 1), 3);
    } else {
        // Copied again onto the blank, from its first sector, or waiting
        // broken for it.
        QVERIFY(RunsWholeCopyOntoDrive1(rig, 0, amount)
                || (st.Copy.uiStatus == Sim::kCopyCancelled && rig.ChipPartitionStatus(0, 1) == 3));
    }
    QCOMPARE(rig.Daemon().Stop(), 0);
}
