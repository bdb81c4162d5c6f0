// Time of a full reading (GetBoxInfo) of 1, 4 and 8 simulated boxes, each
// figure also as a ratio against the one-box reading of the same run.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <vector>

#include "HardwareInterface.h"
#include "OxBox.h"
#include "SimTool.h"

namespace {

// Milliseconds for one full reading of every box, best of a few rounds.
double ReadAll(std::vector<std::unique_ptr<HardwareInterface>>& rDevices, int rounds)
{
    double best = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (auto& pDevice : rDevices) {
            std::unique_ptr<OxBox> box(pDevice->GetBoxInfo());
            if (!box) {
                std::fprintf(stderr, "reading device %d failed\n", pDevice->GetDriveNumber());
                std::exit(1);
            }
        }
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
    QTemporaryDir dir;
    qputenv("QUENVAR_DEVICE_DIR", QFile::encodeName(dir.path()));
    QString out, err;
    QTextStream o(&out), e(&err);
    for (int n = 0; n < 8; ++n) {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("PhysicalDrive%1").arg(n));
        if (SimTool::Run({"create", path, "--drives", "100G,100G,200G,200G,300G"}, o, e) != 0) {
            e.flush();
            std::fprintf(stderr, "%s", qPrintable(err));
            return 1;
        }
    }
    std::vector<std::unique_ptr<HardwareInterface>> devices;
    for (int n = 0; n < 8; ++n) {
        devices.push_back(std::make_unique<HardwareInterface>());
        if (!devices.back()->Open(n, false))
            return 1;
    }
    const int rounds = 5;
    double baseline = 0;
    for (int count : {1, 4, 8}) {
        std::vector<std::unique_ptr<HardwareInterface>> some;
        for (int n = 0; n < count; ++n)
            some.push_back(std::move(devices[size_t(n)]));
        ReadAll(some, 1);   // first reading fills the caches
        const double ms = ReadAll(some, rounds);
        if (count == 1)
            baseline = ms;
        std::printf("full read of %d box%s: %.2f ms (%.2f x one box)\n", count, count == 1 ? "" : "es", ms,
                    baseline > 0 ? ms / baseline : 0.0);
        for (int n = 0; n < count; ++n)
            devices[size_t(n)] = std::move(some[size_t(n)]);
    }
    return 0;
}
