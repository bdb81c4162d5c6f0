/*
 * Runs one generated sequence against a live daemon on simulated boxes and reports whether the
 * invariants held. Run resets all state; SetUp makes the boxes, volumes and hold files; then the
 * daemon starts, the policy is sent and the run settles. After that each step goes through Execute
 * into DoAction or Command, followed by Settle and CheckSettled unless the next step carries an
 * offset. Look rereads every box into World, passes each box's new events to Checker, and notes
 * host kills and degraded halves. CheckFound turns checker violations into the outcome; a false
 * return anywhere ends the run with Outcome as it stands.
 */
#include "SequenceRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

#include "DaemonClient.h"
#include "DaemonFixture.h"
#include "GiveUp.h"
#include "HardwareInterface.h"
#include "OxBox.h"
#include "OxConfigCmd.h"
#include "OxLogicalVolume.h"
#include "OxMountDriveCmd.h"
#include "OxNotifyPolicyCmd.h"
#include "OxPhysDrive.h"
#include "OxPolicy.h"
#include "OxRebuildDriveCmd.h"
#include "OxScanDevicesCmd.h"
#include "OxSystem.h"
#include "ReadingCounter.h"
#include "SimBoxFile.h"
#include "SimConstants.h"

namespace {

// The size given to each half of a mirror, both in SetUp and in an "add" install edit.
constexpr quint64 kHalfSize = 1ull << 21;   // 1G
// HoldMessages counts these texts in the daemon's output to tell that a start has reached its
// hold.
const char kCopyWaits[] = "A copy command waits for";
const char kRebuildWaits[] = "A rebuild start waits for";

void Touch(const QString& rPath)
{
    // Opening for writing creates the file, or empties it if it exists, and the result is not
    // checked. Execute removes a hold file to arm its hold and touches it to let the start go on.
    QFile file(rPath);
    file.open(QIODevice::WriteOnly);
}

int ResultOf(const OxCommand* pReply)
{
    // -1 stands for no answer at all.
    return pReply ? int(pReply->GetResult()) : -1;
}

// A mount or a rebuild of the drive in the slot of the box; whether an
// answer came, its result and text.
template <typename T>
bool AskAboutDrive(DaemonClient& rClient, T& rCommand, const QString& rBoxSerial, int iSlot, int& rResult,
                   QString& rText)
{
    // Returns false when no reply came; rResult is then -1 and rText is empty.
    rCommand.SetBoxSerialNumber(rBoxSerial);
    rCommand.SetDriveID(iSlot);
    const std::unique_ptr<T> pReply = rClient.Ask(rCommand);
    rResult = ResultOf(pReply.get());
    rText = pReply ? pReply->GetExecInfo() : QString();
    return pReply != nullptr;
}

} // namespace

SequenceRunner::SequenceRunner(const Options& rOptions)
    : Opts(rOptions)
{
}

SequenceRunner::~SequenceRunner() = default;

void SequenceRunner::Note(const QString& rText)
{
    // The log always grows; verbose mode also prints each line as it is added.
    Outcome.Log += rText + QLatin1Char('\n');
    if (Opts.bVerbose)
        qInfo("%s", qPrintable(rText));
}

bool SequenceRunner::Fail(int iInvariant, const QString& rText)
{
    // Only the first violation is recorded, and later calls keep it. The return is always false,
    // so callers can write return Fail(...). The run's own failures pass invariant 0.
    if (Outcome.eOutcome == Result::Outcome::Violated)
        return false;
    Outcome.eOutcome = Result::Outcome::Violated;
    Outcome.iInvariant = iInvariant;
    Outcome.Text = rText;
    Outcome.iStep = iStep;
    Outcome.World = World.Describe();
    Note(QStringLiteral("violation of %1: %2").arg(iInvariant).arg(rText));
    return false;
}

