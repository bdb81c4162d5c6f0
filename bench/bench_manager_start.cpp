// Time from the start of the manager's main window to its status tabs
// showing both boxes of a running quenvar-daemon, next to a bare
// connect-and-read of the configuration from the same daemon in the same
// run; the manager's figure is also given as a ratio against the bare read.
//
// The daemon is the real program on two simulated boxes, started in a
// scratch folder as the end-to-end tests start it. Runs without a display.

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchFigures.h"
#include "DaemonFixture.h"
#include "OxClientConnex.h"
#include "OxConfigCmd.h"
#include "OxSystem.h"
#include "guiSystemDisplay.h"

namespace {

bool WaitFor(const std::function<bool()>& rDone, int iMilliseconds = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!rDone()) {
        if (timer.elapsed() > iMilliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Connects, asks for the configuration and waits for it.
double BareRead(quint16 uiPort)
{
    QElapsedTimer timer;
    timer.start();
    OxClientConnex connection;
    bool bConnected = false;
    int boxes = -1;
    QObject::connect(&connection, &OxClientConnex::ConnectionEstablished,
                     [&]() { bConnected = true; });
    QObject::connect(&connection, &OxClientConnex::SentenceReady, [&](OxObject* pObject) {
        const std::unique_ptr<OxObject> pHolder(pObject);
        if (pObject->GetType() != OxConfigCmdType)
            return;
        auto* pSystem = static_cast<OxSystem*>(static_cast<OxConfigCmd*>(pObject)->GetObject());
        boxes = pSystem ? int(pSystem->GetNumBoxes()) : 0;
    });
    connection.ConnectToHost(QStringLiteral("127.0.0.1"), uiPort);
    if (!WaitFor([&]() { return bConnected; }))
        return -1;
    OxConfigCmd request;
    request.SendTo(&connection);
    if (!WaitFor([&]() { return boxes >= 0; }) || boxes != 2)
        return -1;
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    connection.Close();
    return ms;
}

// Makes the main window and waits until it shows a tab for each box.
double ManagerStart(quint16 uiPort)
{
    QElapsedTimer timer;
    timer.start();
    guiSystemDisplay window(QString(), nullptr, QStringLiteral("127.0.0.1"), uiPort, 0);
    window.show();
    if (!WaitFor([&]() { return window.GetTabWidget()->count() == 2; }))
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    DaemonFixture daemon;
    for (int n = 0; n < 2; ++n) {
        if (!daemon.Boxes().Create(n, {QStringLiteral("--drives"), QStringLiteral("250G,250G,-,500G,500G"),
                                       QStringLiteral("--serial"), QStringLiteral("BENCH%1").arg(n)})) {
            std::fprintf(stderr, "cannot make simulated box %d\n", n);
            return 1;
        }
    }
    if (!daemon.Start()) {
        std::fprintf(stderr, "the daemon did not start:\n%s\n", qPrintable(daemon.Output()));
        return 1;
    }
    const quint16 port = daemon.Port();

    const int rounds = 15;
    std::vector<double> bare, manager;
    BareRead(port);
    ManagerStart(port);
    for (int r = 0; r < rounds; ++r) {
        const double b = BareRead(port);
        const double m = ManagerStart(port);
        if (b < 0 || m < 0) {
            std::fprintf(stderr, "round %d did not complete\n", r);
            return 1;
        }
        bare.push_back(b);
        manager.push_back(m);
    }
    daemon.Stop();
    const double baseline = Median(bare);
    const double start = Median(manager);
    std::printf("bare connect and read of the configuration (2 boxes): %.2f ms\n", baseline);
    std::printf("manager start to both status tabs: %.2f ms (%.2f x the bare read)\n", start,
                baseline > 0 ? start / baseline : 0.0);
    return 0;
}
