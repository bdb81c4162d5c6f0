#include "OxSignalBridge.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "SleepMilliseconds.h"

namespace {

int g_pipe[2] = {-1, -1};
// Becomes readable at the first stop signal and stays so: a stop, once
// asked for, is never taken back.
int g_stopPipe[2] = {-1, -1};

struct CaughtSignal
{
    int iSignal;
    int iValue;
};

// SIGHUP (the terminal went away) and SIGQUIT stop the service too: their
// default actions would end it without its clean-up.
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

extern "C" void CatchSignal(int iSignal, siginfo_t* pInfo, void*)
{
    const int savedErrno = errno;
    CaughtSignal caught{iSignal, 0};
    if (iSignal == SIGRTMIN && pInfo && pInfo->si_code == SI_QUEUE)
        caught.iValue = pInfo->si_value.sival_int;
    // Smaller than PIPE_BUF, so it is written whole or not at all.
    if (::write(g_pipe[1], &caught, sizeof caught) < 0) {
        // A full pipe drops the signal; nothing else can be done here.
    }
    if (OxSignalBridge::IsStopSignal(iSignal)) {
        const char stop = 1;
        if (::write(g_stopPipe[1], &stop, 1) < 0) {
            // Full: a stop is marked already.
        }
    }
    errno = savedErrno;
}

sigset_t HeldSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int iSignal : kSignals)
        sigaddset(&set, iSignal);
    sigaddset(&set, SIGRTMIN);
    return set;
}

void SetAction(int iSignal, bool bCatch)
{
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    if (bCatch) {
        action.sa_sigaction = CatchSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
    } else {
        action.sa_handler = SIG_DFL;
    }
    sigaction(iSignal, &action, nullptr);
}

} // namespace

bool OxSignalBridge::IsStopSignal(int iSignal)
{
    return iSignal == SIGTERM || iSignal == SIGINT || iSignal == SIGHUP || iSignal == SIGQUIT;
}

void OxSignalBridge::Hold()
{
    const sigset_t set = HeldSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void OxSignalBridge::Release()
{
    const sigset_t set = HeldSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool OxSignalBridge::Install()
{
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    if (g_stopPipe[0] < 0 && ::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    for (int iSignal : kSignals)
        SetAction(iSignal, true);
    SetAction(SIGRTMIN, true);
    Release();
    return true;
}

bool OxSignalBridge::WaitForStopRequest(int iMilliseconds)
{
    if (g_stopPipe[0] < 0) {
        SleepMilliseconds(iMilliseconds);
        return false;
    }
    const QDeadlineTimer deadline(qMax(iMilliseconds, 0));
    for (;;) {
        struct pollfd stop = {g_stopPipe[0], POLLIN, 0};
        const int ready = ::poll(&stop, 1, int(deadline.remainingTime()));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR || deadline.hasExpired())
            return false;
    }
}

void OxSignalBridge::Uninstall()
{
    for (int iSignal : kSignals)
        SetAction(iSignal, false);
    SetAction(SIGRTMIN, false);
}

OxSignalBridge::OxSignalBridge(Handler handler, QObject* pParent)
    : QObject(pParent),
      OnSignal(std::move(handler)),
      pNotifier(nullptr)
{
    if (g_pipe[0] < 0)
        return;
    pNotifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(pNotifier, &QSocketNotifier::activated, this, &OxSignalBridge::ReadPipe);
}

OxSignalBridge::~OxSignalBridge() = default;

void OxSignalBridge::ReadPipe()
{
    CaughtSignal caught;
    while (::read(g_pipe[0], &caught, sizeof caught) == ssize_t(sizeof caught)) {
        if (OnSignal)
            OnSignal(caught.iSignal, caught.iValue);
    }
}
