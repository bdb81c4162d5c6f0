// The chip's drive table is the only record of which drive holds which
// half's data, and the daemon's copy record the only one of which start of
// a copy the chip's report is about. Each case on a real daemon: the chip's
// map after it (as the box tool shows it), the answer, the drive the slot
// expects, and that no copy ran from a drive that holds nothing good or
// onto a drive that holds a volume's newest data.

#include <QtTest>

#include <csignal>

#include <signal.h>
#include <sys/types.h>

#include "GiveUp.h"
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

QList<MonitorRig::Rule> Rules()
{
    return MonitorRig::EveryTime({EventDriveUnplugged, EventDriveReInserted, EventNewDriveInserted,
                               EventDriveInserted, EventNewDriveMounted, EventPartitionRebuildStart,
                               EventPartitionRebuildComplete, EventRebuildStopped});
}

std::unique_ptr<OxRebuildDriveCmd> AskRebuild(MonitorRig& rRig, int box, int drive)
{
    OxRebuildDriveCmd rebuild;
    rebuild.SetRebuildConfirm(true);
    rebuild.SetBoxSerialNumber(rRig.BoxSerial(box));
    rebuild.SetDriveID(drive);
    return rRig.Client().Ask(rebuild);
}

std::unique_ptr<OxMountDriveCmd> AskMount(MonitorRig& rRig, int box, int drive)
{
    OxMountDriveCmd mount;
    mount.SetMountDrive(true);
    mount.SetBoxSerialNumber(rRig.BoxSerial(box));
    mount.SetDriveID(drive);
    return rRig.Client().Ask(mount);
}

// "4: text" of an answer, for the failure messages.
QString AnswerText(const OxCommand* pAnswer)
{
    return pAnswer ? QStringLiteral("%1: %2").arg(int(pAnswer->GetResult())).arg(pAnswer->GetExecInfo())
                   : QStringLiteral("no answer");
}

// The chip of the box runs a copy from the source drive's half onto the
// destination drive, from its first sector; the amount, when given, is
// the copy's.
bool RunsWholeCopy(MonitorRig& rRig, int box, int source, int destination, quint64 amount = 0)
{
    const SimBoxState st = rRig.Boxes().State(box);
    return st.Copy.uiStatus == Sim::kCopyRunning && st.Copy.iSourceDrive == source
           && st.Copy.aDestDrive[0] == destination && st.Copy.uiRemaining == st.Copy.uiRequested
           && (amount == 0 || st.Copy.uiRequested == amount);
}

// The chip's copy job never read from the drive.
bool NoCopyFrom(MonitorRig& rRig, int drive, int box = 0)
{
    const SimBoxState st = rRig.Boxes().State(box);
    return st.Copy.uiStatus == Sim::kCopyNone || st.Copy.iSourceDrive != drive;
}

bool Replace(MonitorRig& rRig, int box, int slot, const QString& rSerial, const QString& rModel = QString())
{
    QStringList arguments{QStringLiteral("replace"), rRig.Box(box), QString::number(slot), QStringLiteral("10G"),
                          QStringLiteral("--serial"), rSerial};
    if (!rModel.isEmpty())
        arguments << QStringLiteral("--model") << rModel;
    return rRig.Tool(arguments);
}

} // namespace

void TestMonitor::staleDoneOfTheSamePair_data()
{
    // Where the start of the second copy is cut short: the daemon killed
    // between its map write and its copy command, or one transfer of the
    // start failing, counted back from its last (the copy command).
    QTest::addColumn<int>("fromEnd");
    QTest::newRow("killed between the map write and the copy command") << -1;
    for (int k = 0; k < 12; ++k)
        QTest::addRow("transfer %d before the start's last fails", k) << k;
}

