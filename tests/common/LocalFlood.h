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
// resets each connection as soon as the password is sent).
//
// The child tells what it was answered as it goes: the first answer of each
// kind as soon as it is read, and its counts whenever they have changed, a
// few times a second. A test waits on those for what its case needs (the
// other user's checks refused for a pause, say), never for a number of
// addresses reached within a time.
class LocalFlood
{
public:
    static constexpr char Flag[] = "--local-flood";

    struct Counts
    {
        // Checks hashed and found wrong; -1 when the child did not end well
        // (Finish only).
        int iHashed = -1;
        // Refused unhashed for a pause.
        int iPaused = 0;
        // Refused because too many checks waited: too many of this user's
        // own at once, or the whole queue for hashing full.
        int iBusy = 0;
        // Of those, the ones refused with the whole queue full, which the
        // daemon counts against nobody.
        int iQueueFull = 0;
        // Not answered within the time (for a vanishing flood, every
        // connection it reset).
        int iUnanswered = 0;
        // Answered with anything else (the first such answer is in Output).
        int iOther = 0;
        // Fresh addresses whose connections were all answered or given up
        // (vanished, for a vanishing flood).
        int iAddresses = 0;

        // The checks the daemon took as this user's failures: those hashed,
        // and those turned away because too many of its own waited.
        int Charged() const { return iHashed + iBusy - iQueueFull; }
    };

    // Starts the flood as user iUser against the daemon on 127.0.0.1.
    LocalFlood(qint64 iUser, quint16 uiPort, int iAtOnce, int iThreads = 8, bool bVanish = false);
    // Ends a flood still running.
    ~LocalFlood();
    LocalFlood(const LocalFlood&) = delete;
    LocalFlood& operator=(const LocalFlood&) = delete;

    bool IsRunning() const { return Child.state() == QProcess::Running; }
    // What the child has told so far (all zero before its first report).
    Counts SoFar();
    // The fresh addresses as last told: those done so far while the flood
    // runs, every address it took once it has ended.
    int Addresses();
    // Ends the child's input and waits for it; its counts.
    Counts Finish();
    // What the child printed so far, its errors included; of its running
    // counts only the last.
    QString Output();

    // The child's body (argv[1] is Flag).
    static int Run(int argc, char** argv);

private:
    // Takes in what the child printed since the last look.
    void Read();

    QProcess Child;
    // Everything but the running counts.
    QString Printed;
    // The unfinished last line.
    QString Partial;
    QString LastCounts;
    Counts Latest{0};
    int iTaken = 0;
};

#endif
