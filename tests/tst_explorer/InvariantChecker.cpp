/*
 * Checks the simulator's truth against numbered rules while a sequence is explored, and records
 * each broken rule once with a readable text. Start takes the drive tables as the sequence begins.
 * Take then feeds each box's logged events: copy starts are judged at once, and each slot a
 * written drive table changes is queued as a TableChange until a mount, a copy start, a cut-short
 * act or an install accounts for it. InstallSent and InstallAnswered bracket an install so that
 * changes made during it are judged by its result. Settled closes the queued changes, renews the
 * drives' homes and checks every piece; MountAnswered and RebuildAnswered judge an answer as soon
 * as it comes.
 */
#include "InvariantChecker.h"

#include "SimConstants.h"
#include "SimTruth.h"

namespace {

QString HalfText(int iBox, const SimLayout::Half& rHalf)
{
    // The start is shifted right by 20 bits, so it shows in units of 2^20: a start of 0x40000000
    // prints as 1024.
    return QStringLiteral("box %1 slot %2 at %3").arg(iBox).arg(rHalf.Place.iSlot).arg(rHalf.Place.uiStart >> 20);
}

// A drive that gives the serial number another drive (anywhere) gives:
// nobody can tell which of the two a slot holds.
bool IsClone(const WorldView& rWorld, const SimDrive* pDrive)
{
    // A drive without a serial number is never a twin. Serials compare on their first 20
    // characters only, and the lambda skips the drive itself by its id. Slots count only drives
    // that are present, while every drive in the pool counts.
    if (!pDrive || pDrive->Serial.isEmpty())
        return false;
    auto same = [&](const SimDrive& rOther) {
        return rOther.uiId != pDrive->uiId && rOther.Serial.left(20) == pDrive->Serial.left(20);
    };
    for (const WorldView::Box& rBox : rWorld.Boxes)
        for (const SimDrive& rOther : rBox.State.aDrives)
            if (rOther.bPresent && same(rOther))
                return true;
    for (const SimDrive& rOther : rWorld.Pool)
        if (same(rOther))
            return true;
    return false;
}

QString DriveText(const WorldView& rWorld, int iBox, int iSlot)
{
    const SimDrive* pDrive = rWorld.DriveIn(iBox, iSlot);
    return pDrive ? QStringLiteral("drive %1 '%2'").arg(pDrive->uiId).arg(pDrive->ReportedSerial())
                  : QStringLiteral("no drive");
}

} // namespace

void InvariantChecker::Report(int iInvariant, const QString& rText)
{
    // A rule broken again at each settle with the same text is kept only once; the same text under
    // another rule number is kept separately.
    for (const Violation& rFound : Found)
        if (rFound.iInvariant == iInvariant && rFound.Text == rText)
            return;
    Found.append({iInvariant, rText});
}

void InvariantChecker::Start(const WorldView& rWorld)
{
    // Tables holds one recorded table per box, indexed by box, and Take diffs later table writes
    // against it. So Start must run before any Take.
    Tables.clear();
    for (const WorldView::Box& rBox : rWorld.Boxes)
        Tables.append(rBox.Recorded);
    NoteHomes(rWorld);
}

void InvariantChecker::NoteHomes(const WorldView& rWorld)
{
    // A drive gets a home only where its slot records its reported serial (first 20 characters); a
    // later sighting replaces the earlier one. A drive with no serial never gets a home.
    for (int b = 0; b < rWorld.Boxes.size(); ++b) {
        for (int s = 0; s < Sim::kSlots; ++s) {
            const SimDrive* pDrive = rWorld.DriveIn(b, s);
            if (pDrive && !pDrive->ReportedSerial().isEmpty()
                && rWorld.Boxes[b].Recorded.value(s) == pDrive->ReportedSerial().left(20))
                Homes.insert(pDrive->uiId, {b, s});
        }
    }
}

