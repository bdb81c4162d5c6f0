#ifndef SEQUENCERUNNER_H
#define SEQUENCERUNNER_H

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

#include "ExplorerSequence.h"
#include "InvariantChecker.h"
#include "WorldView.h"

class DaemonClient;
class DaemonFixture;
class ReadingCounter;

// Plays one sequence against the real daemon on simulated boxes of a
// folder of its own: makes the boxes and their volumes, starts
// quenvar-daemon with a short polling time (and the seams for its holds and
// the simulator's trace), and for each step does what it says, waits until
// the daemon settled, checks the invariants, lets the host write to every
// volume and checks again once that settled. It stops at the first
// violation.
//
// "Settled": the daemon read every box a number of times (counted from the
// simulator's trace) longer than its longest wait, with nothing changing in
// what the chips hold or what the drives hold meanwhile; a copy still
// running then is finished, as the chip ends a copy that runs, unless the
// step leaves it running.
class SequenceRunner
{
public:
    struct Options
    {
        int iPollingMs = 50;
        // Readings of every box, with nothing changing, that make "settled".
        int iSettleReadings = 10;
        bool bVerbose = false;
        // Invariants whose violations are only said, so that a run looks
        // past kinds already known (QUENVAR_EXPLORER_IGNORE).
        QList<int> Ignored;
    };
    struct Result
    {
        enum class Outcome { Passed, Violated, NotRun };
        Outcome eOutcome = Outcome::NotRun;
        int iInvariant = 0;   // 0: the daemon ended by itself or never settled
        QString Text;
        int iStep = -1;       // the step after which it was found (-1: the start)
        int iSteps = 0;       // steps played
        int iKills = 0;       // daemons killed (SIGKILL) and started again
        int iRestarts = 0;    // daemons stopped and started again
        QString World;        // the truth when it was found
        QString Log;          // what was done, step by step
        QStringList Passed;   // violations looked past, as asked
        bool IsViolation() const { return eOutcome == Outcome::Violated; }
    };

    explicit SequenceRunner(const Options& rOptions);
    ~SequenceRunner();
    Result Run(const ExplorerSequence& rSequence);

private:
    bool SetUp(const ExplorerSequence& rSequence);
    bool StartDaemon();
    // Reads the truth and takes what the boxes logged since the last look.
    bool Look();
    bool Settle(bool bFinishCopies);
    // Restarts a daemon that a fault killed; false (a finding) when it
    // ended by itself or does not start.
    bool EnsureDaemon();
    bool CheckSettled(bool bCopiesEnded);
    // The first violation found and not looked past ends the run.
    bool CheckFound();
    bool WriteAll();
    // Runs step i (holds take the steps after it); false when the run ends.
    bool Execute(int& rIndex);
    bool DoAction(const ExplorerStep& rStep);
    bool Command(const ExplorerStep& rStep);
    bool Install(const ExplorerStep& rStep, DaemonClient& rClient);
    bool Kill();
    bool Fail(int iInvariant, const QString& rText);
    bool Tool(const QStringList& rArguments, QString* pOutput = nullptr);
    int HoldMessages(const char* pText);
    QString BoxPath(int iBox) const;
    quint32 DriveId(const QString& rHandle) const;
    void Note(const QString& rText);

    Options Opts;
    const ExplorerSequence* pSequence = nullptr;
    std::unique_ptr<DaemonFixture> pDaemon;
    std::unique_ptr<ReadingCounter> pReadings;
    InvariantChecker Checker;
    WorldView World;
    QStringList BoxPaths;
    QList<quint64> LastSeen;
    QHash<QString, quint32> Handles;
    int iPolicy = 2;
    int iStep = -1;
    bool bHostKilled = false;
    int iDegraded = 0;
    int iTaken = 0;
    bool bLogLost = false;
    QString CopyHoldFile;
    QString RebuildHoldFile;
    Result Outcome;
};

#endif
