/*
 * Keeps, beside the simulated chip's state, a record of what each drive's stretches hold and which
 * data sets the live map's pieces carry, and logs each change as an event in the box state.
 * FollowLayout lines the data sets up with the map's pieces. HostWrite runs FollowLayout first,
 * then indexes the data sets by piece number, raises a set's generation and stamps it onto each
 * written half. CopyCommanded, SlotChanged and CopyEnded track a copy's destination stretches
 * through flags on the extent. Only a copy run whole, from one source, with every write to its set
 * counted, ends holding the source's content.
 */
#include "SimTruth.h"

#include "SimBoxState.h"
#include "SimCodec.h"
#include "SimConstants.h"

namespace {

// Cuts the live map out of the box's data area; HostWrite edits such a copy and writes it back
// with QByteArray::replace.
QByteArray LiveMap(const SimBoxState& rState)
{
    return rState.Data.mid(Sim::kDataLiveMap, Sim::kMapTableSize);
}

bool IsSlot(int iSlot)
{
    // Accepts slot numbers from 0 to Sim::kSlots - 1.
    return iSlot >= 0 && iSlot < Sim::kSlots;
}

// An event about the stretch of the drive in the slot, with what it held.
SimEvent EventOn(quint8 uiKind, int iSlot, const SimDrive& rDrive, const SimExtent& rExtent)
{
    SimEvent event;
    event.uiKind = uiKind;
    event.iSlot = iSlot;
    event.uiDrive = rDrive.uiId;
    event.uiStart = rExtent.uiStart;
    // A stretch that a copy is still writing holds nothing whole, so the event records empty
    // content for it rather than what the extent last held.
    event.Content = rExtent.bCopyTarget ? SimContent() : rExtent.Content;
    return event;
}

} // namespace

void SimTruth::FollowLayout(SimBoxState& rState, const QString& rBoxName)
{
    // Each piece claims the first data set not yet claimed that shares one of its places, so two
    // pieces never carry on the same set. A set that no piece claims is dropped when DataSets is
    // replaced. The result lists the sets in the order of the pieces, which HostWrite relies on
    // when it indexes DataSets by piece number.
    const QList<SimLayout::Piece> pieces = SimLayout::Pieces(LiveMap(rState));
    QList<SimDataSet> next;
    QList<bool> taken(rState.DataSets.size(), false);
    for (const SimLayout::Piece& rPiece : pieces) {
        SimDataSet set;
        for (int j = 0; j < rState.DataSets.size(); ++j) {
            if (!taken[j] && SimLayout::SharesPlace(rPiece, rState.DataSets[j].Places)) {
                taken[j] = true;
                set = rState.DataSets[j];
                break;
            }
        }
        // A piece that matched no set gets a new name. The count is raised before use, so with a
        // count of 2 and box name "box" the set becomes "box:3".
        if (set.Id.isEmpty())
            set.Id = QStringLiteral("%1:%2").arg(rBoxName).arg(++rState.uiDataSetCount);
        // A carried-on set keeps its Id and generations but takes the piece's current volume and
        // places.
        set.iVolumeId = rPiece.iVolumeId;
        set.Places = SimLayout::PlacesOf(rPiece);
        next.append(set);
    }
    rState.DataSets = next;
}

const SimDataSet* SimTruth::DataSetAt(const SimBoxState& rState, int iSlot, quint64 uiStart)
{
    // Returns the first set with a place at exactly this slot and start sector. The pointer points
    // into DataSets and is good only until DataSets is next replaced, as FollowLayout does.
    for (const SimDataSet& rSet : rState.DataSets)
        for (const SimPlace& rPlace : rSet.Places)
            if (rPlace.iSlot == iSlot && rPlace.uiStart == uiStart)
                return &rSet;
    return nullptr;
}

SimDataSet* SimTruth::FindDataSet(SimBoxState& rState, const QString& rId)
{
    for (SimDataSet& rSet : rState.DataSets)
        if (rSet.Id == rId)
            return &rSet;
    return nullptr;
}

