/*
 * Builds a snapshot of every box's chip state and the folder's pool, and answers questions about
 * it. Read loads each box file, then derives its serial number, recorded serials, hot spares and
 * map pieces, matching each piece to a data set. The query methods work only on Boxes and Pool,
 * looking up drives by slot or id, holders of a generation, or serials recorded in other slots.
 * Describe renders the snapshot as text, and Digest hashes the fields that are compared between
 * readings.
 */
#include "WorldView.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFileInfo>

#include "SimBoxFile.h"
#include "SimConstants.h"
#include "SimPool.h"
#include "SimTruth.h"

namespace {

// The data set that follows a piece: the one with its places.
const SimDataSet* DataSetOf(const SimBoxState& rState, const SimLayout::Piece& rPiece)
{
    // An exact match of places comes first. Otherwise the first data set sharing any place is
    // used. When neither exists the result is null, and the piece keeps an empty DataSet and
    // generation 0.
    const QList<SimPlace> places = SimLayout::PlacesOf(rPiece);
    for (const SimDataSet& rSet : rState.DataSets)
        if (rSet.Places == places)
            return &rSet;
    for (const SimDataSet& rSet : rState.DataSets)
        if (SimLayout::SharesPlace(rPiece, rSet.Places))
            return &rSet;
    return nullptr;
}

} // namespace

bool WorldView::Read(const QStringList& rBoxPaths, WorldView& rWorld, QString& rError)
{
    // The snapshot is built in a local, so rWorld is left unchanged when any box or the pool fails
    // to load.
    WorldView world;
    for (const QString& rPath : rBoxPaths) {
        Box box;
        box.Path = rPath;
        if (!SimBoxFile::Load(rPath, box.State, rError))
            return false;
        box.Serial = box.State.SerialNumber();
        box.Recorded = SimTruth::RecordedSerials(box.State.Eeprom0);
        // Hot spares are decoded from the EEPROM slice at kEepromHotSpare, kHotSpareSize bytes
        // long.
        SimCodec::DecodeHotSpares(box.State.Eeprom0.mid(Sim::kEepromHotSpare, Sim::kHotSpareSize), box.Spares);
        // Pieces come from the live map table bytes of the data area, in the order
        // SimLayout::Pieces returns them.
        for (const SimLayout::Piece& rLayout : SimLayout::Pieces(box.State.Data.mid(Sim::kDataLiveMap, Sim::kMapTableSize))) {
            Piece piece;
            piece.Layout = rLayout;
            if (const SimDataSet* pSet = DataSetOf(box.State, rLayout)) {
                piece.DataSet = pSet->Id;
                piece.uiNewest = pSet->uiNewest;
            }
            box.Pieces.append(piece);
        }
        world.Boxes.append(box);
    }
    // The pool is read from the folder of the first box path. With no paths, nothing is read and
    // the snapshot is empty.
    if (!rBoxPaths.isEmpty() && !SimPool::Read(SimPool::FolderOf(rBoxPaths.first()), world.Pool, rError))
        return false;
    rWorld = world;
    return true;
}

const SimDrive* WorldView::DriveIn(int iBox, int iSlot) const
{
    // Out-of-range indices and slots without a present drive both give null.
    if (iBox < 0 || iBox >= Boxes.size() || iSlot < 0 || iSlot >= Sim::kSlots)
        return nullptr;
    const SimDrive& rDrive = Boxes[iBox].State.aDrives[iSlot];
    return rDrive.bPresent ? &rDrive : nullptr;
}

const SimDrive* WorldView::Drive(quint32 uiId) const
{
    // Slots are searched box by box before the pool, so a drive found in a slot wins over a pool
    // entry with the same id.
    for (int b = 0; b < Boxes.size(); ++b)
        for (int s = 0; s < Sim::kSlots; ++s)
            if (const SimDrive* pDrive = DriveIn(b, s); pDrive && pDrive->uiId == uiId)
                return pDrive;
    for (const SimDrive& rDrive : Pool)
        if (rDrive.uiId == uiId)
            return &rDrive;
    return nullptr;
}

bool WorldView::HoldsItsDrive(int iBox, int iSlot) const
{
    return iBox >= 0 && iBox < Boxes.size() && SimTruth::HoldsItsDrive(Boxes[iBox].State, iSlot);
}

SimContent WorldView::ContentAt(int iBox, int iSlot, quint64 uiStart) const
{
    const SimDrive* pDrive = DriveIn(iBox, iSlot);
    return pDrive ? SimTruth::ContentAt(*pDrive, uiStart) : SimContent();
}

quint32 WorldView::Newest(const QString& rDataSet) const
{
    for (const Box& rBox : Boxes)
        for (const SimDataSet& rSet : rBox.State.DataSets)
            if (rSet.Id == rDataSet)
                return rSet.uiNewest;
    return 0;
}

bool WorldView::IsLive(const QString& rDataSet) const
{
    for (const Box& rBox : Boxes)
        for (const SimDataSet& rSet : rBox.State.DataSets)
            if (rSet.Id == rDataSet)
                return true;
    return false;
}

