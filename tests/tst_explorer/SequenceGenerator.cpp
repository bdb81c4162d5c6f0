/*
 * Builds a reproducible random test sequence from a 64-bit seed. Make seeds the one generator;
 * MakeSetup draws the boxes, mirrors, hot spares, the policy and which step families are on;
 * MakeSteps then draws the steps from those families. MakeSetup must run first, because the steps
 * read the boxes and flags it fills. The Slots state Now records which handle sits in each slot,
 * which handles are in the pool and which have failed. Every accepted step passes through Track,
 * so later draws made through Occupied, Empty and AddDriveStep see where each drive stands at that
 * point in the sequence.
 */
#include "SequenceGenerator.h"

#include <random>

namespace {

// The seven copy step arguments; MakeSteps draws one with Pick(7), so that count must match the
// length of this array.
const char* const kCopyActions[] = {"stop", "finish", "half", "fail-source", "fail-destination", "drive-gone",
                                    "eeprom-error"};

} // namespace

ExplorerSequence SequenceGenerator::Make(quint64 uiSeed)
{
    SequenceGenerator generator(uiSeed);
    generator.MakeSetup();
    generator.MakeSteps();
    // The seed is stored on the result only after both passes have run, so the sequence carries
    // the seed that can replay it.
    generator.Sequence.uiSeed = uiSeed;
    return generator.Sequence;
}

SequenceGenerator::SequenceGenerator(quint64 uiSeed)
{
    // The low and high 32-bit halves both go through std::seed_seq, so seeds that differ only in
    // their upper word still give different streams.
    const quint32 words[2] = {quint32(uiSeed), quint32(uiSeed >> 32)};
    std::seed_seq sequence(words, words + 2);
    Random.seed(sequence);
}

int SequenceGenerator::Pick(int count)
{
    // Returns a uniform value in [0, count); a count of zero or less returns 0 instead of calling
    // bounded.
    return count > 0 ? Random.bounded(count) : 0;
}

bool SequenceGenerator::Chance(int percent)
{
    // True in percent cases out of 100: Chance(0) is never true and Chance(100) is always true.
    return Pick(100) < percent;
}

