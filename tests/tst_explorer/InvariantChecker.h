#ifndef INVARIANTCHECKER_H
#define INVARIANTCHECKER_H

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include "SimEvent.h"
#include "WorldView.h"

// The six rules an explored sequence must never break, checked on the
// simulator's truth (never on what the daemon says of itself):
//  1. No stale data served: every half the map marks normal on its drive
//     holds its data set's newest generation.
//  2. The newest data is never destroyed by the daemon: no copy starts onto
//     a stretch holding the newest generation of another data set, or of
//     its own when the source does not hold it; and every data set's
//     newest generation stays on some drive, in a slot or in the pool
//     (unless the sequence itself destroyed it, or an install answered 0
//     deleted or re-laid the volume).
//  3. No lock-out: once every drive holding a data set's newest generation
//     is back in the slot where the map holds its half (the slot that last
//     recorded it), the volume is served (a normal half on its present,
//     working drive holding it).
//  4. No stuck copy: under policies 1 and 2, a settled volume whose map
//     marks a half broken or rebuilding, with a good half and a usable
//     target, has had a copy (none runs any more once settled); after a
//     copy the chip ended with an error the daemon may wait for a change.
//  5. Answers are true: a mount answered 0 recorded the drive; after a
//     rebuild answered 0 no broken half of the drive that could be copied
//     in place is left without a copy running.
//  6. The drive table changes only at a mount, at a copy start onto that
//     slot, or at an install answered 0 that records a drive no slot of
//     any box expected (a change the chip was cut short in, by a failed
//     transfer or a killed daemon, is its act's). A slot that holds no
//     half of the map is no record of any half's data: what it records
//     may change.
// A drive that gives another drive's serial number (the simulator makes
// such twins when asked) cannot be told from it by anybody: a half on it
// is not judged by 1.
// A usable target is judged narrowly (the half's own slot holding a
// working drive with a serial number that no other slot records and no
// other half; the volume's hot-spare drive or a drive holding no half at
// all, with room), so that a sound daemon is never blamed for a target it
// may not take.
class InvariantChecker
{
public:
    struct Violation
    {
        int iInvariant = 0;
        QString Text;
    };

    // The drive tables as the sequence starts.
    void Start(const WorldView& rWorld);
    // What box iBox logged since the last look, in order, read with the
    // world: copy starts are checked at once (2), drive tables, mounts,
    // copy starts and faults are kept for 6.
    void Take(int iBox, const QList<SimEvent>& rEvents, const WorldView& rWorld);
    // An install is sent (the world just before it) and answered.
    void InstallSent(const WorldView& rBefore);
    void InstallAnswered(bool bSuccess, const WorldView& rAfter);
    // Checks 1 to 4 and 6 once the daemon settled; bCopiesEnded when the
    // settling let every copy end (4 is judged only then).
    void Settled(const WorldView& rWorld, int iPolicy, bool bCopiesEnded);
    // 5, right after the answer.
    void MountAnswered(const WorldView& rWorld, int iBox, int iSlot, int iResult);
    void RebuildAnswered(const WorldView& rWorld, int iBox, int iSlot, int iResult);
    // Data sets the sequence itself destroyed (a drive put where a copy ran)
    // or an install re-laid: their loss is not the daemon's.
    const QSet<QString>& Exempt() const { return ExemptSets; }

    bool HasViolations() const { return !Found.isEmpty(); }
    const QList<Violation>& Violations() const { return Found; }

private:
    struct TableChange
    {
        int iBox = -1;
        int iSlot = -1;
        QString From;
        QString To;
        bool bAccounted = false;
        bool bInInstall = false;
    };
    void Report(int iInvariant, const QString& rText);
    void CheckCopyStart(int iBox, const SimEvent& rEvent, const WorldView& rWorld);
    // A mount of the slot or a copy start onto it: a change of its record
    // to the drive there is that act's.
    void Account(int iBox, int iSlot, quint32 uiDrive, const WorldView& rWorld);
    // Judges the table changes not yet accounted for.
    void CloseChanges(const WorldView& rWorld, int iBox = -1);
    bool IsGoodHalf(const WorldView& rWorld, int iBox, const SimLayout::Half& rHalf, const WorldView::Piece& rPiece) const;
    // Where a copy onto a half of the piece could go, narrowly judged; empty
    // when nowhere is sure.
    QString UsableTarget(const WorldView& rWorld, int iBox, const WorldView::Piece& rPiece) const;
    int PartitionsOn(const WorldView& rWorld, int iBox, int iSlot) const;

    // Where each drive was last seen recorded by the slot it sat in: its
    // home, which a swap or a mount of another drive does not move.
    void NoteHomes(const WorldView& rWorld);
    QHash<quint32, QPair<int, int>> Homes;
    QList<QStringList> Tables;
    QList<TableChange> Changes;
    bool bInstalling = false;
    QList<QStringList> TablesBeforeInstall;
    QSet<QString> ExemptSets;
    QList<Violation> Found;
};

#endif