QStringList SimTruth::RecordedSerials(const QByteArray& rEeprom0)
{
    QStringList serials;
    const QByteArray table = rEeprom0.mid(Sim::kEepromDriveInfo, Sim::kDriveInfoSize);
    // Decodes the drive table's entry for each of the Sim::kSlots slots in order, so index i of
    // the list is slot i's recorded serial.
    for (int slot = 0; slot < Sim::kSlots; ++slot)
        serials.append(SimCodec::DecodeDriveInfo(table, slot).Serial);
    return serials;
}

QString SimTruth::RecordedSerial(const SimBoxState& rState, int iSlot)
{
    return SimCodec::DecodeDriveInfo(rState.Eeprom0.mid(Sim::kEepromDriveInfo, Sim::kDriveInfoSize), iSlot).Serial;
}

bool SimTruth::HoldsItsDrive(const SimBoxState& rState, int iSlot)
{
    if (!IsSlot(iSlot) || !rState.aDrives[iSlot].bPresent)
        return false;
    const QString recorded = RecordedSerial(rState, iSlot);
    // An empty record accepts any drive. Otherwise the drive's reported serial is cut to its first
    // 20 characters before comparing, so a longer reported serial still matches a record of its
    // first 20.
    return recorded.isEmpty() || recorded == rState.aDrives[iSlot].ReportedSerial().left(20);
}

bool SimTruth::IsCopyDestination(const SimBoxState& rState, const SimLayout::Half& rHalf)
{
    const SimCopy& c = rState.Copy;
    // A running or stopped copy writes its destinations; a finished one still counts a destination
    // only while the map gives the half status 1.
    const bool bActive = c.uiStatus == Sim::kCopyRunning || c.uiStatus == Sim::kCopyStopped;
    if (!bActive && !(c.uiStatus == Sim::kCopyDone && rHalf.iStatus == 1))
        return false;
    // Matches the half's exact slot and start against the four destination entries, using the
    // start of the stretch that CopyCommanded worked out rather than where the job stands.
    for (int i = 0; i < 4; ++i)
        if (c.aDestDrive[i] == rHalf.Place.iSlot && c.aDestExtent[i] == rHalf.Place.uiStart)
            return true;
    return false;
}

const SimExtent* SimTruth::FindExtent(const SimDrive& rDrive, quint64 uiStart)
{
    for (const SimExtent& rExtent : rDrive.Extents)
        if (rExtent.uiStart == uiStart)
            return &rExtent;
    return nullptr;
}

SimContent SimTruth::ContentAt(const SimDrive& rDrive, quint64 uiStart)
{
    const SimExtent* pExtent = FindExtent(rDrive, uiStart);
    // A missing stretch and one a copy is still writing both read as empty content.
    return pExtent && !pExtent->bCopyTarget ? pExtent->Content : SimContent();
}

// Finds the stretch starting at uiStart or appends a new one; a size of 0 keeps an existing
// stretch's size. The returned reference points into Extents and must not be used after Extents
// changes, as it does in SpoilOverlaps.
SimExtent& SimTruth::ExtentOf(SimDrive& rDrive, quint64 uiStart, quint64 uiSize)
{
    for (SimExtent& rExtent : rDrive.Extents) {
        if (rExtent.uiStart == uiStart) {
            if (uiSize)
                rExtent.uiSize = uiSize;
            return rExtent;
        }
    }
    SimExtent extent;
    extent.uiStart = uiStart;
    extent.uiSize = uiSize;
    rDrive.Extents.append(extent);
    return rDrive.Extents.last();
}

void SimTruth::SpoilOverlaps(SimDrive& rDrive, quint64 uiStart, quint64 uiSize)
{
    // Walks backwards so that removing an entry does not skip the one after it. The stretch
    // starting at uiStart itself is kept; every other stretch overlapping it is dropped, not
    // merely cleared.
    for (int i = rDrive.Extents.size() - 1; i >= 0; --i) {
        const SimExtent& rOther = rDrive.Extents[i];
        if (rOther.uiStart != uiStart && rOther.Overlaps(uiStart, uiSize))
            rDrive.Extents.removeAt(i);
    }
}

