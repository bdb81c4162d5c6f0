// What a right password costs the daemon, beside forty guessers on the
// administrator's own network, next to the same checks alone in the same
// run: the real daemon inside a network namespace whose loopback carries
// 10.0.0.0/8. A client that gave the right password before sends it again,
// one check at a time on a connection of its own, first with nobody else
// there, then while the guessers send wrong ones as fast as they are
// answered. For both it prints the answer's median and longest wait, and
// the CPU time per right password of the threads that hash trusted checks
// (at the daemon's own priority) and of those that hash the others' (below
// it), read from the kernel by the threads' names; then the ratios beside /
// alone (goal: the answer's median within ten times alone, and a right
// password's hashing cost at the daemon's own priority the same, about
// 1.0: the guessers' checks are hashed elsewhere).
// Needs the right to make a namespace (root, or unprivileged user
// namespaces).
// Usage: bench_passwords [CHECKS]

#include "AddressRangeNamespace.h"
#include "BenchFigures.h"
#include "DaemonFixture.h"
#include "OxPasswordChecker.h"
#include "PasswordChecks.h"
#include "PasswordGuessers.h"
#include "ProcessMemory.h"

#include <QCoreApplication>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Figures
{
    double dP50 = 0;
    double dLongest = 0;
    // CPU milliseconds per right password.
    double dTrustedCpu = 0;
    double dUntrustedCpu = 0;
    int iAccepted = 0;
};

// The CPU time, in milliseconds, that the daemon's threads named rName
// have used.
qint64 CpuOfThreads(qint64 iPid, const char* pName)
{
    qint64 iCpu = 0;
    for (const ProcessMemory::ThreadUse& rThread : ProcessMemory::Threads(iPid)) {
        if (rThread.Name == pName)
            iCpu += rThread.iCpu;
    }
    return iCpu;
}

// iCount right passwords from rFrom, one at a time, a person's pause
// between them.
Figures Measure(quint16 uiPort, qint64 iPid, const QHostAddress& rFrom, int iCount)
{
    Figures figures;
    std::vector<double> answers;
    const qint64 iTrustedBefore = CpuOfThreads(iPid, OxPasswordChecker::TrustedThreadName);
    const qint64 iUntrustedBefore = CpuOfThreads(iPid, OxPasswordChecker::UntrustedThreadName);
    for (int i = 0; i < iCount; ++i) {
        const TimedCheck timed = CheckTimed(uiPort, rFrom);
        figures.iAccepted += timed.bAccepted ? 1 : 0;
        answers.push_back(double(timed.iAnswer));
        QTest::qWait(100);
    }
    figures.dP50 = Median(answers);
    figures.dLongest = *std::max_element(answers.begin(), answers.end());
    figures.dTrustedCpu =
        double(CpuOfThreads(iPid, OxPasswordChecker::TrustedThreadName) - iTrustedBefore) / double(iCount);
    figures.dUntrustedCpu =
        double(CpuOfThreads(iPid, OxPasswordChecker::UntrustedThreadName) - iUntrustedBefore) / double(iCount);
    return figures;
}

void Print(const char* pName, const Figures& rFigures, int iCount)
{
    std::printf("%-20s answer p50 %8.1f ms, longest %8.1f ms; CPU per right password: trusted threads %7.2f ms, "
                "the others' %8.2f ms; %d of %d accepted\n",
                pName, rFigures.dP50, rFigures.dLongest, rFigures.dTrustedCpu, rFigures.dUntrustedCpu,
                rFigures.iAccepted, iCount);
}

} // namespace

int main(int argc, char** argv)
{
    // The namespace is entered before any thread exists.
    QString why;
    if (!AddressRangeNamespace::Enter(&why)) {
        std::fprintf(stderr, "bench_passwords: %s\n", qPrintable(why));
        return 1;
    }
    QCoreApplication app(argc, argv);
    const int iCount = argc > 1 ? std::max(5, std::atoi(argv[1])) : 40;

    DaemonFixture daemon;
    if (!StartWithPassword(daemon)) {
        std::fprintf(stderr, "bench_passwords: the daemon did not start\n");
        return 1;
    }
    const quint16 uiPort = daemon.Port();
    const QHostAddress admin = AddressRangeNamespace::V4(7, 1);
    // The first right password makes the administrator's address one that
    // gave it before.
    if (KnownGoodAlone(uiPort, admin) <= 0) {
        std::fprintf(stderr, "bench_passwords: the right password was not accepted\n");
        return 1;
    }
    const Figures alone = Measure(uiPort, daemon.Pid(), admin, iCount);
    Figures beside;
    int iGuesses = 0;
    {
        PasswordGuessers guessers(uiPort, 40, [](int n) { return AddressRangeNamespace::V4(7, 2 + n % 40); });
        if (!QTest::qWaitFor([&]() { return guessers.CountContaining(PausedText) > 0; }, 60000))
            std::fprintf(stderr, "bench_passwords: the guessers were never paused\n");
        beside = Measure(uiPort, daemon.Pid(), admin, iCount);
        guessers.Stop();
        iGuesses = int(guessers.Answers().size());
    }
    std::printf("%d right passwords alone, then %d beside 40 guessers on the same /24 (%d guesses answered)\n", iCount,
                iCount, iGuesses);
    Print("alone:", alone, iCount);
    Print("beside the guessers:", beside, iCount);
    std::printf("ratio beside/alone:  answer p50 %6.2f (goal: <= 10); CPU per right password at the daemon's own "
                "priority %6.2f (goal: about 1)\n",
                beside.dP50 / alone.dP50, alone.dTrustedCpu > 0 ? beside.dTrustedCpu / alone.dTrustedCpu : 0.0);
    daemon.Stop();
    return 0;
}