void SequenceGenerator::MakeSetup()
{
    const int boxes = Chance(35) ? 2 : 1;
    // Policy 0 is drawn one time in five, and policies 1 and 2 two times in five each.
    const int policies[] = {0, 1, 1, 2, 2};
    Sequence.iPolicy = policies[Pick(5)];
    // One counter runs across both boxes, so the handles d1, d2 and so on are unique and are
    // numbered in box-then-slot order.
    int driveId = 0;
    for (int b = 0; b < boxes; ++b) {
        ExplorerSequence::Box box;
        QStringList drives;
        QList<int> present;
        // A box of two drives leaves a copy nowhere to go but back.
        const bool bTwoDrives = Chance(25);
        for (int s = 0; s < 5; ++s) {
            // A slot that never held a drive is a place a drive may move to.
            const bool bEmpty = s >= 2 && (bTwoDrives || Chance(s == 4 ? 45 : 15));
            drives << (bEmpty ? QStringLiteral("-") : QStringLiteral("4G"));
            if (!bEmpty) {
                present << s;
                Now.aHandles[b][s] = QStringLiteral("d%1").arg(++driveId);
            }
        }
        box.Drives = drives.join(QLatin1Char(','));
        // Each drive takes at most two halves, and a hot spare goes on a
        // drive that holds none.
        int halves[5] = {0, 0, 0, 0, 0};
        // Box 0 gets one mirror 50% of the time, two mirrors 30% (half of the remaining 50%, times
        // 60%) and three mirrors 20%. Box 1 gets one mirror 70% of the time and none otherwise.
        const int mirrors = b == 0 ? 1 + (Chance(50) ? 0 : Chance(60) ? 1 : 2) : (Chance(70) ? 1 : 0);
        for (int m = 0; m < mirrors; ++m) {
            QList<int> room;
            for (int s : present)
                if (halves[s] < 2)
                    room << s;
            // If fewer than two drives still have room for a half, the loop stops, so a box can
            // end up with fewer mirrors than were drawn.
            if (room.size() < 2)
                break;
            // The usual pairs first: 0+1, then 2+3.
            ExplorerSequence::Mirror mirror;
            // Only the first two mirrors can take the usual pair 2m and 2m+1. Otherwise two drives
            // are drawn from room; takeAt removes the first pick, so the second is always a
            // different drive. The pair is then ordered so that iFirst < iSecond.
            if (m < 2 && Chance(70) && room.contains(2 * m) && room.contains(2 * m + 1)) {
                mirror.iFirst = 2 * m;
                mirror.iSecond = 2 * m + 1;
            } else {
                mirror.iFirst = room.takeAt(Pick(int(room.size())));
                mirror.iSecond = room.takeAt(Pick(int(room.size())));
                if (mirror.iFirst > mirror.iSecond)
                    std::swap(mirror.iFirst, mirror.iSecond);
            }
            ++halves[mirror.iFirst];
            ++halves[mirror.iSecond];
            box.Mirrors.append(mirror);
        }
        // Each mirror gets a spare 45% of the time, if some present drive holds no half. Setting
        // that drive's count to 2 keeps it out of the free list, so it never becomes the spare of
        // a second mirror.
        for (ExplorerSequence::Mirror& rMirror : box.Mirrors) {
            if (!Chance(45))
                continue;
            QList<int> free;
            for (int s : present)
                if (halves[s] == 0)
                    free << s;
            if (free.isEmpty())
                continue;
            rMirror.iSpare = free[Pick(int(free.size()))];
            halves[rMirror.iSpare] = 2;
        }
        Sequence.Boxes.append(box);
    }
    // Families: each on at times, the drives' moves always.
    bFailures = Chance(35);
    bCopies = Chance(55);
    bFaults = Chance(40);
    bKills = Chance(50);
    bCommands = Chance(55);
    bInstalls = Chance(40);
    bPolicies = Chance(25);
    bHolds = Chance(30);
    bOffsets = Chance(50);
    bNoSerial = Chance(35);
}

QList<QPair<int, int>> SequenceGenerator::Occupied() const
{
    // Lists every place whose handle is not empty, in box order and then slot order, counting only
    // the boxes this sequence has.
    QList<QPair<int, int>> places;
    for (int b = 0; b < Sequence.Boxes.size(); ++b)
        for (int s = 0; s < 5; ++s)
            if (!Now.aHandles[b][s].isEmpty())
                places.append({b, s});
    return places;
}

QList<QPair<int, int>> SequenceGenerator::Empty() const
{
    // The complement of Occupied over the same boxes: every slot with no handle, including slots
    // that never held a drive.
    QList<QPair<int, int>> places;
    for (int b = 0; b < Sequence.Boxes.size(); ++b)
        for (int s = 0; s < 5; ++s)
            if (Now.aHandles[b][s].isEmpty())
                places.append({b, s});
    return places;
}

