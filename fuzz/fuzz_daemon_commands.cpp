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
//
// The process works in the scratch folder, as the daemon works in its own:
// corpus folders, inputs and artifact paths given relative to where it was
// started are made absolute before the fuzzer reads them, and crashing
// inputs are written where it was started unless -artifact_prefix says
// otherwise. The scratch folder goes when the process exits.

#include "FuzzBatches.h"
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

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

// The fuzzer's options whose value is a path.
const char* const PathOptions[] = {"artifact_prefix", "exact_artifact_path", "dict",
                                   "merge_control_file", "features_dir"};

// rArgument as the fuzzer is to read it once the process works in another
// folder: relative paths made absolute against rStart.
std::string Anchored(const std::string& rArgument, const QDir& rStart)
{
    const auto absolute = [&rStart](const std::string& rPath) {
        return QFile::encodeName(rStart.absoluteFilePath(QFile::decodeName(rPath.c_str()))).toStdString();
    };
    if (rArgument.empty())
        return rArgument;
    if (rArgument[0] != '-')
        return absolute(rArgument);
    for (const char* pOption : PathOptions) {
        const std::string head = std::string("-") + pOption + "=";
        if (rArgument.compare(0, head.size(), head) != 0 || rArgument.size() == head.size())
            continue;
        return head + absolute(rArgument.substr(head.size()));
    }
    return rArgument;
}

// Rewrites the fuzzer's arguments (which it reads after the initialisation)
// for the change of folder, adding an artifact prefix where none is given.
void AnchorArguments(int* pArgc, char*** pArgv)
{
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    const QDir start = QDir::current();
    bool bPrefix = false;
    for (int i = 0; i < *pArgc; ++i) {
        const std::string argument((*pArgv)[i]);
        bPrefix = bPrefix || argument.rfind("-artifact_prefix=", 0) == 0;
        arguments.push_back(i == 0 ? argument : Anchored(argument, start));
    }
    if (!bPrefix)
        arguments.push_back("-artifact_prefix=" + QFile::encodeName(start.absolutePath()).toStdString() + "/");
    for (std::string& rArgument : arguments)
        pointers.push_back(rArgument.data());
    pointers.push_back(nullptr);
    *pArgc = int(arguments.size());
    *pArgv = pointers.data();
}

void RemoveScratch()
{
    if (pRig)
        pRig->Folder.remove();
}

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

// The daemon's commands allocate through SQLite and Qt, which are built
// without frame pointers: past them the sanitizer's fast unwinder reads
// whatever lies on the stack, so almost every allocation seems to come from
// a stack never seen before, and the sanitizer keeps every stack it saw for
// the life of the process (9.7 million of them, 516 MB, after 6,100 runs).
// Two frames, the allocating function and its caller, are still true; run
// a crashing input again with ASAN_OPTIONS=malloc_context_size=30 for the
// whole stacks.
extern "C" const char* __asan_default_options()
{
    return "malloc_context_size=2";
}

extern "C" int LLVMFuzzerInitialize(int* pArgc, char*** pArgv)
{
    // Before anything makes an object, as the daemon's main does.
    OxServerObjectFactory::GetFactory();
    // The daemon's diagnostics and the library's default executions print;
    // the fuzzer reports on the error stream.
    std::freopen("/dev/null", "w", stdout);
    AnchorArguments(pArgc, pArgv);
    pRig = new Rig;
    std::atexit(RemoveScratch);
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
    FuzzBatches::Feed(reader, input, iStep);
    // What the commands left for the event loop (objects deleted later).
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The event log grows with every logged command; it is emptied now and
    // then so that the runs stay alike and the file small.
    if (++pRig->uiRuns % 256 == 0)
        pRig->pTheDaemon->GetEventsDB()->Exec(QStringLiteral("DELETE FROM Events"));
    return 0;
}