void InvariantChecker::Take(int iBox, const QList<SimEvent>& rEvents, const WorldView& rWorld)
{
    // Order matters: Account marks only changes already queued. A table write logged after the
    // mount or copy start that made it stays unaccounted.
    for (const SimEvent& rEvent : rEvents) {
        switch (rEvent.uiKind) {
        case SimEvent::CopyStarted:
            // The destination is judged for rule 2 before the start accounts for its slot's table
            // change.
            CheckCopyStart(iBox, rEvent, rWorld);
            Account(iBox, rEvent.iSlot, rEvent.uiDrive, rWorld);
            break;
        case SimEvent::CopyOntoNewDrive:
            // The sequence put the drive where a copy ran.
            if (rEvent.Content.IsWhole())
                ExemptSets.insert(rEvent.Content.DataSet);
            break;
        case SimEvent::Mounted:
            Account(iBox, rEvent.iSlot, rEvent.uiDrive, rWorld);
            break;
        case SimEvent::TransferFailed:
        case SimEvent::HostKilled:
            // The act that wrote the table was cut short before it could
            // mount or copy.
            for (TableChange& rChange : Changes)
                if (rChange.iBox == iBox)
                    rChange.bAccounted = true;
            break;
        case SimEvent::DriveTableWritten: {
            QStringList& rKnown = Tables[iBox];
            // value() yields an empty string past a list's end, so slots beyond either table
            // compare as empty. For example, known {"A","B"} and written {"A","C"} queue one
            // change for slot 1 from B to C, flagged as in an install if one is pending.
            for (int s = 0; s < Sim::kSlots; ++s) {
                const QString now = rEvent.Serials.value(s);
                if (now != rKnown.value(s))
                    Changes.append({iBox, s, rKnown.value(s), now, false, bInstalling});
            }
            rKnown = rEvent.Serials;
            break;
        }
        default:
            break;
        }
    }
}

void InvariantChecker::Account(int iBox, int iSlot, quint32 uiDrive, const WorldView& rWorld)
{
    // A mount or a copy start records the drive it mounts or copies onto:
    // the drive the slot held when the chip took the command, by the
    // serial number it gives, wherever that drive went since.
    const SimDrive* pDrive = rWorld.Drive(uiDrive);
    for (TableChange& rChange : Changes)
        if (rChange.iBox == iBox && rChange.iSlot == iSlot && pDrive && !rChange.To.isEmpty()
            && rChange.To == pDrive->ReportedSerial().left(20))
            rChange.bAccounted = true;
}

void InvariantChecker::CheckCopyStart(int iBox, const SimEvent& rEvent, const WorldView& rWorld)
{
    const SimContent& rBefore = rEvent.Content;
    // Judges only a destination that held a whole content of a data set that is not exempt, and
    // only when that content was the newest known generation. A newest of 0 means none is known,
    // so nothing is judged.
    if (!rBefore.IsWhole() || ExemptSets.contains(rBefore.DataSet))
        return;
    const quint32 newest = rWorld.Newest(rBefore.DataSet);
    if (newest == 0 || rBefore.uiGeneration != newest)
        return;
    // The copy's data set comes from the event, or failing that from the source's content.
    const QString set = rEvent.DataSet.isEmpty() ? rEvent.SourceContent.DataSet : rEvent.DataSet;
    const QString where = QStringLiteral("box %1 slot %2 (drive %3) at %4")
                              .arg(iBox)
                              .arg(rEvent.iSlot)
                              .arg(rEvent.uiDrive)
                              .arg(rEvent.uiStart >> 20);
    // There are two breaches. The first is a different data set on the destination. The second is
    // the same set while the source holds something else, for example a destination at newest
    // generation 5 and a source at 4.
    if (rBefore.DataSet != set)
        Report(2, QStringLiteral("a copy for %1 started onto %2, which held the newest generation of another "
                                 "data set, %3")
                      .arg(set.isEmpty() ? QStringLiteral("no data set") : set, where, rBefore.Text()));
    else if (rEvent.SourceContent != rBefore)
        Report(2, QStringLiteral("a copy started onto %1, which held the newest generation %2, from slot %3 "
                                 "(drive %4), which holds %5")
                      .arg(where, rBefore.Text())
                      .arg(rEvent.iSourceSlot)
                      .arg(rEvent.uiSourceDrive)
                      .arg(rEvent.SourceContent.Text()));
}

