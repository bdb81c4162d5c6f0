#ifndef OXSIGNALBRIDGE_H
#define OXSIGNALBRIDGE_H

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns the signals that control a running service into calls in the main
// thread's event loop: SIGTERM and SIGINT (stop), SIGUSR1 (pause), SIGUSR2
// (resume) and SIGRTMIN with its value (a command code). The handler only
// writes to a pipe; the event loop reads it, so the service's work never
// runs inside a signal handler. Signals that arrive before a bridge exists
// wait in the pipe.
class OxSignalBridge : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(int iSignal, int iValue)>;

    // Catches the signals from now on; false when the pipe cannot be made.
    static bool Install();
    // Gives the signals back their default actions.
    static void Uninstall();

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
