// A long run of the real daemon on two simulated boxes under ordinary work,
// to see whether it holds on to memory, descriptors or threads: one client
// keeps reading the configuration, the event log and the rebuild policy,
// asks for rescans, installs a SAFE layout on the first box now and then,
// while drives of both boxes are pulled and plugged in again and a box
// gives a read that fails. Prints the daemon's resident memory, open
// descriptors and threads at the start, every minute and at the end, and
// what the run did. Not a test: it takes as long as it is told.
// Usage: bench_soak [SECONDS]   (default 900)

#include "DaemonClient.h"
#include "DaemonFixture.h"
#include "OxBox.h"
#include "OxConfigCmd.h"
#include "OxEventLogCmd.h"
#include "OxNotifyPolicyCmd.h"
#include "OxPolicy.h"
#include "OxScanDevicesCmd.h"
#include "OxSystem.h"
#include "ProcessMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

struct Figures
{
    qint64 iResident = -1;
    int iDescriptors = -1;
    int iThreads = -1;
};

int CountEntries(const QString& rFolder)
{
    const QDir dir(rFolder);
    return dir.exists() ? int(dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size()) : -1;
}

Figures Measure(qint64 iPid)
{
    Figures figures;
    figures.iResident = ProcessMemory::Resident(iPid);
    figures.iDescriptors = CountEntries(QStringLiteral("/proc/%1/fd").arg(iPid));
    figures.iThreads = CountEntries(QStringLiteral("/proc/%1/task").arg(iPid));
    return figures;
}

void Print(const char* pWhen, qint64 iSeconds, const Figures& rFigures)
{
    std::printf("%-6s %5llds  RSS %7.1f MB  descriptors %4d  threads %3d\n", pWhen,
                static_cast<long long>(iSeconds), double(rFigures.iResident) / (1024.0 * 1024.0),
                rFigures.iDescriptors, rFigures.iThreads);
    std::fflush(stdout);
}

std::unique_ptr<OxBox> ReadBox(DaemonClient& rClient, const QString& rSerial)
{
    OxConfigCmd read;
    std::unique_ptr<OxConfigCmd> pReply = rClient.Ask(read);
    auto* pSystem = pReply ? dynamic_cast<OxSystem*>(pReply->GetObject()) : nullptr;
    OxBox* pBox = pSystem ? pSystem->FindBox(rSerial) : nullptr;
    return std::unique_ptr<OxBox>(pBox ? pBox->Clone() : nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 iSeconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 900;

    DaemonFixture daemon;
    // A simulated chip restarts at once; the daemon's wait for a real one
    // would make every install a pause of 12 s.
    daemon.Environment().insert(QStringLiteral("QUENVAR_CHIP_RESTART_MS"), QStringLiteral("200"));
    const QString first = QStringLiteral("SOAK0001");
    const QString second = QStringLiteral("SOAK0002");
    if (!daemon.Boxes().Create(0, {QStringLiteral("--serial"), first, QStringLiteral("--drives"),
                                   QStringLiteral("250G,250G,250G,250G,-")})
        || !daemon.Boxes().Create(1, {QStringLiteral("--serial"), second})) {
        std::fprintf(stderr, "bench_soak: the boxes could not be made\n");
        return 1;
    }
    if (!daemon.Start()) {
        std::fprintf(stderr, "bench_soak: the daemon did not start:\n%s\n", qPrintable(daemon.Output()));
        return 1;
    }
    const qint64 iPid = daemon.Pid();
    DaemonClient client;
    if (!client.Connect(daemon.Port()) || !client.Authorise(QStringLiteral("admin"))) {
        std::fprintf(stderr, "bench_soak: no client connection to the daemon\n");
        return 1;
    }

    // The first round of work loads what stays loaded (the databases'
    // caches, the reader threads); the figures at the start follow it.
    QElapsedTimer clock;
    clock.start();
    long iReads = 0, iRescans = 0, iInstalls = 0, iInstalled = 0, iPulls = 0, iFaults = 0, iLost = 0;
    Figures start;
    qint64 iNextMinute = 60;
    for (long round = 0;; ++round) {
        const qint64 iNow = clock.elapsed() / 1000;
        if (round == 1) {
            start = Measure(iPid);
            Print("start", iNow, start);
        }
        if (round > 1 && iNow >= iNextMinute) {
            Print("", iNow, Measure(iPid));
            iNextMinute += 60;
        }
        if (round > 1 && iNow >= iSeconds)
            break;
        if (!daemon.IsRunning()) {
            std::fprintf(stderr, "bench_soak: the daemon ended:\n%s\n", qPrintable(daemon.Output().right(4000)));
            return 1;
        }

        std::unique_ptr<OxBox> pBox = ReadBox(client, first);
        ++iReads;
        if (!pBox)
            ++iLost;
        OxEventLogCmd events;
        client.Ask(events);
        OxNotifyPolicyCmd policy;
        client.Ask(policy);

        switch (round % 8) {
        case 1: {
            OxScanDevicesCmd rescan;
            client.Ask(rescan);
            ++iRescans;
            break;
        }
        case 2:
            daemon.Boxes().Tool({QStringLiteral("unplug"), daemon.Boxes().Path(1), QStringLiteral("2")});
            ++iPulls;
            break;
        case 4:
            daemon.Boxes().Tool({QStringLiteral("plug"), daemon.Boxes().Path(1), QStringLiteral("2"),
                                 QStringLiteral("1T")});
            break;
        case 5:
            if (round % 40 == 5) {
                daemon.Boxes().Tool({QStringLiteral("fault"), daemon.Boxes().Path(1),
                                     QStringLiteral("io-error"), QStringLiteral("1")});
                ++iFaults;
            }
            break;
        case 6:
            if (round % 24 == 6 && pBox) {
                // The whole box again as one SAFE volume over what it holds.
                OxPolicy layouts;
                QString message;
                if (layouts.CreateConfiguration(pBox.get(), OxPolicy::VolumeSafe, message)) {
                    OxConfigCmd install;
                    install.SetObject(pBox.release(), true);
                    std::unique_ptr<OxConfigCmd> pReply = client.Ask(install, 120000);
                    ++iInstalls;
                    if (pReply && pReply->GetResult() == OxCommand::ExecSuccess)
                        ++iInstalled;
                }
            }
            break;
        case 7:
            daemon.Boxes().Tool({QStringLiteral("unplug"), daemon.Boxes().Path(0), QStringLiteral("1")});
            QThread::msleep(300);
            daemon.Boxes().Tool({QStringLiteral("plug"), daemon.Boxes().Path(0), QStringLiteral("1"),
                                 QStringLiteral("250G")});
            ++iPulls;
            break;
        default:
            break;
        }
        QThread::msleep(100);
    }

    const Figures end = Measure(iPid);
    Print("end", clock.elapsed() / 1000, end);
    std::printf("configuration reads %ld (box %s missing in %ld), rescans %ld, installs %ld (%ld taken), "
                "pulls and plugs %ld, injected faults %ld\n",
                iReads, qPrintable(first), iLost, iRescans, iInstalls, iInstalled, iPulls, iFaults);
    std::printf("growth: RSS %+.1f MB, descriptors %+d, threads %+d\n",
                double(end.iResident - start.iResident) / (1024.0 * 1024.0), end.iDescriptors - start.iDescriptors,
                end.iThreads - start.iThreads);
    const int status = daemon.Stop();
    std::printf("daemon stopped with status %d\n", status);
    return status == 0 ? 0 : 1;
}
