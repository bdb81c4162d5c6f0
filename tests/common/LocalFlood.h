#ifndef LOCALFLOOD_H
#define LOCALFLOOD_H

#include <QProcess>
#include <QString>

// Another user of this computer flooding the daemon with wrong passwords,
// each time from a loopback address not used before (127.0.0.16 and up, on
// a /24 after another): where the daemon cannot ask the kernel's socket diagnostics who
// holds a connection, the address is all it sees at first. The test program
// runs itself again as root with Flag (its main hands that to Run); the
// child becomes the user and, until its standard input ends, each of its
// threads takes the next fresh address, opens iAtOnce connections from it,
// sends a wrong password on each and reads the answers (or, vanishing,
// resets each connection as soon as the password is sent). It tells how
// many addresses it has used, every 1024, and at the end what it was
// answered.
class LocalFlood
{
public:
    static constexpr char Flag[] = "--local-flood";

    struct Counts
    {
        // Checks hashed and found wrong; -1 when the child did not end well.
        int iHashed = -1;
        // Refused unhashed for a pause.
        int iPaused = 0;
        // Refused because too many checks waited.
        int iBusy = 0;
        // Not answered within the time.
        int iUnanswered = 0;
    };

    // Starts the flood as user iUser against the daemon on 127.0.0.1.
    LocalFlood(qint64 iUser, quint16 uiPort, int iAtOnce, int iThreads = 8, bool bVanish = false);
    // Ends a flood still running.
    ~LocalFlood();
    LocalFlood(const LocalFlood&) = delete;
    LocalFlood& operator=(const LocalFlood&) = delete;

    bool IsRunning() const { return Child.state() == QProcess::Running; }
    // The fresh addresses used so far, as last told (a multiple of 1024).
    int Addresses();
    // Ends the child's input and waits for it; its counts.
    Counts Finish();
    // What the child printed so far, its errors included.
    QString Output() const { return Printed; }

    // The child's body (argv[1] is Flag).
    static int Run(int argc, char** argv);

private:
    QProcess Child;
    QString Printed;
};

#endif