// Returns false when no drive step fits, and the caller then drops the draw. The roll picks a
// band: below 30 a pull, below 62 a plug, below 80 a blank, and otherwise a swap. A band whose
// condition fails falls into the next one; for example, roll 10 with no occupied slot tries a
// plug.
bool SequenceGenerator::AddDriveStep(ExplorerStep& rStep)
{
    const QList<QPair<int, int>> occupied = Occupied();
    const QList<QPair<int, int>> empty = Empty();
    // The drive put back last goes out again now and then: what a daemon
    // keeps of a copy it made is tried on the next one.
    if (!LastReturned.isEmpty() && Chance(25)) {
        for (const auto& rPlace : occupied) {
            if (Now.aHandles[rPlace.first][rPlace.second] == LastReturned) {
                rStep.eKind = ExplorerStep::Kind::Pull;
                rStep.iBox = rPlace.first;
                rStep.iSlot = rPlace.second;
                LastReturned.clear();
                return true;
            }
        }
    }
    const int roll = Pick(100);
    if (roll < 30 && !occupied.isEmpty()) {
        const auto place = occupied[Pick(int(occupied.size()))];
        rStep.eKind = ExplorerStep::Kind::Pull;
        rStep.iBox = place.first;
        rStep.iSlot = place.second;
        return true;
    }
    if (roll < 62 && !Now.Pool.isEmpty() && !empty.isEmpty()) {
        rStep.eKind = ExplorerStep::Kind::Plug;
        rStep.Drive = Now.Pool[Pick(int(Now.Pool.size()))];
        // Often back where it came from, else anywhere.
        QPair<int, int> place = empty[Pick(int(empty.size()))];
        const auto from = Now.LastPlace.constFind(rStep.Drive);
        if (from != Now.LastPlace.constEnd() && empty.contains(*from) && Chance(60)) {
            place = *from;
            LastReturned = rStep.Drive;
        }
        rStep.iBox = place.first;
        rStep.iSlot = place.second;
        return true;
    }
    if (roll < 80) {
        const QList<QPair<int, int>> all = occupied + empty;
        // A blank lands on an occupied place 70% of the time, which makes it a replacement;
        // otherwise it lands on any place. Its handle is b plus a running count, for example b1,
        // b2.
        const auto place = Chance(70) && !occupied.isEmpty() ? occupied[Pick(int(occupied.size()))]
                                                              : all[Pick(int(all.size()))];
        rStep.eKind = ExplorerStep::Kind::Blank;
        rStep.iBox = place.first;
        rStep.iSlot = place.second;
        rStep.Drive = QStringLiteral("b%1").arg(++iBlanks);
        // No blank borrows another drive's serial number here: once that
        // drive is away, no daemon can tell the two apart (a replay may
        // still ask for it).
        if (bNoSerial && Chance(45))
            rStep.Arg = QStringLiteral("no-serial");
        return true;
    }
    // The first place holds a drive and the second may be empty, so a swap can move a drive into
    // an empty slot. Drawing the same place twice gives no step.
    if (!occupied.isEmpty()) {
        const QList<QPair<int, int>> all = occupied + empty;
        const auto first = occupied[Pick(int(occupied.size()))];
        auto second = all[Pick(int(all.size()))];
        if (second == first)
            return false;
        rStep.eKind = ExplorerStep::Kind::Swap;
        rStep.iBox = first.first;
        rStep.iSlot = first.second;
        rStep.iBox2 = second.first;
        rStep.iSlot2 = second.second;
        return true;
    }
    return false;
}

// Applies a step's effect to Now. A pull sends the handle to the pool and records where it was; a
// plug takes the drive out of the pool; a blank sends any drive it replaces to the pool; a swap
// exchanges the two handles, either of which may be empty; fail and repair add or remove the
// slot's handle in Failed. Other kinds change nothing. The slot index is clamped at 0 so the
// reference is always a valid element.
void SequenceGenerator::Track(const ExplorerStep& rStep)
{
    QString& rSlot = Now.aHandles[rStep.iBox][qMax(0, rStep.iSlot)];
    switch (rStep.eKind) {
    case ExplorerStep::Kind::Pull:
        Now.Pool << rSlot;
        Now.LastPlace[rSlot] = {rStep.iBox, rStep.iSlot};
        rSlot.clear();
        break;
    case ExplorerStep::Kind::Plug:
        Now.Pool.removeAll(rStep.Drive);
        rSlot = rStep.Drive;
        break;
    case ExplorerStep::Kind::Blank:
        if (!rSlot.isEmpty()) {
            Now.Pool << rSlot;
            Now.LastPlace[rSlot] = {rStep.iBox, rStep.iSlot};
        }
        rSlot = rStep.Drive;
        break;
    case ExplorerStep::Kind::Swap:
        std::swap(rSlot, Now.aHandles[rStep.iBox2][rStep.iSlot2]);
        break;
    case ExplorerStep::Kind::Fail:
        Now.Failed << rSlot;
        break;
    case ExplorerStep::Kind::Repair:
        Now.Failed.removeAll(rSlot);
        break;
    default:
        break;
    }
}