void InvariantChecker::InstallSent(const WorldView& rBefore)
{
    // While this flag is set, table changes Take queues carry bInInstall, so CloseChanges leaves
    // them for InstallAnswered.
    bInstalling = true;
    TablesBeforeInstall.clear();
    for (const WorldView::Box& rBox : rBefore.Boxes)
        TablesBeforeInstall.append(rBox.Recorded);
}

void InvariantChecker::InstallAnswered(bool bSuccess, const WorldView& rAfter)
{
    bInstalling = false;
    // Every pending install change loses its flag and is judged at the next close. If the install
    // failed, it stays unaccounted and is reported if its slot holds a half.
    for (TableChange& rChange : Changes) {
        if (!rChange.bInInstall || rChange.bAccounted)
            continue;
        rChange.bInInstall = false;
        if (!bSuccess)
            continue;
        // A slot whose drive holds none of the map written may record what
        // it likes; one that holds a half may take only a drive no slot
        // expected before.
        const bool bHoldsNothing = PartitionsOn(rAfter, rChange.iBox, rChange.iSlot) == 0;
        const SimDrive* pDrive = rAfter.DriveIn(rChange.iBox, rChange.iSlot);
        bool bNew = pDrive && !rChange.To.isEmpty() && rChange.To == pDrive->ReportedSerial().left(20);
        // Any box's table from before the install that already held the new serial makes the drive
        // one a slot expected.
        for (const QStringList& rTable : TablesBeforeInstall)
            if (rTable.contains(rChange.To))
                bNew = false;
        rChange.bAccounted = bHoldsNothing || bNew;
    }
}

void InvariantChecker::CloseChanges(const WorldView& rWorld, int iBox)
{
    // The loop walks backwards so that removeAt does not shift changes not yet visited. An iBox of
    // -1 closes the changes of every box.
    for (int i = int(Changes.size()) - 1; i >= 0; --i) {
        const TableChange& rChange = Changes[i];
        if (iBox >= 0 && rChange.iBox != iBox)
            continue;
        if (rChange.bInInstall)
            continue;
        // A slot that holds no half of the map may record whatever drive:
        // no data of its box is at stake there.
        if (!rChange.bAccounted && PartitionsOn(rWorld, rChange.iBox, rChange.iSlot) > 0)
            Report(6, QStringLiteral("the drive table of box %1 slot %2 changed from '%3' to '%4' (the slot holds "
                                     "%5) without a mount, a copy start onto the slot, or an install of a drive "
                                     "no slot expected")
                          .arg(rChange.iBox)
                          .arg(rChange.iSlot)
                          .arg(rChange.From, rChange.To, DriveText(rWorld, rChange.iBox, rChange.iSlot)));
        Changes.removeAt(i);
    }
}

int InvariantChecker::PartitionsOn(const WorldView& rWorld, int iBox, int iSlot) const
{
    int count = 0;
    // A box out of range counts 0. Otherwise this counts the halves of every piece of the box on
    // that slot.
    if (iBox < 0 || iBox >= rWorld.Boxes.size())
        return 0;
    for (const WorldView::Piece& rPiece : rWorld.Boxes[iBox].Pieces)
        for (const SimLayout::Half& rHalf : rPiece.Layout.Halves)
            if (rHalf.Place.iSlot == iSlot)
                ++count;
    return count;
}

