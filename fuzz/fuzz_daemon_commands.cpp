// Feeds arbitrary bytes to the daemon's command execution the way a client's
// connection does: the daemon's object factory makes the daemon's commands,
// and each command that the sentence reader builds is executed and its
// answer written, as for a client on a connection that is authorised or not.
// The daemon object works on simulated boxes in a scratch folder (its
// databases lie there too); no network is involved: the connection has no
// socket, so answers are written out but not sent.
//
// The exit command is not executed (it ends the process). The first byte
// says whether the connection is authorised (bit 0) and how many bytes
// arrive per batch (the rest; 0: all at once).

#include "EventsDatabase.h"
#include "ConfigDatabase.h"
#include "OxCommand.h"
#include "OxDaemon.h"
#include "OxDatabase.h"
#include "OxObject.h"
#include "OxServerConnex.h"
#include "OxServerObjectFactory.h"
#include "OxSystem.h"
#include "OxXmlProcessor.h"
#include "SimTool.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

// The daemon without its service body: the databases and the devices, no
// monitor and no server.
class FuzzDaemon : public OxDaemon
{
public:
    bool Open()
    {
        pEventsDB = OpenEventsDatabase(QStringLiteral("daemon-events"));
        pConfigDB = OpenConfigDatabase(QStringLiteral("daemon-config"));
        if (!pEventsDB || !pConfigDB)
            return false;
        ScanForDevices(false, true);
        return true;
    }
};

struct Rig
{
    QTemporaryDir Folder;
    std::unique_ptr<QCoreApplication> pApp;
    std::unique_ptr<FuzzDaemon> pTheDaemon;
    // Connections without a socket, one authorised and one not.
    std::unique_ptr<OxServerConnex> pAuthorised;
    std::unique_ptr<OxServerConnex> pPlain;
    unsigned uiRuns = 0;
};

Rig* pRig = nullptr;

bool MakeBox(const QString& rFolder, int n)
{
    QString out;
    QString err;
    QTextStream o(&out);
    QTextStream e(&err);
    const QString path = QDir(rFolder).filePath(QStringLiteral("PhysicalDrive%1").arg(n));
    return SimTool::Run({QStringLiteral("create"), path, QStringLiteral("--force")}, o, e) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv)
{
    // Before anything makes an object, as the daemon's main does.
    OxServerObjectFactory::GetFactory();
    // The daemon's diagnostics and the library's default executions print;
    // the fuzzer reports on the error stream.
    std::freopen("/dev/null", "w", stdout);
    pRig = new Rig;
    const QString folder = pRig->Folder.path();
    qputenv("QUENVAR_DEVICE_DIR", QFile::encodeName(folder));
    qputenv("QUENVAR_RUN_DIR", QFile::encodeName(folder));
    // Installs do not wait for chips to restart.
    qputenv("QUENVAR_CHIP_RESTART_MS", "0");
    if (!MakeBox(folder, 0) || !MakeBox(folder, 1) || !QDir::setCurrent(folder)) {
        std::fprintf(stderr, "the scratch folder could not be set up\n");
        std::abort();
    }
    pRig->pApp = std::make_unique<QCoreApplication>(*pArgc, *pArgv);
    pRig->pTheDaemon = std::make_unique<FuzzDaemon>();
    pDaemon = pRig->pTheDaemon.get();
    if (!pRig->pTheDaemon->Open()) {
        std::fprintf(stderr, "the daemon's databases could not be opened\n");
        std::abort();
    }
    pRig->pAuthorised = std::make_unique<OxServerConnex>(-1, 0);
    pRig->pAuthorised->SetAuthenticated(true);
    pRig->pPlain = std::make_unique<OxServerConnex>(-1, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    if (size == 0)
        return 0;
    OxServerConnex* pConnex = (pData[0] & 1) ? pRig->pAuthorised.get() : pRig->pPlain.get();
    const qsizetype iInputSize = static_cast<qsizetype>(size - 1);
    const qsizetype iStep = (pData[0] >> 1) == 0 ? iInputSize : qsizetype(pData[0] >> 1);
    const QByteArray input(reinterpret_cast<const char*>(pData + 1), iInputSize);

    OxXmlProcessor reader;
    QObject::connect(&reader, &OxXmlProcessor::SentenceReady, [pConnex](OxObject* pObject) {
        std::unique_ptr<OxObject> owned(pObject);
        if (!owned->IsCommand() || owned->GetType() == OxExitDaemonCmdType)
            return;
        static_cast<OxCommand*>(owned.get())->ExecuteAndReply(pConnex);
    });
    QByteArray pending;
    for (qsizetype i = 0; i < input.size(); i += iStep) {
        pending += input.mid(i, iStep);
        qint64 iConsumed = 0;
        {
            QBuffer device(&pending);
            device.open(QIODevice::ReadOnly);
            reader.ParseSocket(&device);
            iConsumed = device.pos();
        }
        pending.remove(0, iConsumed);
    }
    // What the commands left for the event loop (objects deleted later).
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The event log grows with every logged command; it is emptied now and
    // then so that the runs stay alike and the file small.
    if (++pRig->uiRuns % 256 == 0)
        pRig->pTheDaemon->GetEventsDB()->Exec(QStringLiteral("DELETE FROM Events"));
    return 0;
}