void TestMonitor::staleDoneOfTheSamePair()
{
    // A copy from drive 0 onto drive 1 is done and taken. Drive 1 is away
    // for a while and comes back (its half broken meanwhile, "1@0/s3"), and
    // the copy onto it starts again between the same two drives. The chip
    // still reports the first copy's "done", with the same copy id; the
    // second start is cut short. That "done" must never raise the half: it
    // stays broken, or is copied again from its first sector. Box 1, made
    // the same, counts the transfers of a start that goes through.
    QFETCH(int, fromEnd);
    MonitorRig rig;
    for (int box : {0, 1})
        QVERIFY(rig.MakeMirroredBox(box, QStringLiteral("10G,10G,-,-,-"), 2));
    QVERIFY(rig.StoreSettings(0, QString(), Rules()));
    const QString holdFile = rig.Daemon().Dir() + QStringLiteral("/copy-hold");
    QFile hold(holdFile);
    QVERIFY(hold.open(QIODevice::WriteOnly));
    hold.close();
    rig.Daemon().Environment().insert(QStringLiteral("QUENVAR_COPY_HOLD"), holdFile);
    QVERIFY(rig.Start(MonitorRig::StillOptions()));
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));

    // The first copy, done and taken by a reading (a rebuild's).
    quint64 amount = 0;
    for (int box : {0, 1}) {
        std::unique_ptr<OxRebuildDriveCmd> pReply = AskRebuild(rig, box, 1);
        QVERIFY2(pReply && pReply->GetResult() == OxCommand::ExecSuccess, qPrintable(AnswerText(pReply.get())));
        QVERIFY2(RunsWholeCopy(rig, box, 0, 1), qPrintable(rig.Described(box)));
        amount = rig.Boxes().State(box).Copy.uiRequested;
        QVERIFY(rig.Tool({QStringLiteral("copy"), rig.Box(box), QStringLiteral("finish")}));
        pReply = AskRebuild(rig, box, 1);
        QVERIFY(pReply);
        QCOMPARE(rig.MapLine(box), QStringLiteral("0@0/s0 1@0/s0"));
        QCOMPARE(rig.ChipCopyStatus(box), Sim::kCopyDone);
        // Drive 1 away and back: the chip's map marks its half broken.
        QVERIFY(rig.SetChipStatus(box, 1, 2));
        QCOMPARE(rig.MapLine(box), QStringLiteral("0@0/s0 1@0/s3"));
    }

    QString answer;
    if (fromEnd < 0) {
        QVERIFY(QFile::remove(holdFile));
        // The two starts before passed the hold: what they printed is in.
        const QString waiting = QStringLiteral("A copy command waits for");
        QTRY_COMPARE_WITH_TIMEOUT(int(rig.Daemon().Output().count(waiting)), 2, GiveUpMs(20000));
        const int held = 2;
        OxRebuildDriveCmd rebuild;
        rebuild.SetBoxSerialNumber(rig.BoxSerial(0));
        rebuild.SetDriveID(1);
        QVERIFY(rig.Client().Send(rebuild));
        QTRY_VERIFY_WITH_TIMEOUT(rig.Daemon().Output().count(waiting) > held, GiveUpMs(20000));
        QCOMPARE(rig.MapLine(0), QStringLiteral("0@0/s0 1@0/s1"));
        QCOMPARE(::kill(pid_t(rig.Daemon().Pid()), SIGKILL), 0);
        QCOMPARE(rig.Daemon().WaitForExit(GiveUpMs(10000)), -1);
        rig.Daemon().Environment().remove(QStringLiteral("QUENVAR_COPY_HOLD"));
        QVERIFY(rig.Start(MonitorRig::StillOptions()));
        QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    } else {
        const int transfers = rig.TransfersOf(1, [&]() { AskRebuild(rig, 1, 1); });
        QVERIFY2(RunsWholeCopy(rig, 1, 0, 1, amount), qPrintable(rig.Described(1)));
        QVERIFY(transfers > fromEnd);
        QVERIFY(rig.Tool({QStringLiteral("fault"), rig.Box(0), QStringLiteral("io-error"),
                          QString::number(transfers - fromEnd)}));
        const std::unique_ptr<OxRebuildDriveCmd> pCut = AskRebuild(rig, 0, 1);
        answer = AnswerText(pCut.get());
        QCOMPARE(rig.Boxes().State(0).Faults.uiIoErrorCountdown, 0u);
        // The box is found again (a failed transfer closes its device).
        OxScanDevicesCmd rescan;
        const std::unique_ptr<OxScanDevicesCmd> pScanned = rig.Client().Ask(rescan);
        QVERIFY(pScanned);
    }
    // A rebuild reads the box again: the earlier copy's "done" is no end of
    // this start; the half is copied from its first sector.
    const QString cut = rig.MapLine(0);
    const std::unique_ptr<OxRebuildDriveCmd> pReply = AskRebuild(rig, 0, 1);
    const QString seen = QStringLiteral("after the cut start: map %1, answer %2; after a rebuild: %3, answer %4")
                             .arg(cut, answer, rig.Described(0), AnswerText(pReply.get()));
    QVERIFY2(pReply && pReply->GetResult() == OxCommand::ExecSuccess, qPrintable(seen));
    QVERIFY2(RunsWholeCopy(rig, 0, 0, 1, amount), qPrintable(seen));
    QVERIFY2(rig.MapLine(0) == QStringLiteral("0@0/s0 1@0/s1"), qPrintable(seen));
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::configurationWriteKeepsDriveTable_data()
{
    QTest::addColumn<bool>("otherBoxesDrive");
    QTest::newRow("another box's drive in slot 3") << true;
    QTest::newRow("a blank never mounted in slot 3") << false;
}