bool SequenceRunner::Tool(const QStringList& rArguments, QString* pOutput)
{
    QString output;
    // True only when the box tool exits with 0; its output is handed back only when a pointer is
    // given.
    const bool bDone = pDaemon->Boxes().Tool(rArguments, &output) == 0;
    if (pOutput)
        *pOutput = output;
    return bDone;
}

QString SequenceRunner::BoxPath(int iBox) const
{
    return pDaemon->Boxes().Path(iBox);
}

quint32 SequenceRunner::DriveId(const QString& rHandle) const
{
    // Returns 0 for a handle that was never mapped; DoAction then plugs nothing.
    return Handles.value(rHandle, 0);
}

int SequenceRunner::HoldMessages(const char* pText)
{
    // Counts over all of the daemon's output so far, so Execute compares the count taken before
    // and after an action.
    return int(pDaemon->Output().count(QLatin1String(pText)));
}

bool SequenceRunner::SetUp(const ExplorerSequence& rSequence)
{
    pDaemon = std::make_unique<DaemonFixture>();
    BoxFixture& rBoxes = pDaemon->Boxes();
    for (int b = 0; b < rSequence.Boxes.size(); ++b) {
        const ExplorerSequence::Box& rBox = rSequence.Boxes[b];
        // Each box gets its drives string and the serial XPL plus its index.
        if (!rBoxes.Create(b, {QStringLiteral("--drives"), rBox.Drives, QStringLiteral("--serial"),
                               QStringLiteral("XPL%1").arg(b)}))
            return false;
        BoxPaths.append(SimBoxFile::CanonicalPath(rBoxes.Path(b)));
        if (rBox.Mirrors.isEmpty())
            continue;
        // The volumes, written through the chip as an install writes them.
        HardwareInterface hw;
        if (!hw.Open(b, false))
            return false;
        std::unique_ptr<OxBox> pBox(hw.GetBoxInfo());
        OxPolicy policy;
        // A null box skips the loop and then fails at the check below. A mirror the policy refuses
        // ends the setup with a note.
        for (int m = 0; pBox && m < rBox.Mirrors.size(); ++m) {
            OxPolicy::DriveSizes sizes{0, 0, 0, 0, 0};
            sizes[size_t(rBox.Mirrors[m].iFirst)] = kHalfSize;
            sizes[size_t(rBox.Mirrors[m].iSecond)] = kHalfSize;
            QString message;
            if (!policy.CreateVolume(*pBox, message, OxPolicy::VolumeSafe, sizes, rBox.Mirrors[m].iSpare, m)) {
                Note(QStringLiteral("box %1 cannot hold mirror %2: %3").arg(b).arg(m).arg(message));
                return false;
            }
        }
        if (!pBox || !hw.WriteConfiguration(pBox.get(), false))
            return false;
        hw.Close();
    }
    // What the boxes logged while they were made is the start.
    QString error;
    if (!WorldView::Read(BoxPaths, World, error)) {
        Note(error);
        return false;
    }
    // LastSeen starts at each box's event count, so the setup's events are never passed to the
    // checker.
    LastSeen.clear();
    for (const WorldView::Box& rBox : World.Boxes)
        LastSeen.append(rBox.State.uiEventCount);
    // Each drive present at the start is named d plus its id, the same form SequenceGenerator
    // gives its handles.
    for (int b = 0; b < World.Boxes.size(); ++b)
        for (const SimDrive& rDrive : World.Boxes[b].State.aDrives)
            if (rDrive.bPresent)
                Handles.insert(QStringLiteral("d%1").arg(rDrive.uiId), rDrive.uiId);
    const QString dir = pDaemon->Dir();
    CopyHoldFile = QDir(dir).filePath(QStringLiteral("copy-go"));
    RebuildHoldFile = QDir(dir).filePath(QStringLiteral("rebuild-go"));
    // Both hold files exist before the daemon starts, so no start is held until Execute removes
    // one.
    Touch(CopyHoldFile);
    Touch(RebuildHoldFile);
    const QString trace = QDir(dir).filePath(QStringLiteral("trace"));
    pReadings = std::make_unique<ReadingCounter>(trace);
    QProcessEnvironment& rEnv = pDaemon->Environment();
    // The environment is set here, before StartDaemon, so the daemon process inherits it.
    rEnv.insert(QStringLiteral("QUENVAR_CHIP_RESTART_MS"), QStringLiteral("0"));
    rEnv.insert(QStringLiteral("QUENVAR_RESCAN_INTERVAL_MS"), QStringLiteral("0"));
    rEnv.insert(QStringLiteral("QUENVAR_SIM_TRACE"), trace);
    rEnv.insert(QStringLiteral("QUENVAR_COPY_HOLD"), CopyHoldFile);
    rEnv.insert(QStringLiteral("QUENVAR_REBUILD_HOLD"), RebuildHoldFile);
    return true;
}

