#ifndef OXBOXRETRY_H
#define OXBOXRETRY_H

#include <QString>
#include <QtGlobal>

#include <vector>

// The device numbers that held a box and then read as a disk without one.
// A chip that stumbles (a read that delivers nothing, a restart) looks for
// a moment like a plain disk; such a number is not kept as one, or the
// monitor's top-up, which skips every number the list holds, would never
// look at it again and the box would stay unwatched. It is probed again
// instead, after a pause of monitor cycles that doubles with every empty
// reading up to a bound, and at once by a full scan. A disk that read
// without a box from the first look is kept as one and probed again on the
// same pauses, so that a box whose chip had not come up when the daemon
// started is watched once it answers. Guarded by the device list's mutex.
class OxBoxRetry
{
public:
    explicit OxBoxRetry(quint32 uiNumbers);

    // A box answered behind number n: it is watched again, and the next
    // empty reading starts from the shortest pause.
    void SawBox(int n, const QString& rSerial);
    bool HeldBox(int n) const;
    // The serial of the box number n held last.
    QString LastSerial(int n) const;
    // Number n, which held a box, read as a disk without one: its next probe
    // waits the current pause, and the pause after it is longer. True for
    // the first empty reading since the box was last seen.
    bool ReadEmpty(int n);
    // Number n read as a disk without a box, and never held one in this
    // process: a chip that was still starting when the daemon looked reads
    // so too. Its next probe waits the current pause, doubling as above.
    void ReadPlainDisk(int n);
    // Whether the monitor's top-up probes number n in this cycle; a number
    // that waits counts one cycle of its pause down.
    bool IsDue(int n);

    // The pause, in monitor cycles, after the first empty reading, and the
    // longest one (about a minute at the default polling time).
    static constexpr quint32 FirstPause = 1;
    static constexpr quint32 LongestPause = 32;

private:
    struct Number
    {
        bool bHeldBox = false;
        QString Serial;
        bool bEmpty = false;
        quint32 uiPause = FirstPause;
        quint32 uiWait = 0;
    };
    Number* Find(int n);
    static void Wait(Number& rNumber);
    std::vector<Number> Numbers;
};

#endif
