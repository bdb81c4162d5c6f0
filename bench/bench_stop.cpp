// How long the daemon takes to stop on SIGTERM, next to how long the same
// daemon takes to start in the same run: the real daemon on two simulated
// boxes, once with its monitor asleep for a minute between passes and once
// polling without a pause (so that the signal finds it in a pass). Each is
// started and stopped ROUNDS times; prints the median start (launch to
// serving) and stop (signal to exit) of both and the ratio stop/start
// (goal: the stop well under the start, and nowhere near the minute).
// Usage: bench_stop [ROUNDS]

#include "BenchFigures.h"
#include "DaemonFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int iRounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    for (const char* pPolling : {"60000", "1"}) {
        std::vector<double> starts, stops;
        for (int i = 0; i < iRounds; ++i) {
            DaemonFixture daemon;
            if (!daemon.Boxes().Create(0) || !daemon.Boxes().Create(1)) {
                std::fprintf(stderr, "bench_stop: no boxes\n");
                return 1;
            }
            QElapsedTimer timer;
            timer.start();
            if (!daemon.Start({QStringLiteral("-polling-time"), QString::fromLatin1(pPolling),
                               QStringLiteral("-num-skip-cycles"), QStringLiteral("0"),
                               QStringLiteral("-num-devices-to-scan"), QStringLiteral("4")})) {
                std::fprintf(stderr, "bench_stop: the daemon did not start\n");
                return 1;
            }
            starts.push_back(double(timer.nsecsElapsed()) / 1e6);
            timer.restart();
            if (daemon.Stop() != 0) {
                std::fprintf(stderr, "bench_stop: the daemon did not stop cleanly\n");
                return 1;
            }
            stops.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        const double dStart = Median(starts);
        const double dStop = Median(stops);
        std::printf("polling %6s ms: start %8.1f ms, stop %8.1f ms (medians of %d), stop/start %6.2f\n", pPolling,
                    dStart, dStop, iRounds, dStop / dStart);
    }
    return 0;
}