void SequenceGenerator::MakeSteps()
{
    // Aims for 3 to 12 steps. The guard stops after 199 draws, so if many draws are rejected the
    // sequence comes out shorter.
    const int count = 3 + Pick(10);
    int guard = 0;
    while (Sequence.Steps.size() < count && ++guard < 200) {
        ExplorerStep step;
        // A random box by default; the kinds that need a drive overwrite it with an occupied
        // place.
        step.iBox = Pick(int(Sequence.Boxes.size()));
        const QList<QPair<int, int>> occupied = Occupied();
        const int roll = Pick(100);
        bool ok = true;
        // Roll bands: 0–47 drive moves, 48–52 fail or repair, 53–60 copy, 61–65 fault, 66–75
        // command, 76–81 install, 82–83 policy, 84–91 kill, 92–94 hold, 95–99 write. A band whose
        // family is off, or which needs a drive when none is present, falls through to the next
        // band, and the write band catches everything left.
        if (roll < 48) {
            ok = AddDriveStep(step);
        } else if (roll < 53 && bFailures && !occupied.isEmpty()) {
            const auto place = occupied[Pick(int(occupied.size()))];
            step.iBox = place.first;
            step.iSlot = place.second;
            const bool bFailed = Now.Failed.contains(Now.aHandles[place.first][place.second]);
            // A drive that has already failed gets a repair, and any other drive gets a fail, so
            // Failed stays consistent with the steps.
            step.eKind = bFailed ? ExplorerStep::Kind::Repair : ExplorerStep::Kind::Fail;
        } else if (roll < 61 && bCopies) {
            step.eKind = ExplorerStep::Kind::Copy;
            step.Arg = QLatin1String(kCopyActions[Pick(7)]);
            // A copy action needs a copy that runs: the step before leaves
            // its copy running.
            if (!Sequence.Steps.isEmpty())
                Sequence.Steps.last().bLeaveCopy = true;
            step.bLeaveCopy = Chance(50);
        } else if (roll < 66 && bFaults) {
            step.eKind = ExplorerStep::Kind::Fault;
            const int kind = Pick(3);
            step.Arg = kind == 0 ? QStringLiteral("io-error") : kind == 1 ? QStringLiteral("zero-read")
                                                                           : QStringLiteral("short-read");
            // io-error takes a count from 1 to 160, and the two read faults take a count from 1 to
            // 3.
            step.iNumber = kind == 0 ? 1 + Pick(160) : 1 + Pick(3);
        } else if (roll < 76 && bCommands && !occupied.isEmpty()) {
            const int kind = Pick(10);
            const auto place = occupied[Pick(int(occupied.size()))];
            step.iBox = place.first;
            step.iSlot = place.second;
            // Of the command steps, 40% are mounts, 40% are rebuilds and 20% are rescans, each
            // aimed at an occupied slot.
            step.eKind = kind < 4 ? ExplorerStep::Kind::Mount : kind < 8 ? ExplorerStep::Kind::Rebuild
                                                                         : ExplorerStep::Kind::Rescan;
        } else if (roll < 82 && bInstalls) {
            step.eKind = ExplorerStep::Kind::Install;
            const int edit = Pick(10);
            const int volumes = int(Sequence.Boxes[step.iBox].Mirrors.size());
            // Install edits: 40% as-read (always as-read on a box with no mirrors), 10% delete,
            // 20% add, 10% renumber, 10% spare and 10% no-spare.
            if (edit < 4 || volumes == 0) {
                step.Arg = QStringLiteral("as-read");
            } else if (edit < 5) {
                step.Arg = QStringLiteral("delete:%1").arg(Pick(volumes));
            } else if (edit < 7) {
                const int first = Pick(5);
                // Adding 1 to 4 modulo 5 never gives back first. For example, first 3 with Pick 2
                // gives 6 % 5 = 1, so the argument is "add:1+3".
                const int second = (first + 1 + Pick(4)) % 5;
                step.Arg = QStringLiteral("add:%1+%2").arg(qMin(first, second)).arg(qMax(first, second));
            } else if (edit < 8) {
                step.Arg = QStringLiteral("renumber:%1").arg(Pick(volumes));
            } else if (edit < 9) {
                step.Arg = QStringLiteral("spare:%1").arg(Pick(5));
            } else {
                step.Arg = QStringLiteral("no-spare");
            }
        } else if (roll < 84 && bPolicies) {
            step.eKind = ExplorerStep::Kind::Policy;
            step.iNumber = Pick(3);
        } else if (roll < 92 && bKills) {
            // Of the kill steps, 2 in 8 are plain kills, 1 in 8 is a restart, 4 in 8 are kills
            // inside a copy start, and 1 in 8 is a kill-host fault at a count from 1 to 200.
            const int kind = Pick(8);
            if (kind < 2) {
                step.eKind = ExplorerStep::Kind::Kill;
            } else if (kind < 3) {
                step.eKind = ExplorerStep::Kind::Restart;
            } else if (kind < 7) {
                // The kill waits for the copy start that the next step causes.
                step.eKind = ExplorerStep::Kind::KillInCopyStart;
            } else {
                step.eKind = ExplorerStep::Kind::Fault;
                step.Arg = QStringLiteral("kill");
                step.iNumber = 1 + Pick(200);
            }
        } else if (roll < 95 && bHolds) {
            step.eKind = ExplorerStep::Kind::HoldRebuild;
        } else if (roll < 100) {
            step.eKind = ExplorerStep::Kind::Write;
            // The volume index is below the box's mirror count; on a box with no mirrors it is
            // always 0.
            step.iNumber = Pick(int(qMax(1, int(Sequence.Boxes[step.iBox].Mirrors.size()))));
        } else {
            ok = false;
        }
        if (!ok)
            continue;
        // A hold waits in what the next step causes: a drive moved, most
        // often one put back (a copy starts onto it).
        if (!Sequence.Steps.isEmpty()
            && (Sequence.Steps.last().eKind == ExplorerStep::Kind::KillInCopyStart
                || Sequence.Steps.last().eKind == ExplorerStep::Kind::HoldRebuild)) {
            // Whatever was drawn after a hold is thrown away. 70% of the time the last drive in
            // the pool goes back, to its last place if that place is still empty. Otherwise a
            // drive step is drawn, and if none fits the loop draws again while the hold stays
            // last.
            step = ExplorerStep();
            const QList<QPair<int, int>> empty = Empty();
            if (!Now.Pool.isEmpty() && !empty.isEmpty() && Chance(70)) {
                step.eKind = ExplorerStep::Kind::Plug;
                step.Drive = Now.Pool.last();
                QPair<int, int> place = empty[Pick(int(empty.size()))];
                const auto from = Now.LastPlace.constFind(step.Drive);
                if (from != Now.LastPlace.constEnd() && empty.contains(*from))
                    place = *from;
                step.iBox = place.first;
                step.iSlot = place.second;
            } else if (!AddDriveStep(step)) {
                continue;
            }
        }
        // Steps taken before the daemon settled: a command at an offset
        // after an event, or an event at once after a copy action.
        if (bOffsets && !Sequence.Steps.isEmpty()
            && (step.IsCommand() ? Chance(45) : Chance(step.eKind == ExplorerStep::Kind::Pull ? 25 : 12)))
            step.iAfterMs = Chance(30) ? 0 : Pick(1500);
        // Track runs before the step is appended, so the next draw's Occupied and Empty see what
        // this step did.
        Track(step);
        Sequence.Steps.append(step);
    }
    // The steps that act on the one after them need one.
    if (!Sequence.Steps.isEmpty()) {
        const ExplorerStep::Kind last = Sequence.Steps.last().eKind;
        // A hold that ends the sequence has no step to act on, so it is dropped.
        if (last == ExplorerStep::Kind::KillInCopyStart || last == ExplorerStep::Kind::HoldRebuild)
            Sequence.Steps.removeLast();
    }
}