bool SequenceRunner::StartDaemon()
{
    // The daemon scans as many devices as there are boxes and skips no cycles.
    const QStringList options{QStringLiteral("-polling-time"), QString::number(Opts.iPollingMs),
                              QStringLiteral("-num-skip-cycles"), QStringLiteral("0"),
                              QStringLiteral("-num-devices-to-scan"), QString::number(BoxPaths.size())};
    // Cleared at each start, so a host-kill event before this start is not taken for a later exit.
    bHostKilled = false;
    if (pDaemon->Start(options))
        return true;
    return Fail(0, QStringLiteral("the daemon did not start: %1").arg(pDaemon->Output().right(2000)));
}

bool SequenceRunner::Look()
{
    QString error;
    if (!WorldView::Read(BoxPaths, World, error)) {
        Note(QStringLiteral("reading the truth: %1").arg(error));
        return false;
    }
    if (pReadings)
        pReadings->Update();
    for (int b = 0; b < World.Boxes.size(); ++b) {
        const SimBoxState& st = World.Boxes[b].State;
        QList<SimEvent> events;
        for (const SimEvent& rEvent : st.Events)
            if (rEvent.uiSeq > LastSeen[b])
                events.append(rEvent);
        // If the first new event does not directly follow LastSeen, entries were lost; for
        // example, LastSeen 7 with a first new event of 10. Settle then fails. A box seen at 0 is
        // exempt.
        if (!events.isEmpty() && events.first().uiSeq != LastSeen[b] + 1 && LastSeen[b] != 0)
            bLogLost = true;
        if (st.uiEventCount > LastSeen[b])
            LastSeen[b] = st.uiEventCount;
        for (const SimEvent& rEvent : events) {
            // A host-kill event lets EnsureDaemon accept an exit as expected; each half-degraded
            // event raises iDegraded, which Run compares after its writes.
            if (rEvent.uiKind == SimEvent::HostKilled)
                bHostKilled = true;
            if (rEvent.uiKind == SimEvent::HalfDegraded)
                ++iDegraded;
            if (Opts.bVerbose)
                Note(QStringLiteral("  box %1 %2").arg(b).arg(rEvent.Text()));
        }
        Checker.Take(b, events, World);
    }
    return true;
}

bool SequenceRunner::Kill()
{
    ::kill(pid_t(pDaemon->Pid()), SIGKILL);
    pDaemon->WaitForExit(GiveUpMs(30000));
    ++Outcome.iKills;
    Touch(CopyHoldFile);
    Touch(RebuildHoldFile);
    return StartDaemon();
}

bool SequenceRunner::EnsureDaemon()
{
    if (pDaemon->IsRunning())
        return true;
    // Look runs first so that a host-kill event logged just before the exit sets bHostKilled; an
    // exit without that event is a violation.
    Look();
    if (!bHostKilled)
        return Fail(0, QStringLiteral("the daemon ended by itself (status %1): %2")
                           .arg(pDaemon->WaitForExit(GiveUpMs(1000)))
                           .arg(pDaemon->Output().right(3000)));
    ++Outcome.iKills;
    Note(QStringLiteral("  the chip's fault killed the daemon; it is started again"));
    return StartDaemon();
}