void TestMonitor::configurationWriteKeepsDriveTable()
{
    // Box 0: volume 0 over slots 0 and 1 with its hot spare in slot 4,
    // volume 1 over slots 2 and 3. Slot 3's drive was replaced by a drive
    // box 1 expects, or by a blank nobody mounted. Drive 1 is away and its
    // half broken: under the only-if-needed policy the copy onto the hot
    // spare writes the whole configuration. Slot 3 goes on expecting its
    // own drive, so volume 1's half there is nothing to copy from: a
    // rebuild of drive 2 (its half broken, as a chip marks a half it could
    // not write) copies nothing from slot 3.
    QFETCH(bool, otherBoxesDrive);
    MonitorRig rig;
    QVERIFY(rig.MakeTwoMirrors(0, QStringLiteral("10G,10G,10G,10G,10G"), 8, 8, 4));
    QVERIFY(rig.MakeMirroredBox(1));
    QVERIFY(rig.SetChipStatus(0, 1, 2));
    const QString own3 = rig.DriveSerial(0, 3);
    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
    if (otherBoxesDrive) {
        QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("3")}));
        QVERIFY(rig.MoveDrive(1, 1, 0, 3));
    } else {
        QVERIFY(Replace(rig, 0, 3, QStringLiteral("BLANK3")));
    }
    QVERIFY(rig.StoreSettings(2, QString(), Rules()));
    QVERIFY(rig.Start());
    QTRY_VERIFY_WITH_TIMEOUT(RunsWholeCopy(rig, 0, 0, 4), GiveUpMs(20000));
    QVERIFY2(rig.ExpectedSerial(0, 3) == own3, qPrintable(rig.Described(0)));
    QVERIFY(rig.Tool({QStringLiteral("copy"), rig.Box(0), QStringLiteral("finish")}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ChipPartitionStatus(0, 4), 0, GiveUpMs(20000));
    QCOMPARE(rig.Daemon().Stop(), 0);

    // Drive 2's half broken while the daemon is stopped; the manual policy.
    QVERIFY(rig.SetChipStatus(0, 2, 2));
    QVERIFY(rig.StoreSettings(0, QString(), Rules()));
    QVERIFY(rig.Start(MonitorRig::StillOptions()));
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    const std::unique_ptr<OxRebuildDriveCmd> pReply = AskRebuild(rig, 0, 2);
    const QString seen = rig.Described(0) + QStringLiteral(", answer ") + AnswerText(pReply.get());
    QVERIFY2(pReply && pReply->GetResult() == OxCommand::ExecFailed, qPrintable(seen));
    QVERIFY2(pReply->GetExecInfo().contains(QStringLiteral("volume 1 has no good copy to rebuild it from")),
             qPrintable(seen));
    QVERIFY2(NoCopyFrom(rig, 3) && rig.ChipCopyStatus(0) != Sim::kCopyRunning, qPrintable(seen));
    QVERIFY2(rig.ExpectedSerial(0, 3) == own3, qPrintable(seen));
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::lastGoodCopyKeepsItsDrive_data()
{
    // "immediate": the monitor's own mount; "manual": the administrator's,
    // at once after the swap or once a reading has shown it.
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("afterReading");
    QTest::newRow("immediate") << 1 << true;
    QTest::newRow("manual, mount at once") << 0 << false;
    QTest::newRow("manual, mount after a reading") << 0 << true;
}

void TestMonitor::lastGoodCopyKeepsItsDrive()
{
    // Drive 1 goes out; then drive 0, the volume's last good copy, is
    // swapped for a blank. The blank is not mounted (answer 4 saying what
    // the volume waits for), slot 0 goes on expecting drive 0, and once
    // drive 0 is back the volume is served again; with drive 1 back, the
    // copy goes from drive 0 onto drive 1, never the other way.
    QFETCH(int, policy);
    QFETCH(bool, afterReading);
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0));
    const QString serials[2] = {rig.DriveSerial(0, 0), rig.DriveSerial(0, 1)};
    const QString models[2] = {rig.DriveModel(0, 0), rig.DriveModel(0, 1)};
    QVERIFY(rig.StoreSettings(policy, QString(), Rules()));
    QVERIFY(rig.Start());
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
    QVERIFY(rig.WaitForDriveIn(0, 1, QString()));
    QVERIFY(rig.PassReadings());
    QCOMPARE(rig.MapLine(0), policy == 1 ? QStringLiteral("0@0/s0 1@0/s3") : QStringLiteral("0@0/s0 1@0/s0"));

    QVERIFY(Replace(rig, 0, 0, QStringLiteral("BLANK0")));
    const QString waits = QStringLiteral("Drive 0 was not mounted: volume 0 waits for drive '%1', which holds its last "
                                         "good copy, in slot 0 of box %2; if that drive is lost, the volume must be "
                                         "deleted, since its other half is out of step.")
                              .arg(serials[0], rig.BoxSerial(0));
    if (policy == 0) {
        if (afterReading)
            QVERIFY(rig.WaitForDriveIn(0, 0, QStringLiteral("BLANK0")));
        const std::unique_ptr<OxMountDriveCmd> pReply = AskMount(rig, 0, 0);
        QVERIFY(pReply);
        QVERIFY2(pReply->GetResult() == OxCommand::ExecInvalidInput && pReply->GetExecInfo() == waits,
                 qPrintable(AnswerText(pReply.get()) + QStringLiteral("; ") + rig.Described(0)));
    }
    QVERIFY(rig.WaitForDriveIn(0, 0, QStringLiteral("BLANK0")));
    QVERIFY(rig.PassReadings());
    QVERIFY2(rig.MapLine(0).startsWith(QStringLiteral("0@0/s0 ")) && rig.ExpectedSerial(0, 0) == serials[0],
             qPrintable(rig.Described(0)));
    QCOMPARE(rig.Boxes().State(0).aDrives[0].uiMountCount, 0u);
    if (policy == 1) {
        // The refused mount is in the event log, and mailed as the new
        // drive it is.
        QCOMPARE(rig.Rows(waits).size(), 1);
        QVERIFY(!rig.EventRows(EventNewDriveInserted).isEmpty());
        QCOMPARE(rig.EventRows(EventNewDriveMounted).size(), 0);
    }

    // Drive 0 back: the volume is served from it again.
    QVERIFY(Replace(rig, 0, 0, serials[0], models[0]));
    QVERIFY(rig.WaitForDriveIn(0, 0, serials[0]));
    QVERIFY(rig.PassReadings());
    QVERIFY2(rig.MapLine(0).startsWith(QStringLiteral("0@0/s0 ")), qPrintable(rig.Described(0)));
    // Drive 1 back: under the immediate policy its half is copied from
    // drive 0; under the manual policy its rebuild copies nothing from it.
    QVERIFY(rig.PlugBack(0, 1, serials[1], models[1]));
    QVERIFY(rig.WaitForDriveIn(0, 1, serials[1]));
    if (policy == 1) {
        QTRY_VERIFY_WITH_TIMEOUT(RunsWholeCopy(rig, 0, 0, 1), GiveUpMs(20000));
    } else {
        const std::unique_ptr<OxRebuildDriveCmd> pReply = AskRebuild(rig, 0, 1);
        QVERIFY(pReply);
        QVERIFY(rig.PassReadings());
        QVERIFY2(NoCopyFrom(rig, 1), qPrintable(AnswerText(pReply.get()) + QStringLiteral("; ") + rig.Described(0)));
    }
    QVERIFY2(rig.MapLine(0).startsWith(QStringLiteral("0@0/s0 ")), qPrintable(rig.Described(0)));
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::copyOntoReplacedSpare_data()
{
    QTest::addColumn<int>("policy");
    QTest::newRow("immediate") << 1;
    QTest::newRow("only if needed") << 2;
}

