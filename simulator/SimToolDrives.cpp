// The box tool's drive commands: drives put into slots, pulled, swapped,
// failed and repaired, and the host's writes. A drive taken out of a slot
// goes into the folder's pool with what it holds, and can be plugged
// into any slot of any box of the folder.
#include "SimTool.h"

#include <QDateTime>
#include <QFileInfo>

#include "SimBoxFile.h"
#include "SimPool.h"
#include "SimToolArgs.h"
#include "SimTruth.h"

using UsageError = SimToolArgs::UsageError;
using Options = SimToolArgs::Options;

namespace {

qint64 NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Opens the pool of the box's folder on first use into the caller's pointer, so the pool lives for
// one change only; a pool that did not open throws its error as a QString.
SimPool& OpenPool(std::unique_ptr<SimPool>& rPool, const QString& rBoxPath)
{
    if (!rPool)
        rPool = std::make_unique<SimPool>(SimPool::FolderOf(rBoxPath));
    if (!rPool->IsOpen())
        throw rPool->Error();
    return *rPool;
}

// Puts the drive into the slot and tells the box's truth what changed.
void Place(SimBoxState& rState, int iSlot, const SimDrive& rDrive, qint64 nowMs)
{
    // A slot counts as holding its old drive only while bPresent is set; for an empty slot, 0 is
    // passed as the old id.
    const quint32 old = rState.aDrives[iSlot].bPresent ? rState.aDrives[iSlot].uiId : 0;
    rState.aDrives[iSlot] = rDrive;
    SimTruth::SlotChanged(rState, iSlot, old, nowMs);
}

} // namespace

// The fourth word is either a size, which makes a new drive, or the start of the options with
// --drive ID, which takes that drive out of the pool. Only the command replace may displace a
// drive already in the slot. Example: cmd box 2 4G makes a 4194304-sector drive with a generated
// serial, while cmd box 2 --drive 7 plugs in pool drive 7.
int SimTool::PutDrive(const QStringList& a, QTextStream& out)
{
    const QString cmd = a[0];
    const QString path = a[1];
    SimToolArgs::Need(a, 4, qPrintable(cmd));
    const int slot = SimToolArgs::ParseSlot(a[2]);
    const bool bFromPool = a[3].startsWith(QLatin1String("--"));
    const quint64 capacity = bFromPool ? 0 : SimToolArgs::ParseSize(a[3]);
    const Options o(a, bFromPool ? 3 : 4,
                    {QStringLiteral("serial"), QStringLiteral("model"), QStringLiteral("drive")},
                    {QStringLiteral("lba28"), QStringLiteral("no-serial")});
    // Exactly one source of the drive must be given, so a size together with --drive, or neither
    // of them, is refused.
    if (bFromPool != o.Has(QStringLiteral("drive")))
        throw UsageError{QStringLiteral("%1: a size for a new drive, or --drive ID for one of the pool").arg(cmd)};
    if (bFromPool && (o.Has(QStringLiteral("serial")) || o.Has(QStringLiteral("model")) || o.Has(QStringLiteral("lba28"))))
        throw UsageError{QStringLiteral("%1: a drive of the pool keeps its serial number, model and size").arg(cmd)};
    if (o.Has(QStringLiteral("serial")) && o.Has(QStringLiteral("no-serial")))
        throw UsageError{QStringLiteral("%1: --serial or --no-serial, not both").arg(cmd)};
    const quint32 fromPool = bFromPool ? SimToolArgs::ParseCount(o.Value(QStringLiteral("drive"))) : 0;
    const bool bReplace = cmd == QLatin1String("replace");
    quint32 placed = 0;
    quint32 pooled = 0;
    SimToolArgs::Change(path, [&](SimBoxState& st) {
        if (!bReplace && st.aDrives[slot].bPresent)
            throw UsageError{QStringLiteral("slot %1 holds a drive already (use replace)").arg(slot)};
        const qint64 now = NowMs();
        st.SettleCopy(now);
        std::unique_ptr<SimPool> pPool;
        // The pool is opened inside the box change, so a pool error throws before the box is
        // saved.
        SimPool& rPool = OpenPool(pPool, path);
        SimDrive drive;
        if (bFromPool) {
            if (!rPool.Take(fromPool, drive))
                throw UsageError{QStringLiteral("drive %1 is not in the pool").arg(fromPool)};
        } else {
            // The serial comes from --serial if given, is empty with --no-serial, and is otherwise
            // generated from the box serial and the slot.
            const QString serial = o.Has(QStringLiteral("serial")) ? o.Value(QStringLiteral("serial"))
                                   : o.Has(QStringLiteral("no-serial")) ? QString()
                                                                        : SimToolArgs::NewDriveSerial(st.SerialNumber(), slot);
            drive = SimToolArgs::MakeDrive(capacity, serial,
                                           o.Value(QStringLiteral("model"), SimToolArgs::DefaultModel(capacity)),
                                           !o.Has(QStringLiteral("lba28")));
            // Only a new drive gets an id from the pool; a drive taken from the pool keeps its
            // own.
            drive.uiId = rPool.NewDriveId();
        }
        // Applied to pool drives as well: bNoSerial follows this command's --no-serial, and the
        // mount count starts again at zero.
        drive.bPresent = true;
        drive.bNoSerial = o.Has(QStringLiteral("no-serial"));
        drive.uiMountCount = 0;
        // The displaced drive goes into the pool with what it holds, and Keep's result is printed
        // as its number.
        if (st.aDrives[slot].bPresent)
            pooled = rPool.Keep(st.aDrives[slot]);
        placed = drive.uiId;
        Place(st, slot, drive, now);
        // The pool is saved before Change saves the box, and a failed pool save throws, so the box
        // file is then not written.
        if (!rPool.Save())
            throw rPool.Error();
    });
    out << (bReplace ? "replaced" : "plugged") << " slot " << slot << ": drive " << placed;
    if (pooled)
        out << " (drive " << pooled << " into the pool)";
    out << "\n";
    return 0;
}