bool SequenceRunner::Settle(bool bFinishCopies)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray digest;
    QList<qint64> base;
    // Polls every 20 ms until the time limit. The world counts as settled when its digest is
    // unchanged and each box has been read at least iSettleReadings times since the digest last
    // changed. For example, with 3, a base of {10,12} and counts of {13,14}, box 1 is short and
    // the loop goes on.
    while (timer.elapsed() < GiveUpMs(60000)) {
        if (!EnsureDaemon() || !Look())
            return false;
        if (bLogLost)
            return Fail(0, QStringLiteral("a box's log lost entries between two looks"));
        QList<qint64> counts;
        for (const QString& rPath : BoxPaths)
            counts.append(pReadings->Count(rPath));
        const QByteArray now = World.Digest();
        if (now != digest) {
            digest = now;
            base = counts;
        } else {
            bool bQuiet = true;
            for (int b = 0; b < counts.size(); ++b)
                bQuiet = bQuiet && counts[b] - base[b] >= Opts.iSettleReadings;
            if (bQuiet) {
                bool bFinished = false;
                // Finishing a running copy changes the world, so the loop continues and settles
                // again instead of returning.
                for (int b = 0; bFinishCopies && b < BoxPaths.size(); ++b) {
                    if (World.CopyRunning(b) && Tool({QStringLiteral("copy"), BoxPath(b), QStringLiteral("finish")})) {
                        Note(QStringLiteral("  box %1's copy finishes").arg(b));
                        bFinished = true;
                    }
                }
                if (!bFinished)
                    return true;
            }
        }
        // The daemon's output goes on being read, so that its pipe never
        // holds it up.
        pDaemon->Output();
        QTest::qWait(20);
    }
    return Fail(0, QStringLiteral("the daemon did not settle (a box not read, or changes that never end)"));
}

bool SequenceRunner::CheckSettled(bool bCopiesEnded)
{
    // bCopiesEnded tells the checker whether copies were finished during the settle.
    Checker.Settled(World, iPolicy, bCopiesEnded);
    return CheckFound();
}

bool SequenceRunner::CheckFound()
{
    const QList<InvariantChecker::Violation>& rFound = Checker.Violations();
    // iTaken persists across calls, so each violation is handled once. Ignored invariants are
    // logged to Passed and the run goes on; the first one not ignored fails the run.
    for (; iTaken < rFound.size(); ++iTaken) {
        const InvariantChecker::Violation& rViolation = rFound[iTaken];
        if (!Opts.Ignored.contains(rViolation.iInvariant))
            return Fail(rViolation.iInvariant, rViolation.Text);
        // Looked past, as asked: said, and the run goes on.
        Outcome.Passed.append(QStringLiteral("%1 after step %2: %3").arg(rViolation.iInvariant).arg(iStep).arg(rViolation.Text));
        Note(QStringLiteral("  (looked past) violation of %1: %2").arg(rViolation.iInvariant).arg(rViolation.Text));
    }
    return true;
}

bool SequenceRunner::WriteAll()
{
    // Writes each volume id found on a box once; the tool results are not checked, and the method
    // always returns true.
    for (int b = 0; b < World.Boxes.size(); ++b) {
        QList<int> volumes;
        for (const WorldView::Piece& rPiece : World.Boxes[b].Pieces)
            if (!volumes.contains(rPiece.Layout.iVolumeId))
                volumes << rPiece.Layout.iVolumeId;
        for (int volume : volumes)
            Tool({QStringLiteral("write"), BoxPath(b), QString::number(volume)});
    }
    return true;
}