void TestMonitor::copyOntoReplacedSpare()
{
    // Drive 1 went: its half is copied onto the hot spare in slot 2. The
    // chip stops the copy half-way and, at the same moment, the spare is
    // swapped for another drive (NEW2). The copy goes onto NEW2 from its
    // first sector only once slot 2 expects NEW2; finished, its half is a
    // good partner, so a pull of drive 0 breaks drive 0's half (immediate
    // policy).
    QFETCH(int, policy);
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0, QStringLiteral("10G,10G,10G,-,-")));
    QVERIFY(rig.StoreSettings(policy, QString(), Rules()));
    QVERIFY(rig.Start());
    QVERIFY(rig.PassReadings());
    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
    if (policy == 2) {
        // This policy breaks no half of a pull: the chip does, as when it
        // could not write it.
        QVERIFY(rig.WaitForDriveIn(0, 1, QString()));
        QVERIFY(rig.SetChipStatus(0, 1, 2));
    }
    QTRY_VERIFY_WITH_TIMEOUT(RunsWholeCopy(rig, 0, 0, 2), GiveUpMs(20000));
    const quint64 amount = rig.Boxes().State(0).Copy.uiRequested;
    QVERIFY(rig.Tool({QStringLiteral("copy"), rig.Box(0), QStringLiteral("remaining"), QString::number(amount / 2)}));
    QVERIFY(rig.Boxes().Edit(0, [](SimBoxState& st) {
        st.Copy.uiStatus = Sim::kCopyStopped;
        st.aDrives[2].Serial = QStringLiteral("NEW2");
    }));

    QTRY_VERIFY_WITH_TIMEOUT(RunsWholeCopy(rig, 0, 0, 2, amount), GiveUpMs(20000));
    QVERIFY2(rig.ExpectedSerial(0, 2) == QStringLiteral("NEW2"), qPrintable(rig.Described(0)));
    QVERIFY(rig.Tool({QStringLiteral("copy"), rig.Box(0), QStringLiteral("finish")}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.MapLine(0), QStringLiteral("0@0/s0 2@0/s0"), GiveUpMs(20000));
    if (policy == 1) {
        QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("0")}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.MapLine(0), QStringLiteral("0@0/s3 2@0/s0"), GiveUpMs(20000));
    }
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::driveWithoutSerial_data()
{
    QTest::addColumn<bool>("destination");
    QTest::addColumn<bool>("partnerWithIt");
    QTest::newRow("in place of a half, then its partner pulled") << false << false;
    QTest::newRow("in place of a half as its partner is pulled") << false << true;
    QTest::newRow("as a copy's destination") << true << false;
}

