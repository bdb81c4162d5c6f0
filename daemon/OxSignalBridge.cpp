/*
 * Carries caught signals from the handler to the event loop through one process-wide non-blocking
 * pipe. CatchSignal writes a small record for each signal, and a bridge's notifier reads the
 * records in the bridge's thread and hands them to the handler. Install must run before a bridge
 * is made, or the bridge has no pipe to watch.
 */
#include "OxSignalBridge.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

struct CaughtSignal
{
    int iSignal;
    int iValue;
};

const int kSignals[] = {SIGTERM, SIGINT, SIGUSR1, SIGUSR2};

extern "C" void CatchSignal(int iSignal, siginfo_t* pInfo, void*)
{
    // write may change errno; restoring it keeps the interrupted code's value.
    const int savedErrno = errno;
    CaughtSignal caught{iSignal, 0};
    // Only a SIGRTMIN sent with sigqueue carries a value; every other signal reports 0.
    if (iSignal == SIGRTMIN && pInfo && pInfo->si_code == SI_QUEUE)
        caught.iValue = pInfo->si_value.sival_int;
    // Smaller than PIPE_BUF, so it is written whole or not at all.
    if (::write(g_pipe[1], &caught, sizeof caught) < 0) {
        // A full pipe drops the signal; nothing else can be done here.
    }
    errno = savedErrno;
}

void SetAction(int iSignal, bool bCatch)
{
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    if (bCatch) {
        action.sa_sigaction = CatchSignal;
        // SA_RESTART lets system calls that the signal interrupts resume.
        action.sa_flags = SA_SIGINFO | SA_RESTART;
    } else {
        action.sa_handler = SIG_DFL;
    }
    sigaction(iSignal, &action, nullptr);
}

} // namespace

bool OxSignalBridge::Install()
{
    // The pipe is made once and reused by later calls; O_NONBLOCK keeps the handler from blocking
    // and ends the read loop when the pipe is empty.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    for (int iSignal : kSignals)
        SetAction(iSignal, true);
    SetAction(SIGRTMIN, true);
    return true;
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
    // Without a pipe the bridge has no notifier and delivers nothing.
    if (g_pipe[0] < 0)
        return;
    pNotifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(pNotifier, &QSocketNotifier::activated, this, &OxSignalBridge::ReadPipe);
}

OxSignalBridge::~OxSignalBridge() = default;

void OxSignalBridge::ReadPipe()
{
    CaughtSignal caught;
    // Drains every whole record per activation; the loop ends on EAGAIN once the pipe is empty.
    while (::read(g_pipe[0], &caught, sizeof caught) == ssize_t(sizeof caught)) {
        if (OnSignal)
            OnSignal(caught.iSignal, caught.iValue);
    }
}