bool InvariantChecker::IsGoodHalf(const WorldView& rWorld, int iBox, const SimLayout::Half& rHalf,
                                  const WorldView::Piece& rPiece) const
{
    const SimDrive* pDrive = rWorld.DriveIn(iBox, rHalf.Place.iSlot);
    // A good half has status 0 and sits on a present drive that has not failed and that
    // HoldsItsDrive accepts. The content at the half's start must be exactly the piece's newest
    // generation.
    return rHalf.iStatus == 0 && pDrive && !pDrive->bFailed && rWorld.HoldsItsDrive(iBox, rHalf.Place.iSlot)
           && rWorld.ContentAt(iBox, rHalf.Place.iSlot, rHalf.Place.uiStart) == SimContent{rPiece.DataSet, rPiece.uiNewest};
}

QString InvariantChecker::UsableTarget(const WorldView& rWorld, int iBox, const WorldView::Piece& rPiece) const
{
    const WorldView::Box& rBox = rWorld.Boxes[iBox];
    // All halves are taken to share the first half's size, and a layout without halves gives 0.
    const quint64 size = rPiece.Layout.Halves.isEmpty() ? 0 : rPiece.Layout.Halves.first().Place.uiSize;
    // A working drive with a serial number that no other slot records.
    auto fit = [&](int iSlot, quint64 uiEnd) {
        const SimDrive* pDrive = rWorld.DriveIn(iBox, iSlot);
        return pDrive && !pDrive->bFailed && !pDrive->ReportedSerial().isEmpty()
               && rWorld.RecordedElsewhere(pDrive->ReportedSerial(), iBox, iSlot).iBox < 0
               && pDrive->uiCapacity >= uiEnd;
    };
    QList<int> slotsOfPiece;
    for (const SimLayout::Half& rHalf : rPiece.Layout.Halves)
        slotsOfPiece << rHalf.Place.iSlot;
    // Targets are tried in three tiers, and the first that fits is returned. The first tier is the
    // own slot of a half that is not good, when that slot holds only that half. In place, the
    // drive must reach start plus size: a half at 1024 MiB of 4096 MiB needs 5120 MiB of capacity.
    for (const SimLayout::Half& rHalf : rPiece.Layout.Halves) {
        if (IsGoodHalf(rWorld, iBox, rHalf, rPiece))
            continue;
        // In place: the half's own slot, its drive holding no other half.
        if (PartitionsOn(rWorld, iBox, rHalf.Place.iSlot) == 1 && fit(rHalf.Place.iSlot, rHalf.Place.uiStart + size))
            return QStringLiteral("in place on %1").arg(DriveText(rWorld, iBox, rHalf.Place.iSlot));
    }
    QList<int> spares;
    for (const SimHotSpare& rSpare : rBox.Spares)
        spares << rSpare.iDriveId;
    // The second tier is a hot spare of this volume (its iDriveId used as a slot) that is none of
    // the piece's slots and holds no half. Only the size has to fit.
    for (const SimHotSpare& rSpare : rBox.Spares) {
        if (rSpare.iVolumeId == rPiece.Layout.iVolumeId && !slotsOfPiece.contains(rSpare.iDriveId)
            && PartitionsOn(rWorld, iBox, rSpare.iDriveId) == 0 && fit(rSpare.iDriveId, size))
            return QStringLiteral("the hot spare, %1").arg(DriveText(rWorld, iBox, rSpare.iDriveId));
    }
    // The third tier is any slot that is neither the piece's nor a spare's and that holds no half.
    for (int s = 0; s < Sim::kSlots; ++s) {
        if (!slotsOfPiece.contains(s) && !spares.contains(s) && PartitionsOn(rWorld, iBox, s) == 0 && fit(s, size))
            return QStringLiteral("the free %1 in slot %2").arg(DriveText(rWorld, iBox, s)).arg(s);
    }
    return QString();
}

