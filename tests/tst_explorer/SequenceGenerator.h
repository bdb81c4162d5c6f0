#ifndef SEQUENCEGENERATOR_H
#define SEQUENCEGENERATOR_H

#include <QHash>
#include <QPair>
#include <QRandomGenerator>
#include <QStringList>

#include "ExplorerSequence.h"

// Makes a random sequence from a seed: one or two boxes with one to three
// SAFE mirrors (some with a hot spare, some slots empty), a rebuild policy,
// and steps drawn from the families of the vocabulary that the seed
// switches on for this sequence: drives moved (pulled, plugged back into
// the same slot, another slot or another box, swapped, replaced by a blank
// with or without a serial number), failed and repaired drives, the chip's
// copy stopped, finished or failing, injected transfer faults, client
// commands (mount, rebuild, rescan, installs of the reading as read and
// edited, rebuild policies), daemon stops and kills (at once, inside a copy
// start, or at the chip's k-th transfer), a held rebuild start, and steps
// taken before the daemon settled. The steps follow where each drive is,
// so that most of them act on something; the same seed gives the same
// sequence.
class SequenceGenerator
{
public:
    static ExplorerSequence Make(quint64 uiSeed);

private:
    explicit SequenceGenerator(quint64 uiSeed);
    void MakeSetup();
    void MakeSteps();
    // The drives as the steps leave them: the handle in each slot (empty
    // for none), those in the pool, those failed.
    struct Slots
    {
        QString aHandles[2][5];
        QStringList Pool;
        QStringList Failed;
        QHash<QString, QPair<int, int>> LastPlace;
    };
    int Pick(int count);
    bool Chance(int percent);
    bool AddDriveStep(ExplorerStep& rStep);
    void Track(const ExplorerStep& rStep);
    QList<QPair<int, int>> Occupied() const;
    QList<QPair<int, int>> Empty() const;

    QRandomGenerator Random;
    ExplorerSequence Sequence;
    Slots Now;
    int iBlanks = 0;
    QString LastReturned;   // the drive last put back where it came from
    // The families switched on.
    bool bFailures = false, bCopies = false, bFaults = false, bKills = false, bCommands = false,
         bInstalls = false, bPolicies = false, bHolds = false, bOffsets = false, bNoSerial = false;
};

#endif
