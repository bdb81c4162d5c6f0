// A newcomer's wait beside a connection flood, next to the same newcomers
// alone in the same run: the real daemon inside a network namespace whose
// loopback carries 10.0.0.0/8, so that every client has an address of its
// own. Fifty newcomers, one every 100 ms, each connect and ask a test
// command, first with nobody else there, then while a thousand connections a
// second from fresh addresses come and stay silent for a second (the server
// is full all along and makes room). Prints p50, p90 and the longest wait of
// both, their ratios (goal: p50 under the flood within ten times alone), and
// how many newcomers had to send their connection request again: a request
// the daemon's kernel drops is tried again a second later (goal: none).
// Then the same beside a crowd that fills every place of the server, each
// of its addresses keeping one connection talking and back at once when it
// is cut: a newcomer takes the place of a talker.
// Needs the right to make a namespace (root, or unprivileged user
// namespaces).
// Usage: bench_newcomers [NEWCOMERS [FLOOD_PER_SECOND]]

#include "AddressRangeNamespace.h"
#include "ConnectionFlood.h"
#include "DaemonFixture.h"
#include "Newcomers.h"
#include "OxClientConnex.h"
#include "OxServer.h"
#include "OxTestCmd.h"
#include "TalkingCrowd.h"

#include <QCoreApplication>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

struct Figures
{
    double dP50 = 0;
    double dP90 = 0;
    double dLongest = 0;
    int iRetried = 0;
    bool bAll = false;
};

Figures Measure(Newcomers& rNewcomers, int iFirstNetwork, int iCount)
{
    Figures figures;
    figures.bAll = rNewcomers.Arrive(iFirstNetwork, iCount, 30000);
    QList<qint64> waits = rNewcomers.Waits();
    std::sort(waits.begin(), waits.end());
    const auto at = [&](double dFraction) {
        return double(waits.at(qMin(waits.size() - 1, qsizetype(double(waits.size()) * dFraction)))) / 1000.0;
    };
    figures.dP50 = at(0.5);
    figures.dP90 = at(0.9);
    figures.dLongest = double(waits.last()) / 1000.0;
    figures.iRetried = rNewcomers.Retried();
    return figures;
}

void Print(const char* pName, const Figures& rFigures)
{
    std::printf("%-22s p50 %8.2f ms   p90 %8.2f ms   longest %8.2f ms   sent again %d%s\n", pName, rFigures.dP50,
                rFigures.dP90, rFigures.dLongest, rFigures.iRetried, rFigures.bAll ? "" : "   (not all answered)");
}

} // namespace

int main(int argc, char** argv)
{
    // The namespace is entered before any thread exists.
    QString why;
    if (!AddressRangeNamespace::Enter(&why)) {
        std::fprintf(stderr, "bench_newcomers: %s\n", qPrintable(why));
        return 1;
    }
    QCoreApplication app(argc, argv);
    const int iCount = argc > 1 ? std::max(10, std::atoi(argv[1])) : 50;
    const int iPerSecond = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;

    DaemonFixture daemon;
    if (!daemon.Boxes().Create(0) || !daemon.Start()) {
        std::fprintf(stderr, "bench_newcomers: the daemon did not start\n");
        return 1;
    }
    OxTestCmd command;
    const QByteArray request = OxClientConnex::SentenceOf(command);
    const QByteArray marker = "<OxTestCmd";
    const QHostAddress server = AddressRangeNamespace::V4(65535, 254);

    Newcomers alone(daemon.Port(), server, request, marker);
    const Figures quiet = Measure(alone, 30000, iCount);
    Figures flooded;
    int iOpened = 0;
    {
        Newcomers beside(daemon.Port(), server, request, marker);
        ConnectionFlood flood(daemon.Port(), server, iPerSecond, 1000);
        flooded = Measure(beside, 40000, iCount);
        iOpened = flood.Opened();
    }
    Figures crowded;
    int iCuts = 0;
    {
        Newcomers beside(daemon.Port(), server, request, marker);
        TalkingCrowd crowd(daemon.Port(), server, OxServer::DefaultMaxConnections, 0);
        if (!QTest::qWaitFor([&]() { return crowd.Established() >= OxServer::DefaultMaxConnections - 6; }, 60000))
            std::fprintf(stderr, "bench_newcomers: the crowd holds %d places only\n", crowd.Established());
        crowded = Measure(beside, 50000, iCount);
        iCuts = crowd.Cuts();
    }
    std::printf("%d newcomers; flood: %d connections opened, %d a second, each silent for a second; crowd: %d "
                "talkers, cut and back %d times\n",
                iCount, iOpened, iPerSecond, OxServer::DefaultMaxConnections, iCuts);
    Print("alone:", quiet);
    Print("beside the flood:", flooded);
    Print("beside the crowd:", crowded);
    std::printf("ratio flood/alone:     p50 %8.2f      p90 %8.2f      longest %8.2f   (goal: p50 <= 10, none "
                "sent again)\n",
                flooded.dP50 / quiet.dP50, flooded.dP90 / quiet.dP90, flooded.dLongest / quiet.dLongest);
    std::printf("ratio crowd/alone:     p50 %8.2f      p90 %8.2f      longest %8.2f   (goal: p50 <= 10, none "
                "sent again)\n",
                crowded.dP50 / quiet.dP50, crowded.dP90 / quiet.dP90, crowded.dLongest / quiet.dLongest);
    daemon.Stop();
    return 0;
}