void InvariantChecker::Settled(const WorldView& rWorld, int iPolicy, bool bCopiesEnded)
{
    // Queued table changes are judged against the settled world before homes are renewed from it.
    CloseChanges(rWorld);
    NoteHomes(rWorld);
    for (int b = 0; b < rWorld.Boxes.size(); ++b) {
        const WorldView::Box& rBox = rWorld.Boxes[b];
        for (const WorldView::Piece& rPiece : rBox.Pieces) {
            // Pieces without a data set or with newest generation 0 are never judged.
            if (rPiece.DataSet.isEmpty() || rPiece.uiNewest == 0)
                continue;
            const SimContent newest{rPiece.DataSet, rPiece.uiNewest};
            bool bServed = false;
            // Degraded as the chip's map says: a half broken (the daemon
            // marked it, or the chip could not write it), or rebuilding.
            QStringList degraded;
            for (const SimLayout::Half& rHalf : rPiece.Layout.Halves) {
                if (rHalf.iStatus != 0)
                    degraded << QStringLiteral("slot %1 %2").arg(rHalf.Place.iSlot).arg(rHalf.iStatus == 1 ? "rebuilding" : "broken");
                const int slot = rHalf.Place.iSlot;
                const SimContent held = rWorld.ContentAt(b, slot, rHalf.Place.uiStart);
                // Rule 1 skips halves whose slot fails HoldsItsDrive and drives that are twins of
                // another.
                if (rHalf.iStatus == 0 && rWorld.HoldsItsDrive(b, slot) && held != newest
                    && !IsClone(rWorld, rWorld.DriveIn(b, slot)))
                    Report(1, QStringLiteral("%1 (%2) is marked normal and holds %3; the newest is %4")
                                  .arg(HalfText(b, rHalf), DriveText(rWorld, b, slot), held.Text(), newest.Text()));
                if (IsGoodHalf(rWorld, b, rHalf, rPiece))
                    bServed = true;
            }
            // Exempt data sets are still judged by rule 1 above, but not by rules 2 to 4.
            if (ExemptSets.contains(rPiece.DataSet))
                continue;
            const QList<WorldView::Where> holders = rWorld.Holders(rPiece.DataSet, rPiece.uiNewest);
            if (holders.isEmpty()) {
                Report(2, QStringLiteral("no drive holds %1, the newest generation of box %2's volume %3")
                              .arg(newest.Text())
                              .arg(b)
                              .arg(rPiece.Layout.iVolumeId));
                continue;
            }
            // Every holder back in its home, where the map holds its half,
            // working.
            bool bAllBack = true;
            // A holder is back only when it is in this box, at one of the piece's half places, not
            // failed, and its noted home is that very slot. A holder in the pool or in another box
            // keeps bAllBack false.
            for (const WorldView::Where& rWhere : holders) {
                bool bBack = false;
                const auto home = Homes.constFind(rWhere.uiDrive);
                for (const SimLayout::Half& rHalf : rPiece.Layout.Halves)
                    if (rWhere.iBox == b && rWhere.iSlot == rHalf.Place.iSlot && rWhere.uiStart == rHalf.Place.uiStart
                        && !rWhere.bFailed && home != Homes.constEnd() && *home == qMakePair(b, rWhere.iSlot))
                        bBack = true;
                bAllBack = bAllBack && bBack;
            }
            if (bAllBack && !bServed)
                Report(3, QStringLiteral("box %1's volume %2 is locked out: every drive holding %3 is back in its "
                                         "half's slot, and no normal half on its drive serves it")
                              .arg(b)
                              .arg(rPiece.Layout.iVolumeId)
                              .arg(newest.Text()));
            // After a copy the chip ended with an error, the daemon tries
            // again at the next change, not at once.
            const quint8 copyStatus = rBox.State.Copy.uiStatus;
            const bool bCopyFailed = copyStatus == Sim::kCopyEepromError || copyStatus == Sim::kCopySourceError
                                     || copyStatus == Sim::kCopyDestinationError || copyStatus == Sim::kCopyDriveGone;
            // Rule 4 applies only under policy 1 or 2, once copies were let end, to a mirrored
            // piece with a good half and a degraded half, in a box where no copy runs and the
            // chip's last copy did not end in one of the four error statuses.
            if ((iPolicy == 1 || iPolicy == 2) && bCopiesEnded && bServed && !degraded.isEmpty()
                && rPiece.Layout.bMirrored && !rWorld.CopyRunning(b) && !bCopyFailed) {
                const QString target = UsableTarget(rWorld, b, rPiece);
                if (!target.isEmpty())
                    Report(4, QStringLiteral("box %1's volume %2 (%3) has a good half and a usable target (%4), and "
                                             "no copy runs")
                                  .arg(b)
                                  .arg(rPiece.Layout.iVolumeId)
                                  .arg(degraded.join(QStringLiteral(", ")), target));
            }
        }
    }
}

