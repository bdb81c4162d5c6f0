// One full reading (GetBoxInfo) of a simulated box against its floor: the
// chip pauses 1 ms after each command that has a reply, so a reading of
// N such exchanges cannot take less than N of those pauses. The floor is
// measured in the same run, as N calls of the very pause the reading makes,
// in rounds that alternate with the readings so that both see the same
// load. Also the reading's CPU time (its thread's), and sequential readings
// of 4 and 8 boxes next to one box.
//
//   bench_boxread [ROUNDS]     rounds of each figure, 60 by default
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <vector>

#include "BenchFigures.h"
#include "HardwareInterface.h"
#include "OxBox.h"
#include "SimChip.h"
#include "SimChipRegistry.h"
#include "SimConstants.h"
#include "SimTool.h"
#include "SleepMilliseconds.h"

namespace {

void ReadOrDie(HardwareInterface& rDevice)
{
    std::unique_ptr<OxBox> box(rDevice.GetBoxInfo());
    if (!box) {
        std::fprintf(stderr, "reading device %d failed: %s\n", rDevice.GetDriveNumber(),
                     qPrintable(rDevice.GetLastError()));
        std::exit(1);
    }
}

// Milliseconds for one reading of every device, best of the rounds.
double ReadAll(std::vector<std::unique_ptr<HardwareInterface>>& rDevices, int rounds)
{
    double best = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (auto& pDevice : rDevices)
            ReadOrDie(*pDevice);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (r == 0 || ms < best)
            best = ms;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(QByteArray(argv[1]).toInt(), 5) : 60;
    QTemporaryDir dir;
    qputenv("QUENVAR_DEVICE_DIR", QFile::encodeName(dir.path()));
    QString out, err;
    QTextStream o(&out), e(&err);
    constexpr int kBoxes = 8;
    for (int n = 0; n < kBoxes; ++n) {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("PhysicalDrive%1").arg(n));
        if (SimTool::Run({"create", path, "--drives", "100G,100G,200G,200G,300G"}, o, e) != 0) {
            e.flush();
            std::fprintf(stderr, "%s", qPrintable(err));
            return 1;
        }
    }
    std::vector<std::unique_ptr<HardwareInterface>> devices;
    for (int n = 0; n < kBoxes; ++n) {
        devices.push_back(std::make_unique<HardwareInterface>());
        if (!devices.back()->Open(n, false))
            return 1;
    }
    HardwareInterface& rFirst = *devices.front();
    // The first readings fill the caches (firmware versions, serial number,
    // hot spares), as a daemon's first snapshot does.
    for (int i = 0; i < 6; ++i)
        ReadOrDie(rFirst);

    // The exchanges of one reading with a reply, each followed by the pause:
    // counted by the chip over six readings (the environment is asked on
    // every sixth), so the floor is the pauses of an average reading.
    std::shared_ptr<SimChip> chip = SimChipRegistry::Acquire(QDir(dir.path()).filePath("PhysicalDrive0"));
    chip->SetTraceEnabled(true);
    chip->ClearTrace();
    for (int i = 0; i < 6; ++i)
        ReadOrDie(rFirst);
    const QList<SimTraceEntry> trace = chip->GetTrace();
    int replies = 0, writes = 0;
    for (const SimTraceEntry& rEntry : trace) {
        if (rEntry.eWhat == SimTraceEntry::ReplyRead)
            ++replies;
        else
            ++writes;
    }
    chip->SetTraceEnabled(false);
    chip->ClearTrace();
    // A memory read and a copy-status reading pause before their reply is
    // read; the environment's reply is read at once.
    int paused = 0;
    for (const SimTraceEntry& rEntry : trace)
        if (rEntry.eWhat == SimTraceEntry::CommandWrite
            && (rEntry.uiCommand == Sim::kCmdReadMemory || rEntry.uiCommand == Sim::kCmdCopyStatus))
            ++paused;
    const double pausesPerReading = double(paused) / 6.0;
    const int floorPauses = qRound(pausesPerReading);

    std::vector<double> readMs, floorMs, cpuMs;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        const qint64 cpu = ThreadCpuNs();
        ReadOrDie(rFirst);
        cpuMs.push_back(double(ThreadCpuNs() - cpu) / 1e6);
        readMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        for (int i = 0; i < floorPauses; ++i)
            SleepMilliseconds(1);
        floorMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double read = Median(readMs);
    const double floor = Median(floorMs);
    std::printf("one reading: %.1f exchanges with a reply (%.1f pauses of 1 ms), %.1f transfers\n",
                double(replies) / 6.0, pausesPerReading, double(replies + writes) / 6.0);
    std::printf("one box read:          %.3f ms (median of %d); its CPU time %.3f ms\n", read, rounds,
                Median(cpuMs));
    std::printf("exchange floor:        %.3f ms (%d x SleepMilliseconds(1), measured)\n", floor, floorPauses);
    std::printf("ratio read / exchange floor: %.3f  (goal: at most 1.1)\n", read / floor);
    std::printf("ratio read / nominal floor (%d x 1 ms): %.3f\n", floorPauses, read / floorPauses);

    double baseline = 0;
    for (int count : {1, 4, 8}) {
        std::vector<std::unique_ptr<HardwareInterface>> some;
        for (int n = 0; n < count; ++n)
            some.push_back(std::move(devices[size_t(n)]));
        ReadAll(some, 6);   // the caches of every box
        const double ms = ReadAll(some, 5);
        if (count == 1)
            baseline = ms;
        std::printf("sequential read of %d box%s: %.2f ms (%.2f x one box)\n", count, count == 1 ? "" : "es", ms,
                    baseline > 0 ? ms / baseline : 0.0);
        for (int n = 0; n < count; ++n)
            devices[size_t(n)] = std::move(some[size_t(n)]);
    }
    return 0;
}