bool SimTruth::TookEveryWrite(const SimBoxState& rState, const SimExtent& rExtent)
{
    // A stretch tied to no set passes. Otherwise the set's generation must have risen by exactly
    // the writes counted onto the stretch since the copy began: base 5, newest 8 and 3 counted
    // writes pass, while a write that reached the set but not this half leaves 2 counted and
    // fails.
    if (rExtent.CopySet.isEmpty())
        return true;
    for (const SimDataSet& rSet : rState.DataSets)
        if (rSet.Id == rExtent.CopySet)
            return rSet.uiNewest - rExtent.uiCopyBase == rExtent.uiCopyWrites;
    // The volume is gone from the map: nothing it was copied for is known.
    return false;
}

void SimTruth::CopyCommanded(SimBoxState& rState, qint64 nowMs)
{
    SimCopy& c = rState.Copy;
    // How far a resumed job has already gone: requested minus remaining, or 0 when remaining is
    // larger. With 1000 requested and 400 remaining the offset is 600, so a source start of 10600
    // gives a source stretch at 10000. The destinations are moved back the same way, so stretches
    // are keyed by where the copy began.
    const quint64 offset = c.uiRequested >= c.uiRemaining ? c.uiRequested - c.uiRemaining : 0;
    c.uiSourceExtent = c.uiSourceStart >= offset ? c.uiSourceStart - offset : 0;
    for (int i = 0; i < 4; ++i)
        c.aDestExtent[i] = c.aDestStart[i] >= offset ? c.aDestStart[i] - offset : 0;
    // A copy the chip ends at once (a drive missing or failed) writes
    // nothing.
    auto runs = [&](int slot) {
        return IsSlot(slot) && rState.aDrives[slot].bPresent && !rState.aDrives[slot].bFailed;
    };
    if (c.uiStatus != Sim::kCopyRunning || !runs(c.iSourceDrive))
        return;
    // Destination entries below 0 are unused; any used one on a missing or failed drive stops the
    // whole copy.
    for (int i = 0; i < 4; ++i)
        if (c.aDestDrive[i] >= 0 && !runs(c.aDestDrive[i]))
            return;
    const SimDrive* pSource = &rState.aDrives[c.iSourceDrive];
    for (int i = 0; i < 4; ++i) {
        const int slot = c.aDestDrive[i];
        if (!IsSlot(slot) || !rState.aDrives[slot].bPresent)
            continue;
        SimDrive& rDrive = rState.aDrives[slot];
        SimExtent& rExtent = ExtentOf(rDrive, c.aDestExtent[i], c.uiRequested);
        // The event is built before the stretch is cleared below, so it records what the
        // destination held when the copy started.
        SimEvent event = EventOn(SimEvent::CopyStarted, slot, rDrive, rExtent);
        event.iSourceSlot = c.iSourceDrive;
        event.uiSourceDrive = pSource ? pSource->uiId : 0;
        event.uiSourceStart = c.uiSourceExtent;
        event.SourceContent = pSource ? ContentAt(*pSource, c.uiSourceExtent) : SimContent();
        event.uiOffset = offset;
        const SimDataSet* pSet = DataSetAt(rState, slot, rExtent.uiStart);
        const QString set = pSet ? pSet->Id : QString();
        event.DataSet = set;
        // A resumed copy carries on the one it continues only while that
        // one could still end whole: the same source all along, every write
        // since taken.
        const bool bContinues = offset > 0 && rExtent.bCopyTarget && rExtent.bFromStart
                                && rExtent.uiSourceDrive == event.uiSourceDrive
                                && rExtent.uiSourceStart == c.uiSourceExtent && rExtent.CopySet == set
                                && TookEveryWrite(rState, rExtent);
        // A new copy, or one that cannot continue, restarts the bookkeeping. It can end whole only
        // if it starts at offset 0, and writes are counted from the set's newest generation at
        // this moment.
        if (!bContinues) {
            rExtent.bCopyTarget = true;
            rExtent.bFromStart = offset == 0;
            rExtent.CopySet = set;
            rExtent.uiCopyBase = pSet ? pSet->uiNewest : 0;
            rExtent.uiCopyWrites = 0;
            rExtent.uiSourceDrive = event.uiSourceDrive;
            rExtent.uiSourceStart = c.uiSourceExtent;
        }
        // Even a continuing copy leaves the stretch empty until CopyEnded decides what it holds.
        rExtent.Content = SimContent();
        // Stretches at other starts that overlap the copied range lose what they held.
        SpoilOverlaps(rDrive, rExtent.uiStart, c.uiRequested);
        rState.Log(event, nowMs);
    }
}