QList<WorldView::Where> WorldView::Holders(const QString& rDataSet, quint32 uiGeneration) const
{
    QList<Where> holders;
    const SimContent wanted{rDataSet, uiGeneration};
    // Copy targets are skipped. Every matching extent adds its own entry, so one drive can appear
    // more than once. Pool drives get box and slot -1, so InPool() is true for them.
    auto look = [&](const SimDrive& rDrive, int iBox, int iSlot) {
        for (const SimExtent& rExtent : rDrive.Extents) {
            if (!rExtent.bCopyTarget && rExtent.Content == wanted) {
                Where where;
                where.iBox = iBox;
                where.iSlot = iSlot;
                where.uiDrive = rDrive.uiId;
                where.bFailed = rDrive.bFailed;
                where.uiStart = rExtent.uiStart;
                holders.append(where);
            }
        }
    };
    for (int b = 0; b < Boxes.size(); ++b)
        for (int s = 0; s < Sim::kSlots; ++s)
            if (const SimDrive* pDrive = DriveIn(b, s))
                look(*pDrive, b, s);
    for (const SimDrive& rDrive : Pool)
        look(rDrive, -1, -1);
    return holders;
}

WorldView::Where WorldView::RecordedElsewhere(const QString& rSerial, int iBox, int iSlot) const
{
    Where where;
    // An empty serial never matches and gives box -1.
    if (rSerial.isEmpty())
        return where;
    for (int b = 0; b < Boxes.size(); ++b) {
        for (int s = 0; s < Sim::kSlots; ++s) {
            // Recorded serials are compared against at most the first 20 characters of the given
            // serial. A slot past the end of Recorded reads as empty and never matches the
            // non-empty serial.
            if ((b != iBox || s != iSlot) && Boxes[b].Recorded.value(s) == rSerial.left(20)) {
                where.iBox = b;
                where.iSlot = s;
                return where;
            }
        }
    }
    return where;
}

bool WorldView::CopyRunning(int iBox) const
{
    return iBox >= 0 && iBox < Boxes.size() && Boxes[iBox].State.Copy.uiStatus == Sim::kCopyRunning;
}

QString WorldView::Describe() const
{
    QStringList lines;
    for (int b = 0; b < Boxes.size(); ++b) {
        const Box& rBox = Boxes[b];
        QStringList pieces;
        for (const Piece& rPiece : rBox.Pieces) {
            QStringList halves;
            for (const SimLayout::Half& rHalf : rPiece.Layout.Halves)
                halves.append(QStringLiteral("%1@%2/s%3")
                                  .arg(rHalf.Place.iSlot)
                                  .arg(rHalf.Place.uiStart >> 20)
                                  .arg(rHalf.iStatus == 2 ? 3 : rHalf.iStatus));
            pieces.append(QStringLiteral("v%1 %2 [%3 g%4]")
                              .arg(rPiece.Layout.iVolumeId)
                              .arg(halves.join(QLatin1Char(' ')), rPiece.DataSet)
                              .arg(rPiece.uiNewest));
        }
        QStringList slotTexts;
        for (int s = 0; s < Sim::kSlots; ++s) {
            const SimDrive* pDrive = DriveIn(b, s);
            QString holds = pDrive ? QStringLiteral("d%1").arg(pDrive->uiId) : QStringLiteral("-");
            if (pDrive && pDrive->bFailed)
                holds += QStringLiteral("!");
            // An absent slot iterates an empty list, so it shows only "-".
            for (const SimExtent& rExtent : pDrive ? pDrive->Extents : QList<SimExtent>())
                holds += QStringLiteral(" %1:%2").arg(rExtent.uiStart >> 20).arg(rExtent.bCopyTarget ? QStringLiteral("copying") : rExtent.Content.Text());
            // A slot with no recorded serial prints empty quotes.
            slotTexts.append(QStringLiteral("%1 '%2' %3").arg(s).arg(rBox.Recorded.value(s), holds));
        }
        lines.append(QStringLiteral("box %1: %2 | copy %3 | %4")
                         .arg(b)
                         .arg(pieces.join(QStringLiteral(", ")))
                         .arg(rBox.State.Copy.uiStatus)
                         .arg(slotTexts.join(QStringLiteral("; "))));
    }
    QStringList pool;
    for (const SimDrive& rDrive : Pool) {
        QString holds = QStringLiteral("d%1").arg(rDrive.uiId);
        for (const SimExtent& rExtent : rDrive.Extents)
            holds += QStringLiteral(" %1:%2").arg(rExtent.uiStart >> 20).arg(rExtent.Content.Text());
        pool.append(holds);
    }
    lines.append(QStringLiteral("pool: %1").arg(pool.join(QStringLiteral("; "))));
    return lines.join(QLatin1Char('\n'));
}

QByteArray WorldView::Digest() const
{
    QByteArray bytes;
    {
        QDataStream s(&bytes, QIODevice::WriteOnly);
        for (const Box& rBox : Boxes) {
            const SimBoxState& st = rBox.State;
            // For each box the stream takes the live map table, 0x1000 bytes from kEepromMapCopy1,
            // and the event count. It then adds each drive's presence, failure, id and reported
            // serial, the copy's command fields without progress, and the fault counters. Pool
            // drives contribute only their ids.
            s << st.Data.mid(Sim::kDataLiveMap, Sim::kMapTableSize) << st.Eeprom0.mid(Sim::kEepromMapCopy1, 0x1000)
              << st.uiEventCount;
            for (const SimDrive& rDrive : st.aDrives)
                s << rDrive.bPresent << rDrive.bFailed << rDrive.uiId << rDrive.ReportedSerial();
            const SimCopy& c = st.Copy;
            s << c.uiStatus << c.uiCommandID << c.uiRequested << c.iSourceDrive << c.aDestDrive[0];
            const SimFaults& f = st.Faults;
            s << f.uiOpenFailures << f.uiIoErrorCountdown << f.uiShortReads << f.uiZeroReads << f.uiKillHostCountdown;
        }
        for (const SimDrive& rDrive : Pool)
            s << rDrive.uiId;
    }
    // Two snapshots compare equal when these SHA-1 values match.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}