int SimTool::PullDrive(const QStringList& a, QTextStream& out)
{
    const QString cmd = a[0];
    SimToolArgs::Need(a, 3, qPrintable(cmd));
    if (a.size() > 3)
        throw UsageError{QStringLiteral("%1: unexpected argument '%2'").arg(cmd, a[3])};
    const QString path = a[1];
    const int slot = SimToolArgs::ParseSlot(a[2]);
    quint32 pooled = 0;
    SimToolArgs::Change(path, [&](SimBoxState& st) {
        SimDrive& d = st.aDrives[slot];
        if (!d.bPresent)
            throw UsageError{QStringLiteral("slot %1 is empty").arg(slot)};
        // Every command other than unplug only marks the drive: fail sets bFailed and any other
        // command clears it. The drive stays in its slot and no pool is opened.
        if (cmd != QLatin1String("unplug")) {
            d.bFailed = cmd == QLatin1String("fail");
            return;
        }
        const qint64 now = NowMs();
        st.SettleCopy(now);
        std::unique_ptr<SimPool> pPool;
        SimPool& rPool = OpenPool(pPool, path);
        // d refers into st, so the drive must be kept in the pool before Place overwrites that
        // slot with an empty drive.
        pooled = rPool.Keep(d);
        Place(st, slot, SimDrive(), now);
        if (!rPool.Save())
            throw rPool.Error();
    });
    out << cmd << " slot " << slot;
    if (pooled)
        out << ": drive " << pooled << " into the pool";
    out << "\n";
    return 0;
}