void SimTruth::CopyEnded(SimBoxState& rState, qint64 nowMs)
{
    const SimCopy& c = rState.Copy;
    const bool bDone = c.uiStatus == Sim::kCopyDone;
    const bool bHasSource = IsSlot(c.iSourceDrive) && rState.aDrives[c.iSourceDrive].bPresent;
    const SimDrive* pSource = bHasSource ? &rState.aDrives[c.iSourceDrive] : nullptr;
    for (int i = 0; i < 4; ++i) {
        const int slot = c.aDestDrive[i];
        // The end is logged for each used destination slot, even when its drive is gone; the
        // event's drive and content then stay at their defaults.
        if (!IsSlot(slot))
            continue;
        SimEvent event;
        event.uiKind = SimEvent::CopyEnded;
        event.uiStatus = c.uiStatus;
        event.iSlot = slot;
        event.uiStart = c.aDestExtent[i];
        SimDrive& rDrive = rState.aDrives[slot];
        if (rDrive.bPresent) {
            event.uiDrive = rDrive.uiId;
            // ExtentOf makes the stretch if the drive lacks it, so a drive put in after the copy
            // began still gets an entry.
            SimExtent& rExtent = ExtentOf(rDrive, c.aDestExtent[i], c.uiRequested);
            // Only a finished copy whose stretch is still a copy target gets content here. A
            // stopped or failed one leaves the stretch empty, as CopyCommanded cleared it, and
            // still a copy target.
            if (bDone && rExtent.bCopyTarget) {
                // The source's content arrives only if the copy ran from the start, with the same
                // present source drive and start all along, and every write to the set reached
                // this stretch. Otherwise the destination holds nothing whole. Either way it stops
                // being a copy target.
                const bool bWhole = rExtent.bFromStart && pSource && pSource->uiId == rExtent.uiSourceDrive
                                    && c.uiSourceExtent == rExtent.uiSourceStart && TookEveryWrite(rState, rExtent);
                rExtent.Content = bWhole ? ContentAt(*pSource, c.uiSourceExtent) : SimContent();
                rExtent.bCopyTarget = false;
            }
            event.Content = ContentAt(rDrive, c.aDestExtent[i]);
        }
        rState.Log(event, nowMs);
    }
}

