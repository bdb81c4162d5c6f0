// Time from the start of the manager's main window to its status tabs
// showing both boxes of a running server, next to a bare connect-and-read of
// the configuration over the same server in the same run; the manager's
// figure is also given as a ratio against the bare read.
//
// The server is the library's TCP server on 127.0.0.1 whose configuration
// answer is a snapshot of two simulated boxes read through the hardware
// interface, as the daemon's is. Runs without a display.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "HardwareInterface.h"
#include "OxBox.h"
#include "OxClientConnex.h"
#include "OxConfigCmd.h"
#include "OxObjectFactory.h"
#include "OxServer.h"
#include "OxSystem.h"
#include "SimTool.h"
#include "guiSystemDisplay.h"

namespace {

std::unique_ptr<OxSystem> g_pSnapshot;

// The configuration command as a daemon executes it: a copy of the snapshot.
class SnapshotConfigCmd : public OxConfigCmd
{
public:
    ExecResult ServerSideExecute(OxServerConnex*) override
    {
        SetObject(g_pSnapshot->Clone(), true);
        SetRebuildPolicy(RebuildOnlyIfNeeded);
        SetExecInfo(QStringLiteral("Retrieved configuration."));
        return ExecSuccess;
    }
};

class SnapshotFactory : public OxObjectFactory
{
public:
    static void Install()
    {
        if (!pFactoryInstance)
            pFactoryInstance = new SnapshotFactory;
    }
    OxConfigCmd* CreateConfigCmd() override { return new SnapshotConfigCmd; }
};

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

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    SnapshotFactory::Install();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    qputenv("QUENVAR_DEVICE_DIR", QFile::encodeName(dir.path()));
    QString out, err;
    QTextStream o(&out), e(&err);
    g_pSnapshot.reset(OxObjectFactory::GetFactory()->CreateSystem(nullptr));
    for (int n = 0; n < 2; ++n) {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("PhysicalDrive%1").arg(n));
        if (SimTool::Run({"create", path, "--drives", "250G,250G,-,500G,500G", "--serial",
                          QStringLiteral("BENCH%1").arg(n)},
                         o, e)
            != 0) {
            e.flush();
            std::fprintf(stderr, "%s", qPrintable(err));
            return 1;
        }
        HardwareInterface device;
        if (!device.Open(n, false)) {
            std::fprintf(stderr, "cannot open simulated box %d\n", n);
            return 1;
        }
        OxBox* pBox = device.GetBoxInfo();
        if (!pBox || !g_pSnapshot->AddBox(pBox)) {
            std::fprintf(stderr, "cannot read simulated box %d\n", n);
            delete pBox;
            return 1;
        }
    }

    OxServer server(0, nullptr, QHostAddress::LocalHost);
    const quint16 port = server.serverPort();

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
    const double baseline = Median(bare);
    const double start = Median(manager);
    std::printf("bare connect and read of the configuration (2 boxes): %.2f ms\n", baseline);
    std::printf("manager start to both status tabs: %.2f ms (%.2f x the bare read)\n", start,
                baseline > 0 ? start / baseline : 0.0);
    return 0;
}
