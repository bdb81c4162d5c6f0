#ifndef OXSIGNALBRIDGE_H
#define OXSIGNALBRIDGE_H

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns the signals that control a running service into calls in the main
// thread's event loop: SIGTERM, SIGINT, SIGHUP and SIGQUIT (stop), SIGUSR1
// (pause), SIGUSR2 (resume) and SIGRTMIN with its value (a command code).
// The handler only writes to a pipe; the event loop reads it, so the
// service's work never runs inside a signal handler. Signals that arrive before a bridge exists
// wait in the pipe.
//
// The program holds these signals from its first step (Hold), so that a
// stop that comes while it starts up waits for the service body instead of
// ending the process half-way; Install catches them and lets the held ones
// in, Release lets them take their default actions (for a program that does
// not run the service).
class OxSignalBridge : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(int iSignal, int iValue)>;

    // Whether the signal asks the service to stop (safe in a signal handler).
    static bool IsStopSignal(int iSignal);
    // Blocks the signals in the calling thread (and the threads it starts).
    static void Hold();
    // Unblocks them: what was held gets its default action.
    static void Release();
    // Catches the signals from now on, then lets the held ones in; false
    // when a pipe cannot be made (the signals stay held).
    static bool Install();
    // Gives the signals back their default actions.
    static void Uninstall();
    // Waits for the time, or until a stop signal has been caught; true
    // when a stop was asked for (also before the wait began). Without
    // Install it only waits. For waits that block the event loop, so that
    // a stop is not held up by them.
    static bool WaitForStopRequest(int iMilliseconds);

    // Delivers what was caught, and what is caught from now on, to the
    // handler, in the thread that makes the bridge (which needs an event
    // dispatcher, that is an application object).
    explicit OxSignalBridge(Handler handler, QObject* pParent = nullptr);
    ~OxSignalBridge() override;

private:
    void ReadPipe();

    Handler OnSignal;
    QSocketNotifier* pNotifier;
};

#endif
