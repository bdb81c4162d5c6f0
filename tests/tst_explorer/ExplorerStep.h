#ifndef EXPLORERSTEP_H
#define EXPLORERSTEP_H

#include <QString>

// One step of an explored sequence: something done to the boxes, to the
// daemon or through a client, in a text form that replays it
// ("pull 0:1", "plug d2 0:3 @400", "install 0 delete:1", ...).
//
// A drive is named by a handle: "dN" for drive N of the boxes made at the
// start (numbered as the box tool numbers them), "bK" for the blank a step
// made. A step runs once the daemon has settled after the one before, or,
// with "@MS", that many milliseconds after it without waiting; "~" after a
// step leaves a copy it started running into the next step instead of
// letting it end.
struct ExplorerStep
{
    enum class Kind {
        Write,            // the host writes to volume iNumber of box iBox
        Pull,             // the drive in iBox:iSlot into the pool
        Plug,             // drive Drive from the pool into iBox:iSlot
        Blank,            // a new drive Drive into iBox:iSlot (the one there into the pool); Arg: "no-serial" or "serial-of:dN"
        Swap,             // the drives of iBox:iSlot and iBox2:iSlot2 change places
        Fail,
        Repair,
        Copy,             // the chip ends or moves box iBox's copy: Arg stop, finish, half, fail-source, fail-destination, drive-gone, eeprom-error
        Fault,            // Arg io-error, zero-read, short-read or kill, with iNumber
        Mount,            // client commands with the password
        Rebuild,
        Rescan,
        Install,          // box iBox's configuration as read, or edited: Arg as-read, delete:V, add:S+T, renumber:V, spare:S, no-spare
        Policy,           // iNumber
        Restart,          // the daemon stopped and started again
        Kill,             // SIGKILL and started again
        KillInCopyStart,  // SIGKILL once the next copy start has written its map, and started again
        HoldRebuild       // the next rebuild start waits while the step after the next one runs
    };

    Kind eKind = Kind::Write;
    int iBox = 0;
    int iSlot = -1;
    int iBox2 = 0;
    int iSlot2 = -1;
    QString Drive;
    QString Arg;
    int iNumber = 0;
    int iAfterMs = -1;        // -1: once the daemon settled after the step before
    bool bLeaveCopy = false;  // "~": a copy it starts is left running

    QString ToText() const;
    // False, with the reason, for a text that is no step.
    static bool Parse(const QString& rText, ExplorerStep& rStep, QString& rError);
    // Steps that talk to the daemon through a client.
    bool IsCommand() const;
};

#endif