bool SequenceRunner::Install(const ExplorerStep& rStep, DaemonClient& rClient)
{
    OxConfigCmd read;
    std::unique_ptr<OxConfigCmd> pRead = rClient.Ask(read);
    auto* pSystem = pRead ? dynamic_cast<OxSystem*>(pRead->GetObject()) : nullptr;
    OxBox* pReadBox = pSystem && rStep.iBox < World.Boxes.size() ? pSystem->FindBox(World.Boxes[rStep.iBox].Serial)
                                                                  : nullptr;
    if (!pReadBox) {
        Note(QStringLiteral("  no reading of box %1 to install").arg(rStep.iBox));
        return true;
    }
    std::unique_ptr<OxBox> pBox(pReadBox->Clone());
    OxPolicy policy;
    QString message;
    const QString edit = rStep.Arg.section(QLatin1Char(':'), 0, 0);
    const QString value = rStep.Arg.section(QLatin1Char(':'), 1);
    bool bEdited = true;
    if (edit == QLatin1String("delete")) {
        OxLogicalVolume* pVolume = pBox->GetVolume(value.toInt());
        // The volume is deleted only when the policy reports it removed.
        bEdited = pVolume && policy.DeleteLogicalVolume(pBox.get(), pVolume, message, false);
        if (bEdited)
            delete pVolume;
    } else if (edit == QLatin1String("add")) {
        OxPolicy::DriveSizes sizes{0, 0, 0, 0, 0};
        sizes[size_t(value.section(QLatin1Char('+'), 0, 0).toInt() % 5)] = kHalfSize;
        sizes[size_t(value.section(QLatin1Char('+'), 1).toInt() % 5)] = kHalfSize;
        bEdited = policy.CreateVolume(*pBox, message, OxPolicy::VolumeSafe, sizes, -1, -1) != nullptr;
    } else if (edit == QLatin1String("renumber")) {
        OxLogicalVolume* pVolume = pBox->GetVolume(value.toInt());
        // free becomes the lowest id with no volume; with volumes 0 and 1 it is 2.
        int free = 0;
        while (pBox->GetVolume(free))
            ++free;
        bEdited = pVolume && pVolume->SetID(free);
    } else if (edit == QLatin1String("spare")) {
        OxLogicalVolume* pVolume = pBox->GetNumVolumes() ? pBox->GetVolumeAt(0) : nullptr;
        OxPhysDrive* pDrive = pBox->GetDrive(value.toInt());
        bEdited = pVolume && pDrive && policy.AssignHotSpare(pDrive, pVolume);
    } else if (edit == QLatin1String("no-spare")) {
        for (quint32 v = 0; v < pBox->GetNumVolumes(); ++v)
            pBox->GetVolumeAt(v)->SetHotSpareDrive(nullptr);
    }
    if (!bEdited) {
        Note(QStringLiteral("  the reading cannot be edited so (%1); nothing is installed").arg(message));
        return true;
    }
    // The checker sees the world before the install is sent, and again after the answer together
    // with whether it succeeded, because Look runs between them.
    Checker.InstallSent(World);
    OxConfigCmd install;
    // release hands the edited box to the command.
    install.SetObject(pBox.release(), true);
    std::unique_ptr<OxConfigCmd> pReply = rClient.Ask(install);
    Look();
    Checker.InstallAnswered(ResultOf(pReply.get()) == 0, World);
    Note(QStringLiteral("  answered %1: %2")
             .arg(ResultOf(pReply.get()))
             .arg(pReply ? pReply->GetExecInfo().left(300) : QStringLiteral("no answer")));
    return true;
}