int SimTool::SwapDrives(const QStringList& a, QTextStream& out)
{
    SimToolArgs::Need(a, 5, "swap");
    if (a.size() > 5)
        throw UsageError{QStringLiteral("swap: unexpected argument '%1'").arg(a[5])};
    const QString first = a[1];
    const int firstSlot = SimToolArgs::ParseSlot(a[2]);
    const QString second = a[3];
    const int secondSlot = SimToolArgs::ParseSlot(a[4]);
    const QString firstBox = SimToolArgs::ExistingBox(first);
    const QString secondBox = SimToolArgs::ExistingBox(second);
    // The paths are compared in canonical form, so two spellings of one file count as the same
    // box.
    if (firstBox == secondBox && firstSlot == secondSlot)
        throw UsageError{QStringLiteral("swap: a slot with itself")};
    auto emptyBoth = [&]() {
        throw UsageError{QStringLiteral("swap: slots %1 and %2 are both empty").arg(firstSlot).arg(secondSlot)};
    };
    if (firstBox == secondBox) {
        // Both in one change: the chip sees the drives change places at
        // once (with one slot empty, the drive moves).
        SimToolArgs::Change(first, [&](SimBoxState& st) {
            const qint64 now = NowMs();
            st.SettleCopy(now);
            // Both copies are taken before either Place runs, because the first Place overwrites a
            // slot the second one still needs.
            const SimDrive one = st.aDrives[firstSlot];
            const SimDrive two = st.aDrives[secondSlot];
            if (!one.bPresent && !two.bPresent)
                emptyBoth();
            Place(st, firstSlot, two, now);
            Place(st, secondSlot, one, now);
        });
        out << "swapped slots " << firstSlot << " and " << secondSlot << "\n";
        return 0;
    }
    // Across boxes one box at a time, each drive through the pool (a box is
    // never held while another one is waited for).
    auto passThroughPool = [&](const QString& rBox, int iSlot, quint32 uiIncoming) {
        quint32 outgoing = 0;
        SimToolArgs::Change(rBox, [&](SimBoxState& st) {
            const qint64 now = NowMs();
            st.SettleCopy(now);
            std::unique_ptr<SimPool> pPool;
            SimPool& rPool = OpenPool(pPool, rBox);
            SimDrive drive;
            if (uiIncoming && !rPool.Take(uiIncoming, drive))
                throw QStringLiteral("drive %1 left the pool").arg(uiIncoming);
            if (st.aDrives[iSlot].bPresent)
                outgoing = rPool.Keep(st.aDrives[iSlot]);
            Place(st, iSlot, drive, now);
            if (!rPool.Save())
                throw rPool.Error();
        });
        return outgoing;
    };
    // Both boxes are read once, without their locks, only to refuse two empty slots before
    // anything moves.
    SimBoxState firstState, secondState;
    QString error;
    if (!SimBoxFile::Load(firstBox, firstState, error) || !SimBoxFile::Load(secondBox, secondState, error))
        throw error;
    if (!firstState.aDrives[firstSlot].bPresent && !secondState.aDrives[secondSlot].bPresent)
        emptyBoth();
    // Example: box A slot 1 holds drive 7 and box B slot 3 holds drive 9. A's slot empties and 7
    // goes into the pool, B takes 7 and gives 9 to the pool, and then A takes 9. Had B's slot been
    // empty, back would be 0, A would not be visited again, and drive 0 would be printed.
    const quint32 moved = passThroughPool(first, firstSlot, 0);
    const quint32 back = passThroughPool(second, secondSlot, moved);
    if (back)
        passThroughPool(first, firstSlot, back);
    out << "swapped drive " << moved << " and drive " << back << "\n";
    return 0;
}

int SimTool::Write(const QStringList& a, QTextStream& out)
{
    SimToolArgs::Need(a, 3, "write");
    if (a.size() > 3)
        throw UsageError{QStringLiteral("write: unexpected argument '%1'").arg(a[3])};
    bool ok = false;
    const int volume = a[2].toInt(&ok);
    if (!ok || volume < 0 || volume > 15)
        throw UsageError{QStringLiteral("bad volume '%1' (0 to 15)").arg(a[2])};
    const QString path = a[1];
    // HostWrite is given the box's file name, taken from its canonical path.
    const QString name = QFileInfo(SimToolArgs::ExistingBox(path)).fileName();
    bool bWritten = false;
    QString report;
    SimToolArgs::Change(path, [&](SimBoxState& st) {
        const qint64 now = NowMs();
        st.SettleCopy(now);
        bWritten = SimTruth::HostWrite(st, name, volume, now, report);
    });
    // Thrown only after Change has returned, so the box is saved, with its settled copy and
    // whatever HostWrite changed, even when the write failed; the tool then ends with status 1.
    if (!bWritten)
        throw QStringLiteral("write to volume %1: %2").arg(volume).arg(report);
    out << "write volume " << volume << ": " << report << "\n";
    return 0;
}
