// A bystander's wait while clients that never read are pushed snapshots,
// next to the same bystander alone in the same run: the real daemon on a
// simulated box whose drive is pulled and put back again and again (every
// change is pushed to every client); thirty clients take nothing in, so
// that the daemon's output to them fills every buffer on the way and waits
// in the daemon. The bystander asks a test command every 5 ms. Prints
// p50, p99 and the longest wait of both and their ratios (goal: p50 within
// twice alone, p99 within ten times): a daemon that waited on a client
// that does not read would hold every other client behind it.
// Usage: bench_nonreaders [SECONDS [NONREADERS]]

#include "BenchLoopback.h"
#include "DaemonFixture.h"
#include "DriveFlapper.h"
#include "EventLoopWait.h"
#include "Peer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Figures
{
    double dP50 = 0;
    double dP99 = 0;
    double dLongest = 0;
    int iAnswers = 0;
};

// The bystander's waits over iMilliseconds from now, in milliseconds.
Figures Measure(Peer& rBystander, int iMilliseconds)
{
    rBystander.ClearWaits();
    QElapsedTimer timer;
    timer.start();
    RunUntil([&]() { return timer.elapsed() >= iMilliseconds; }, iMilliseconds + 1000);
    std::vector<double> waits;
    for (const qint64 iWait : rBystander.Waits())
        waits.push_back(double(iWait) / 1000.0);
    Figures figures;
    if (waits.empty())
        return figures;
    figures.dP50 = BenchLoopback::Percentile(waits, 0.50);
    figures.dP99 = BenchLoopback::Percentile(waits, 0.99);
    figures.dLongest = *std::max_element(waits.begin(), waits.end());
    figures.iAnswers = int(waits.size());
    return figures;
}

void Print(const char* pName, const Figures& rFigures)
{
    std::printf("%-28s p50 %8.2f ms   p99 %8.2f ms   longest %8.2f ms   (%d answers)\n", pName, rFigures.dP50,
                rFigures.dP99, rFigures.dLongest, rFigures.iAnswers);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int iSeconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    const int iNonReaders = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;

    DaemonFixture daemon;
    const QString box = daemon.Boxes().Path(0);
    if (!daemon.Boxes().Create(0, {QStringLiteral("--drives"), QStringLiteral("10G,10G,-,-,-")})
        || !daemon.Start({QStringLiteral("-polling-time"), QStringLiteral("20"), QStringLiteral("-num-skip-cycles"),
                          QStringLiteral("0"), QStringLiteral("-num-devices-to-scan"), QStringLiteral("2")})) {
        std::fprintf(stderr, "bench_nonreaders: the daemon did not start\n");
        return 1;
    }
    const QByteArray request = BenchLoopback::TestRequest();
    Peer bystander(daemon.Port());
    bystander.Ask(request, "<OxTestCmd", 5);
    const Figures alone = Measure(bystander, 3000);

    std::vector<std::unique_ptr<Peer>> nonReaders;
    for (int i = 0; i < iNonReaders; ++i) {
        nonReaders.push_back(std::make_unique<Peer>(daemon.Port()));
        nonReaders.back()->NeverRead();
    }
    // The drive flaps on a thread of its own; each change is a push.
    auto pStorm = std::make_unique<DriveFlapper>(box, 25);
    const Figures beside = Measure(bystander, iSeconds * 1000);
    const int iFlaps = pStorm->Flaps();
    pStorm.reset();
    int iCut = 0;
    for (const auto& pPeer : nonReaders)
        iCut += pPeer->IsCut() ? 1 : 0;
    std::printf("%d drive changes in %d s pushed to %d clients that never read (%d of them cut off)\n",
                int(iFlaps), iSeconds, iNonReaders, iCut);
    Print("bystander alone:", alone);
    Print("beside the non-readers:", beside);
    std::printf("ratio beside/alone:          p50 %8.2f      p99 %8.2f      longest %8.2f   (goal: p50 <= 2, "
                "p99 <= 10)\n",
                beside.dP50 / alone.dP50, beside.dP99 / alone.dP99, beside.dLongest / alone.dLongest);
    daemon.Stop();
    return 0;
}