bool SequenceRunner::Command(const ExplorerStep& rStep)
{
    DaemonClient client;
    // A failed connection is only noted; the step then just checks whether the daemon is still
    // running.
    if (!client.Connect(pDaemon->Port()) || !client.Authorise(QStringLiteral("admin"))) {
        Note(QStringLiteral("  no connection for the command"));
        return EnsureDaemon();
    }
    const QString serial = rStep.iBox < World.Boxes.size() ? World.Boxes[rStep.iBox].Serial : QString();
    int result = -1;
    QString text;
    switch (rStep.eKind) {
    case ExplorerStep::Kind::Mount: {
        OxMountDriveCmd mount;
        mount.SetMountDrive(true);
        if (AskAboutDrive(client, mount, serial, rStep.iSlot, result, text) && Look())
            Checker.MountAnswered(World, rStep.iBox, rStep.iSlot, result);
        break;
    }
    case ExplorerStep::Kind::Rebuild: {
        OxRebuildDriveCmd rebuild;
        rebuild.SetRebuildConfirm(true);
        if (AskAboutDrive(client, rebuild, serial, rStep.iSlot, result, text) && Look())
            Checker.RebuildAnswered(World, rStep.iBox, rStep.iSlot, result);
        break;
    }
    case ExplorerStep::Kind::Rescan: {
        OxScanDevicesCmd rescan;
        result = ResultOf(client.Ask(rescan).get());
        break;
    }
    case ExplorerStep::Kind::Policy: {
        OxNotifyPolicyCmd policy;
        policy.SetInstall(true);
        policy.SetRebuildPolicy(static_cast<OxCommand::RebuildPolicy>(rStep.iNumber));
        policy.SetNotificationProgram(QString());
        result = ResultOf(client.Ask(policy).get());
        // iPolicy changes only on success, since the checker's settled checks use it.
        if (result == 0)
            iPolicy = rStep.iNumber;
        break;
    }
    case ExplorerStep::Kind::Install:
        return Install(rStep, client) && CheckFound() && EnsureDaemon();
    default:
        break;
    }
    Note(QStringLiteral("  answered %1%2").arg(result).arg(text.isEmpty() ? QString() : QStringLiteral(": ") + text.left(300)));
    return CheckFound() && EnsureDaemon();
}