void SimTruth::SlotChanged(SimBoxState& rState, int iSlot, quint32 uiOldDrive, qint64 nowMs)
{
    const SimCopy& c = rState.Copy;
    // Only a running copy is affected, and a change that leaves the same nonzero drive present is
    // no change.
    if (c.uiStatus != Sim::kCopyRunning || !IsSlot(iSlot))
        return;
    SimDrive& rNow = rState.aDrives[iSlot];
    if (rNow.bPresent && rNow.uiId == uiOldDrive && uiOldDrive != 0)
        return;
    for (int i = 0; i < 4; ++i) {
        if (c.aDestDrive[i] != iSlot || !rNow.bPresent)
            continue;
        // A drive now in a destination slot is written from wherever the job stands. Its stretch
        // becomes a copy target that can never end whole, and the event records its content before
        // it is cleared.
        SimExtent& rExtent = ExtentOf(rNow, c.aDestExtent[i], c.uiRequested);
        const SimEvent event = EventOn(SimEvent::CopyOntoNewDrive, iSlot, rNow, rExtent);
        rExtent.Content = SimContent();
        rExtent.bCopyTarget = true;
        rExtent.bFromStart = false;
        SpoilOverlaps(rNow, rExtent.uiStart, c.uiRequested);
        rState.Log(event, nowMs);
    }
    // The rest of the copy reads another drive: what it writes is mixed.
    if (c.iSourceDrive == iSlot) {
        for (int i = 0; i < 4; ++i) {
            const int slot = c.aDestDrive[i];
            if (!IsSlot(slot) || !rState.aDrives[slot].bPresent)
                continue;
            // Clearing bFromStart alone is enough to keep CopyEnded from granting the source's
            // content to any destination.
            ExtentOf(rState.aDrives[slot], c.aDestExtent[i], c.uiRequested).bFromStart = false;
        }
    }
}

void SimTruth::Mounted(SimBoxState& rState, int iSlot, qint64 nowMs)
{
    SimEvent event;
    event.uiKind = SimEvent::Mounted;
    event.iSlot = iSlot;
    // Drive id 0 is logged for an invalid slot or an empty one.
    event.uiDrive = IsSlot(iSlot) && rState.aDrives[iSlot].bPresent ? rState.aDrives[iSlot].uiId : 0;
    rState.Log(event, nowMs);
}

void SimTruth::DriveTableWritten(SimBoxState& rState, const QByteArray& rBefore, qint64 nowMs)
{
    // Only the decoded serials are compared, so a table write that changes nothing else the list
    // holds is not logged.
    const QStringList now = RecordedSerials(rState.Eeprom0);
    if (now == RecordedSerials(rBefore))
        return;
    SimEvent event;
    event.uiKind = SimEvent::DriveTableWritten;
    event.Serials = now;
    rState.Log(event, nowMs);
}