void TestMonitor::driveWithoutSerial()
{
    // A drive that gives no serial number cannot be told from any other:
    // its half is never good and never a copy's source or destination.
    // Once the daemon has waited for the serial number, the half is broken
    // (its partner being good) and the event log says the drive should be
    // replaced. In place of drive 1, it is no source when drive 0 is pulled,
    // and drive 0 stays in the volume; as a copy's destination, the copy's
    // "done" does not raise its half, which is broken instead of left
    // rebuilding.
    QFETCH(bool, destination);
    QFETCH(bool, partnerWithIt);
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0, destination ? QStringLiteral("10G,10G,-,-,-") : QStringLiteral("10G,10G,10G,-,-"),
                                destination ? 2 : 0));
    const QString serial1 = rig.DriveSerial(0, 1);
    QVERIFY(rig.StoreSettings(1, QString(), Rules()));
    QVERIFY(rig.Start());
    if (destination)
        QTRY_VERIFY_WITH_TIMEOUT(RunsWholeCopy(rig, 0, 0, 1), GiveUpMs(20000));
    else
        QVERIFY(rig.PassReadings());
    QVERIFY(rig.Boxes().Edit(0, [destination, partnerWithIt](SimBoxState& st) {
        st.aDrives[1].Serial.clear();
        st.aDrives[1].Model = QStringLiteral("NO SERIAL");
        if (partnerWithIt)
            st.aDrives[0] = SimDrive();
        if (destination) {
            st.Copy.uiStatus = Sim::kCopyDone;
            st.Copy.uiRemaining = 0;
        }
    }));
    const QString told = QStringLiteral("The drive in slot 1 of box %1 gives no serial number and should be "
                                        "replaced")
                             .arg(rig.BoxSerial(0));
    // The readings the daemon waits for a serial number, and more.
    for (int i = 0; i < 4; ++i)
        QVERIFY(rig.PassReadings());
    if (partnerWithIt) {
        // Both went within one reading: neither half is broken, nothing is
        // copied from the drive without a serial number, and both wait.
        QVERIFY(rig.WaitForDriveIn(0, 0, QString()));
        QVERIFY(rig.PassReadings());
        QVERIFY2(NoCopyFrom(rig, 1) && rig.MapLine(0) == QStringLiteral("0@0/s0 1@0/s0")
                     && rig.ChipCopyStatus(0) == Sim::kCopyNone,
                 qPrintable(rig.Described(0)));
    } else if (!destination) {
        // Its half was broken and copied onto the hot spare from drive 0;
        // drive 0 pulled, the copy fails, and drive 0 stays in the volume,
        // its half the last good copy.
        QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("0")}));
        QVERIFY(rig.WaitForDriveIn(0, 0, QString()));
        QVERIFY(rig.PassReadings());
        QVERIFY(rig.PassReadings());
        QVERIFY2(NoCopyFrom(rig, 1) && rig.MapLine(0).startsWith(QStringLiteral("0@0/s0 "))
                     && !rig.MapLine(0).contains(QStringLiteral("1@0/s0")),
                 qPrintable(rig.Described(0)));
    } else {
        // No copy runs onto it, and its half is broken, not rebuilding.
        QVERIFY2(rig.MapLine(0) == QStringLiteral("0@0/s0 1@0/s3")
                     && (rig.ChipCopyStatus(0) != Sim::kCopyRunning || rig.Boxes().State(0).Copy.aDestDrive[0] != 1),
                 qPrintable(rig.Described(0)));
    }
    // Never recorded: the slot records the drive it did.
    QVERIFY2(rig.ExpectedSerial(0, 1) == serial1, qPrintable(rig.Described(0)));
    QVERIFY2(rig.Rows(told).size() == 1, qPrintable(rig.Daemon().EventMessages().join(QLatin1Char('\n'))));
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::stoppedCopyDestinationAwayAndBack()
{
    // The chip stops a half-done copy onto drive 1 and drive 1 is pulled at
    // once; the volume goes on; the same drive is put back. It missed the
    // writes made while it was out, in the half already copied: the copy
    // starts again from its first sector.
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0, QStringLiteral("10G,10G,-,-,-"), 2));
    const QString serial = rig.DriveSerial(0, 1);
    const QString model = rig.DriveModel(0, 1);
    QVERIFY(rig.StoreSettings(1, QString(), Rules()));
    QVERIFY(rig.Start());
    QTRY_VERIFY_WITH_TIMEOUT(RunsWholeCopy(rig, 0, 0, 1), GiveUpMs(20000));
    const quint64 amount = rig.Boxes().State(0).Copy.uiRequested;
    QVERIFY(rig.Tool({QStringLiteral("copy"), rig.Box(0), QStringLiteral("remaining"), QString::number(amount / 2)}));
    QVERIFY(rig.Boxes().Edit(0, [](SimBoxState& st) {
        st.Copy.uiStatus = Sim::kCopyStopped;
        st.aDrives[1] = SimDrive();
    }));
    QVERIFY(rig.WaitForDriveIn(0, 1, QString()));
    QVERIFY(rig.PassReadings());
    QVERIFY(rig.PlugBack(0, 1, serial, model));
    QTRY_VERIFY_WITH_TIMEOUT(rig.ChipCopyStatus(0) == Sim::kCopyRunning, GiveUpMs(20000));
    QVERIFY2(RunsWholeCopy(rig, 0, 0, 1, amount), qPrintable(rig.Described(0)));
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::swapUnderImmediatePolicyThenInstall()
{
    // Immediate policy, hot spare in slot 2. Drive 1 is pulled (its copy
    // onto the spare starts), then drive 0, the copy's source (the copy
    // fails); they come back in each other's slots, and the current
    // reading is installed. Slot 0 goes on expecting drive 0, the only one
    // that holds the volume's data, and its half stays good in the map;
    // with the drives back in their slots, the copy comes from drive 0.
    MonitorRig rig;
    QVERIFY(rig.MakeMirroredBox(0, QStringLiteral("10G,10G,10G,-,-")));
    const QString serials[2] = {rig.DriveSerial(0, 0), rig.DriveSerial(0, 1)};
    const QString models[2] = {rig.DriveModel(0, 0), rig.DriveModel(0, 1)};
    QVERIFY(rig.StoreSettings(1, QString(), Rules()));
    QVERIFY(rig.Start());
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    QVERIFY(rig.PassReadings());
    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
    QTRY_VERIFY_WITH_TIMEOUT(RunsWholeCopy(rig, 0, 0, 2), GiveUpMs(20000));
    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("0")}));
    QVERIFY(rig.WaitForDriveIn(0, 0, QString()));
    QVERIFY(rig.PassReadings());
    QVERIFY(rig.PlugBack(0, 0, serials[1], models[1]));
    QVERIFY(rig.PlugBack(0, 1, serials[0], models[0]));
    QVERIFY(rig.WaitForDriveIn(0, 1, serials[0]));
    QVERIFY(rig.PassReadings());
    const QString before = rig.Described(0);

    std::unique_ptr<OxBox> pLayout = rig.ReadBox();
    QVERIFY(pLayout);
    OxConfigCmd install;
    install.SetObject(pLayout.release(), true);
    const std::unique_ptr<OxConfigCmd> pReply = rig.AskConfig(install);
    QVERIFY(rig.PassReadings());
    const QString seen = QStringLiteral("before the install: %1; after it: %2, answer %3")
                             .arg(before, rig.Described(0), AnswerText(pReply.get()));
    QVERIFY2(pReply && pReply->GetResult() == OxCommand::ExecSuccess, qPrintable(seen));
    QVERIFY2(rig.ExpectedSerial(0, 0) == serials[0] && rig.MapLine(0).startsWith(QStringLiteral("0@0/s0 ")),
             qPrintable(seen));
    QVERIFY2(NoCopyFrom(rig, 0) || rig.ChipCopyStatus(0) != Sim::kCopyRunning, qPrintable(seen));

    // Each drive back in its own slot: the copy comes from drive 0.
    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("0")}));
    QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
    QVERIFY(rig.PlugBack(0, 0, serials[0], models[0]));
    QVERIFY(rig.PlugBack(0, 1, serials[1], models[1]));
    QTRY_VERIFY_WITH_TIMEOUT(rig.ChipCopyStatus(0) == Sim::kCopyRunning, GiveUpMs(20000));
    QVERIFY2(rig.Boxes().State(0).Copy.iSourceDrive == 0 && rig.MapLine(0).startsWith(QStringLiteral("0@0/s0 ")),
             qPrintable(rig.Described(0)));
    QCOMPARE(rig.Daemon().Stop(), 0);
}