bool SequenceRunner::DoAction(const ExplorerStep& rStep)
{
    // Returns false only when the run must stop. A tool that refuses a step is noted and the run
    // goes on.
    const QString box = BoxPath(rStep.iBox);
    const QString slot = QString::number(rStep.iSlot);
    if (rStep.iBox >= BoxPaths.size() || (rStep.eKind == ExplorerStep::Kind::Swap && rStep.iBox2 >= BoxPaths.size())) {
        Note(QStringLiteral("  no such box; nothing done"));
        return true;
    }
    QString output;
    bool bDone = true;
    switch (rStep.eKind) {
    case ExplorerStep::Kind::Write:
        bDone = Tool({QStringLiteral("write"), box, QString::number(rStep.iNumber)}, &output);
        break;
    case ExplorerStep::Kind::Pull:
        bDone = Tool({QStringLiteral("unplug"), box, slot}, &output);
        break;
    case ExplorerStep::Kind::Fail:
    case ExplorerStep::Kind::Repair:
        bDone = Tool({rStep.eKind == ExplorerStep::Kind::Fail ? QStringLiteral("fail") : QStringLiteral("repair"), box,
                      slot},
                     &output);
        break;
    case ExplorerStep::Kind::Plug:
        bDone = DriveId(rStep.Drive) != 0
                && Tool({QStringLiteral("plug"), box, slot, QStringLiteral("--drive"), QString::number(DriveId(rStep.Drive))},
                        &output);
        break;
    case ExplorerStep::Kind::Blank: {
        // Replaces the drive if the slot holds one and plugs into it otherwise. The serial is NEW-
        // plus the handle, or none with no-serial, or the serial of the drive named after
        // serial-of:, looked up in the boxes and the pool.
        QStringList args{World.DriveIn(rStep.iBox, rStep.iSlot) ? QStringLiteral("replace") : QStringLiteral("plug"), box,
                         slot, QStringLiteral("4G")};
        if (rStep.Arg == QLatin1String("no-serial")) {
            args << QStringLiteral("--no-serial");
        } else {
            QString serial = QStringLiteral("NEW-%1").arg(rStep.Drive);
            if (rStep.Arg.startsWith(QLatin1String("serial-of:"))) {
                // The serial number another drive gives.
                const quint32 other = DriveId(rStep.Arg.mid(10));
                for (int b = 0; b < World.Boxes.size(); ++b)
                    for (const SimDrive& rDrive : World.Boxes[b].State.aDrives)
                        if (rDrive.bPresent && rDrive.uiId == other)
                            serial = rDrive.Serial;
                for (const SimDrive& rDrive : World.Pool)
                    if (rDrive.uiId == other)
                        serial = rDrive.Serial;
            }
            args << QStringLiteral("--serial") << serial;
        }
        bDone = Tool(args, &output);
        // The blank's handle is mapped to the id of the drive now in the slot, so a later plug of
        // that handle can find it.
        if (bDone && Look() && World.DriveIn(rStep.iBox, rStep.iSlot))
            Handles.insert(rStep.Drive, World.DriveIn(rStep.iBox, rStep.iSlot)->uiId);
        break;
    }
    case ExplorerStep::Kind::Swap:
        bDone = Tool({QStringLiteral("swap"), box, slot, BoxPath(rStep.iBox2), QString::number(rStep.iSlot2)}, &output);
        break;
    case ExplorerStep::Kind::Copy:
        if (rStep.Arg == QLatin1String("half")) {
            Look();
            const SimCopy& c = World.Boxes[rStep.iBox].State.Copy;
            // Halving applies only while a copy is running: the remaining amount is set to half of
            // what was requested.
            bDone = c.uiStatus == Sim::kCopyRunning
                    && Tool({QStringLiteral("copy"), box, QStringLiteral("remaining"), QString::number(c.uiRequested / 2)},
                            &output);
        } else {
            bDone = Tool({QStringLiteral("copy"), box, rStep.Arg}, &output);
        }
        break;
    case ExplorerStep::Kind::Fault:
        bDone = Tool({QStringLiteral("fault"), box,
                      rStep.Arg == QLatin1String("kill") ? QStringLiteral("kill-host") : rStep.Arg,
                      QString::number(rStep.iNumber)},
                     &output);
        break;
    case ExplorerStep::Kind::Restart:
        ++Outcome.iRestarts;
        if (pDaemon->Stop() != 0)
            return Fail(0, QStringLiteral("the daemon did not stop cleanly: %1").arg(pDaemon->Output().right(2000)));
        return StartDaemon();
    case ExplorerStep::Kind::Kill:
        return Kill();
    default:
        return Command(rStep);
    }
    if (!bDone)
        Note(QStringLiteral("  nothing done (%1)").arg(output.trimmed()));
    return true;
}

bool SequenceRunner::Execute(int& rIndex)
{
    const QList<ExplorerStep>& rSteps = pSequence->Steps;
    const ExplorerStep& rStep = rSteps[rIndex];
    Note(QStringLiteral("step %1: %2").arg(rIndex).arg(rStep.ToText()));
    if (rStep.iAfterMs > 0)
        QTest::qWait(rStep.iAfterMs);
    const bool bHold = rStep.eKind == ExplorerStep::Kind::KillInCopyStart
                       || rStep.eKind == ExplorerStep::Kind::HoldRebuild;
    if (!bHold)
        return DoAction(rStep);
    if (rIndex + 1 >= rSteps.size())
        return true;
    // The hold is armed, the next step causes the start it waits in.
    const bool bCopy = rStep.eKind == ExplorerStep::Kind::KillInCopyStart;
    const char* pMessage = bCopy ? kCopyWaits : kRebuildWaits;
    const QString file = bCopy ? CopyHoldFile : RebuildHoldFile;
    const int before = HoldMessages(pMessage);
    // Removing the file arms the hold before the next action causes the start.
    QFile::remove(file);
    ++rIndex;
    Note(QStringLiteral("step %1: %2").arg(rIndex).arg(rSteps[rIndex].ToText()));
    if (!DoAction(rSteps[rIndex])) {
        Touch(file);
        return false;
    }
    // Waits up to 4 s for a new hold message or for the daemon to end. A daemon that died does not
    // count as held.
    const bool bHeld = QTest::qWaitFor([&]() { return HoldMessages(pMessage) > before || !pDaemon->IsRunning(); },
                                       GiveUpMs(4000))
                       && pDaemon->IsRunning();
    if (!bHeld) {
        Note(QStringLiteral("  nothing waited in the hold"));
        Touch(file);
        return true;
    }
    // A held copy start is killed between its map and its copy command; Kill touches the hold
    // files.
    if (bCopy) {
        Note(QStringLiteral("  killed while a copy start waits between its map and its copy command"));
        return Kill();
    }
    // The step after the next runs while the start waits, then it goes on.
    bool bOk = true;
    if (rIndex + 1 < rSteps.size()) {
        ++rIndex;
        Note(QStringLiteral("step %1 (while a rebuild start waits): %2").arg(rIndex).arg(rSteps[rIndex].ToText()));
        bOk = DoAction(rSteps[rIndex]);
    }
    Touch(file);
    return bOk;
}