void InvariantChecker::MountAnswered(const WorldView& rWorld, int iBox, int iSlot, int iResult)
{
    // A mount that did not answer 0, or a box past the end of the list, is not judged.
    if (iResult != 0 || iBox >= rWorld.Boxes.size())
        return;
    const SimDrive* pDrive = rWorld.DriveIn(iBox, iSlot);
    const QString recorded = rWorld.Boxes[iBox].Recorded.value(iSlot);
    // The mount is false when the slot is empty, when its drive gives no serial, or when the table
    // does not record the first 20 characters of that serial.
    if (!pDrive || pDrive->ReportedSerial().isEmpty() || recorded != pDrive->ReportedSerial().left(20))
        Report(5, QStringLiteral("the mount of box %1 slot %2 (%3) answered 0, and the drive table records '%4' there")
                      .arg(iBox)
                      .arg(iSlot)
                      .arg(DriveText(rWorld, iBox, iSlot), recorded));
}

void InvariantChecker::RebuildAnswered(const WorldView& rWorld, int iBox, int iSlot, int iResult)
{
    // Nothing is judged while a copy runs in the box, since the rebuild may be that copy.
    if (iResult != 0 || iBox >= rWorld.Boxes.size() || rWorld.CopyRunning(iBox))
        return;
    for (const WorldView::Piece& rPiece : rWorld.Boxes[iBox].Pieces) {
        if (rPiece.DataSet.isEmpty() || rPiece.uiNewest == 0 || !rPiece.Layout.bMirrored)
            continue;
        bool bGoodPartner = false;
        // A partner counts only if it is a good half on another slot.
        for (const SimLayout::Half& rHalf : rPiece.Layout.Halves)
            if (rHalf.Place.iSlot != iSlot && IsGoodHalf(rWorld, iBox, rHalf, rPiece))
                bGoodPartner = true;
        for (const SimLayout::Half& rHalf : rPiece.Layout.Halves) {
            if (rHalf.Place.iSlot != iSlot || rHalf.iStatus != 2 || !bGoodPartner)
                continue;
            const SimDrive* pDrive = rWorld.DriveIn(iBox, iSlot);
            // Only a half that could be copied in place is blamed: status 2 on a working drive
            // with a serial, holding no other half, and recorded by no other slot.
            if (!pDrive || pDrive->bFailed || pDrive->ReportedSerial().isEmpty() || PartitionsOn(rWorld, iBox, iSlot) != 1
                || rWorld.RecordedElsewhere(pDrive->ReportedSerial(), iBox, iSlot).iBox >= 0)
                continue;
            Report(5, QStringLiteral("the rebuild of box %1 slot %2 answered 0, and its broken half at %3 has a good "
                                     "partner and no copy")
                          .arg(iBox)
                          .arg(iSlot)
                          .arg(rHalf.Place.uiStart >> 20));
        }
    }
}