void TestMonitor::movedIntoFreeSlot_data()
{
    QTest::addColumn<int>("policy");
    QTest::newRow("immediate") << 1;
    QTest::newRow("manual") << 0;
}

void TestMonitor::movedIntoFreeSlot()
{
    // Two mirrors, over slots 0 and 1 and over slots 2 and 3 (which fills
    // its drives); slot 4 never held a drive. Drive 3 is moved into slot 4:
    // it holds volume 1's half, wherever it lies. The event log says where
    // it belongs; under the immediate policy the copy for volume 0, when
    // drive 1 goes, does not run onto it; under the manual policy a mount
    // and a rebuild of it are refused, saying where it belongs. Put back,
    // it serves volume 1 as before.
    QFETCH(int, policy);
    MonitorRig rig;
    QVERIFY(rig.MakeTwoMirrors(0, QStringLiteral("10G,10G,10G,10G,-"), 8, 20, -1));
    const QString serial3 = rig.DriveSerial(0, 3);
    QVERIFY(rig.StoreSettings(policy, QString(), Rules()));
    QVERIFY(rig.Start());
    QVERIFY(rig.Client().Authorise(QStringLiteral("admin")));
    QVERIFY(rig.PassReadings());
    const QString map = rig.MapLine(0);
    QCOMPARE(map, QStringLiteral("0@0/s0 1@0/s0 | 2@0/s0 3@0/s0"));
    QVERIFY(rig.MoveDrive(0, 3, 0, 4));
    QVERIFY(rig.WaitForDriveIn(0, 4, serial3));
    QVERIFY(rig.PassReadings());
    const QString belongs = QStringLiteral("drive '%1' in slot 4 of box %2 belongs in slot 3; it is left as it is "
                                           "until it is put back there.")
                                .arg(serial3, rig.BoxSerial(0));
    QString row = belongs;
    row[0] = row.at(0).toUpper();
    QVERIFY2(rig.Rows(row).size() == 1, qPrintable(rig.Described(0)));
    // Inserted, and not back in its own slot.
    QCOMPARE(rig.EventRows(EventDriveInserted).size(), 1);
    QCOMPARE(rig.EventRows(EventDriveReInserted).size(), 0);

    if (policy == 1) {
        // Its half was broken as it went; no copy runs onto it where it is.
        QVERIFY(rig.Tool({QStringLiteral("unplug"), rig.Box(0), QStringLiteral("1")}));
        QVERIFY(rig.WaitForDriveIn(0, 1, QString()));
        QVERIFY(rig.PassReadings());
        QVERIFY(rig.PassReadings());
        QVERIFY2(rig.MapLine(0) == QStringLiteral("0@0/s0 1@0/s3 | 2@0/s0 3@0/s3")
                     && rig.ChipCopyStatus(0) == Sim::kCopyNone,
                 qPrintable(rig.Described(0)));
    } else {
        const std::unique_ptr<OxMountDriveCmd> pMount = AskMount(rig, 0, 4);
        QVERIFY(pMount);
        QVERIFY2(pMount->GetResult() == OxCommand::ExecInvalidInput
                     && pMount->GetExecInfo() == QStringLiteral("Drive 4 was not mounted: ") + belongs,
                 qPrintable(AnswerText(pMount.get())));
        const std::unique_ptr<OxRebuildDriveCmd> pRebuild = AskRebuild(rig, 0, 4);
        QVERIFY(pRebuild);
        QVERIFY2(pRebuild->GetResult() == OxCommand::ExecInvalidInput
                     && pRebuild->GetExecInfo() == QStringLiteral("Drive 4 was not rebuilt: ") + belongs,
                 qPrintable(AnswerText(pRebuild.get())));
        QVERIFY(rig.PassReadings());
        QVERIFY2(rig.MapLine(0) == map && rig.ChipCopyStatus(0) == Sim::kCopyNone, qPrintable(rig.Described(0)));
    }
    QCOMPARE(rig.Boxes().State(0).aDrives[4].uiMountCount, 0u);
    QVERIFY2(rig.ExpectedSerial(0, 3) == serial3 && rig.ExpectedSerial(0, 4).isEmpty(), qPrintable(rig.Described(0)));

    // Back in slot 3, volume 1 is as it was; under the immediate policy its
    // half is copied again there, from drive 2.
    QVERIFY(rig.MoveDrive(0, 4, 0, 3));
    QVERIFY(rig.WaitForDriveIn(0, 3, serial3));
    if (policy == 1) {
        QTRY_VERIFY_WITH_TIMEOUT(RunsWholeCopy(rig, 0, 2, 3), GiveUpMs(20000));
    } else {
        QVERIFY(rig.PassReadings());
        QVERIFY2(rig.MapLine(0) == map && rig.ChipCopyStatus(0) == Sim::kCopyNone, qPrintable(rig.Described(0)));
    }
    QCOMPARE(rig.Daemon().Stop(), 0);
}