SequenceRunner::Result SequenceRunner::Run(const ExplorerSequence& rSequence)
{
    // Every member is reset, so a runner can be reused for many sequences.
    Outcome = Result();
    pDaemon.reset();
    pReadings.reset();
    Checker = InvariantChecker();
    BoxPaths.clear();
    Handles.clear();
    bLogLost = false;
    bHostKilled = false;
    iTaken = 0;
    iDegraded = 0;
    pSequence = &rSequence;
    iPolicy = rSequence.iPolicy;
    iStep = -1;
    Note(QStringLiteral("sequence %1").arg(rSequence.ToLine()));
    if (!SetUp(rSequence)) {
        Note(QStringLiteral("the boxes could not be made"));
        return Outcome;
    }
    Checker.Start(World);
    if (!StartDaemon())
        return Outcome;
    // A policy other than 2 is sent as a command before the first settle.
    if (iPolicy != 2) {
        ExplorerStep policy;
        policy.eKind = ExplorerStep::Kind::Policy;
        policy.iNumber = iPolicy;
        if (!Command(policy))
            return Outcome;
    }
    // Settles, writes every volume and settles again before the first check.
    if (!Settle(true) || !WriteAll() || !Settle(true) || !CheckSettled(true))
        return Outcome;
    Note(QStringLiteral("started: %1").arg(World.Describe()));
    for (int i = 0; i < rSequence.Steps.size(); ++i) {
        iStep = i;
        if (!Execute(i))
            return Outcome;
        // Set again because Execute may have advanced i past hold steps.
        iStep = i;
        ++Outcome.iSteps;
        // A step taken before the daemon settled follows at once.
        if (i + 1 < rSequence.Steps.size() && rSequence.Steps[i + 1].iAfterMs >= 0)
            continue;
        // After a step marked bLeaveCopy, copies are not finished, and the checker is told they
        // did not end.
        const bool bFinish = !rSequence.Steps[i].bLeaveCopy;
        if (!Settle(bFinish) || !CheckSettled(bFinish))
            return Outcome;
        // The host writes to every volume; the daemon sees it only when the
        // chip degraded a half it could not write.
        const int degraded = iDegraded;
        if (!WriteAll() || !Look())
            return Outcome;
        // A second settle and check run only when the writes degraded a half.
        if (iDegraded > degraded && (!Settle(bFinish) || !CheckSettled(bFinish)))
            return Outcome;
    }
    // A daemon that is still running must stop cleanly for the run to pass.
    if (pDaemon->IsRunning() && pDaemon->Stop() != 0) {
        Fail(0, QStringLiteral("the daemon did not stop cleanly: %1").arg(pDaemon->Output().right(2000)));
        return Outcome;
    }
    Outcome.eOutcome = Result::Outcome::Passed;
    return Outcome;
}