bool SimTruth::HostWrite(SimBoxState& rState, const QString& rBoxName, int iVolumeId, qint64 nowMs,
                         QString& rReport)
{
    // FollowLayout runs first and the pieces are read from the same live map, so
    // rState.DataSets[k] is the set of pieces[k].
    FollowLayout(rState, rBoxName);
    QByteArray live = LiveMap(rState);
    const QList<SimLayout::Piece> pieces = SimLayout::Pieces(live);
    bool bAny = false;
    bool bWrote = false;
    QStringList report;
    for (int k = 0; k < pieces.size(); ++k) {
        const SimLayout::Piece& rPiece = pieces[k];
        if (rPiece.iVolumeId != iVolumeId)
            continue;
        bAny = true;
        SimDataSet& rSet = rState.DataSets[k];
        QList<SimLayout::Half> written;
        QList<SimLayout::Half> missed;
        for (const SimLayout::Half& rHalf : rPiece.Halves) {
            // A half is wanted when its status is 0 or it is the copy's destination; other halves
            // are left alone. A wanted half counts as written only if its slot holds its recorded
            // drive and that drive has not failed.
            const bool bWanted = rHalf.iStatus == 0 || IsCopyDestination(rState, rHalf);
            const int slot = rHalf.Place.iSlot;
            if (!bWanted)
                continue;
            if (HoldsItsDrive(rState, slot) && !rState.aDrives[slot].bFailed)
                written.append(rHalf);
            else
                missed.append(rHalf);
        }
        // A stripe or a single partition is written whole or not at all; a
        // mirror as long as a normal half takes it (a copy's destination
        // alone holds no whole generation to write onto).
        bool bNormalWritten = false;
        for (const SimLayout::Half& rHalf : written)
            bNormalWritten = bNormalWritten || rHalf.iStatus == 0;
        // A mirror whose only written half is a copy destination is refused, and so is a stripe
        // with one half missing, even though its other half could be written.
        if (!bNormalWritten || (!rPiece.bMirrored && !missed.isEmpty())) {
            report.append(QStringLiteral("%1: no half can be written").arg(rSet.Id));
            continue;
        }
        const quint32 generation = ++rSet.uiNewest;
        for (const SimLayout::Half& rHalf : written) {
            SimDrive& rDrive = rState.aDrives[rHalf.Place.iSlot];
            SimExtent& rExtent = ExtentOf(rDrive, rHalf.Place.uiStart, rHalf.Place.uiSize);
            // On a copy target, a write for the copy's own set is counted for TookEveryWrite. A
            // write for another set means the stretch no longer holds one source's data, so it
            // cannot end whole.
            if (rExtent.bCopyTarget) {
                if (rExtent.CopySet == rSet.Id)
                    ++rExtent.uiCopyWrites;
                else
                    rExtent.bFromStart = false;
            } else if (generation == 1 || rExtent.Content == SimContent{rSet.Id, generation - 1}) {
                // The first write to a new volume lays its data down whole.
                rExtent.Content = {rSet.Id, generation};
            } else {
                // A half holding anything but the previous generation missed a write, so it gets
                // no generation: at generation 4, a half holding g3 moves to g4, while one holding
                // g2 becomes empty.
                rExtent.Content = SimContent();
            }
            SpoilOverlaps(rDrive, rHalf.Place.uiStart, rHalf.Place.uiSize);
        }
        for (const SimLayout::Half& rHalf : missed) {
            // As a mirroring controller degrades a member it cannot write,
            // in the live map and in the stored copies that hold the half.
            SimLayout::MarkBroken(live, rHalf.iEntry, rHalf.iPosition);
            // Each of the two stored map copies is marked only where its entry and position still
            // name the same slot and start, so a stored map laid out differently is left as it is.
            for (int copy : {Sim::kEepromMapCopy1, Sim::kEepromMapCopy2}) {
                QByteArray stored = rState.Eeprom0.mid(copy, Sim::kMapTableSize);
                int slot = -1;
                quint64 start = 0;
                if (SimLayout::PartitionAt(stored, rHalf.iEntry, rHalf.iPosition, slot, start)
                    && slot == rHalf.Place.iSlot && start == rHalf.Place.uiStart) {
                    SimLayout::MarkBroken(stored, rHalf.iEntry, rHalf.iPosition);
                    // Eeprom0 is updated at once, while Data's live map is written back only once,
                    // after the loop.
                    rState.Eeprom0.replace(copy, Sim::kMapTableSize, stored);
                }
            }
            SimEvent event;
            event.uiKind = SimEvent::HalfDegraded;
            event.iSlot = rHalf.Place.iSlot;
            event.uiDrive = rState.aDrives[rHalf.Place.iSlot].bPresent ? rState.aDrives[rHalf.Place.iSlot].uiId : 0;
            event.uiStart = rHalf.Place.uiStart;
            event.DataSet = rSet.Id;
            rState.Log(event, nowMs);
        }
        SimEvent event;
        event.uiKind = SimEvent::HostWrite;
        event.DataSet = rSet.Id;
        event.Content = {rSet.Id, generation};
        rState.Log(event, nowMs);
        // Reads like "box:3 g4 on 2 half(s), 1 marked broken"; the suffix is left out when nothing
        // was missed.
        report.append(QStringLiteral("%1 g%2 on %3 half(s)%4")
                          .arg(rSet.Id)
                          .arg(generation)
                          .arg(written.size())
                          .arg(missed.isEmpty() ? QString()
                                                : QStringLiteral(", %1 marked broken").arg(missed.size())));
        bWrote = true;
    }
    // The live map is written back even when no half was marked, in which case it is unchanged.
    rState.Data.replace(Sim::kDataLiveMap, Sim::kMapTableSize, live);
    if (!bAny)
        report.append(QStringLiteral("the map holds no volume %1").arg(iVolumeId));
    // The reports of all the volume's pieces are joined with "; ". The result is true when at
    // least one piece was written.
    rReport = report.join(QStringLiteral("; "));
    return bWrote;
}
