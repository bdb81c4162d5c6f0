/*
 * Holds a fixed table of regression rows, each a name, a step sequence as text, and a third text
 * field, and hands them out as a range through begin and end pointers. After its setup parts, a
 * sequence uses the step forms described for ExplorerStep, separated by "; ". For example, "pull
 * 0:1; plug d2 0:1" moves the drive of box 0 slot 1 into the pool, then plugs drive d2 from the
 * pool into that slot once the daemon settled. "@0" runs a step right after the one before without
 * waiting, and "~" leaves a copy the step started running.
 */
#include "RegressionRows.h"

namespace {

// Each sequence the explorer found by itself against the daemon, shrunk;
// the name says what it shows.
const RegressionRows::Row kRows[] = {
    {"a pulled half put back is copied onto again",
     "setup policy 1; setup box 0 4G,4G,4G,4G,- 0+1; pull 0:1; plug d2 0:1", ""},
    {"a blank never mounted is recorded by another volume's copy start",
     "setup policy 2; setup box 0 4G,4G,-,4G,- 0+1 1+3; blank 0:1 b1",
     ""},
    {"a copy onto a drive its slot does not expect leaves the stale drive to come back as good",
     "setup policy 2; setup box 0 4G,4G,4G,4G,4G 0+1; swap 0:1 0:4; swap 0:1 0:4",
     ""},
    {"a copy runs onto a drive moved into a free slot, over another volume's newest data",
     "setup policy 1; setup box 0 4G,4G,4G,4G,4G 2+3 2+3/4; pull 0:4; swap 0:3 0:4",
     ""},
    {"a blank without a serial number takes a copy whose half never ends rebuilding",
     "setup policy 2; setup box 0 4G,4G,4G,4G,4G 0+1; blank 0:0 b1 no-serial",
     ""},
    {"an install forgets the drive of a pulled half",
     "setup policy 0; setup box 0 4G,4G,4G,4G,- 0+2; pull 0:2; install 0 as-read",
     ""},
    {"two swapped drives are recorded where they sit",
     "setup policy 1; setup box 0 4G,4G,-,4G,4G 0+1 0+3; swap 0:0 0:1",
     ""},
    {"a drive moved into the slot of a pulled hot spare takes a copy over another volume's newest data",
     "setup policy 2; setup box 0 4G,4G,4G,4G,- 2+3 2+3/0; pull 0:0; policy 1; swap 0:3 0:0",
     ""},
    {"a rebuilding policy switched on leaves a half broken before it without a copy",
     "setup policy 0; setup box 0 4G,4G,4G,4G,- 0+1 1+2; pull 0:2; plug d3 0:2; policy 2",
     ""},
    {"a blank put in at once in place of a half broken by a write never takes a copy",
     "setup policy 2; setup box 0 4G,4G,-,-,- 0+1; blank 0:1 b1 ~; write 0:0",
     ""},
    {"a blank put in at once in place of a half, and a write breaking that half, seen in one reading, take a copy",
     "setup policy 2; setup box 0 4G,4G,-,-,- 0+1; blank 0:1 b1; write 0:0 @0",
     ""},
    {"a blank moved through the slots of a mirror is never taken as a good half",
     "setup policy 2; setup box 0 4G,4G,-,-,- 0+1 0+1; blank 0:1 b1; swap 0:0 0:1; blank 0:0 b2; plug b1 0:3",
     ""},
    {"a mounted blank moved into its partner's slot is never taken as that slot's good half",
     "setup policy 1; setup box 0 4G,4G,-,-,- 0+1; blank 0:1 b1; pull 0:1; pull 0:0; plug b1 0:0; blank 0:2 b2",
     ""},
    {"a blank moved away while it is mounted is recorded in the slot it left",
     "setup policy 1; setup box 0 4G,4G,4G,4G,- 0+3; pull 0:3; write 0:0; blank 0:2 b1; pull 0:2 @768; "
     "blank 0:1 b2; swap 0:1 0:4 @331",
     ""},
    {"a daemon started again while its box still reads empty watches the box once it answers",
     "setup policy 1; setup box 0 4G,4G,4G,-,-; fault 0 kill 92; fault 0 zero-read 3 @837",
     ""},
    {"a copy whose source is swapped for a drive without a serial number ends, and frees its box for the next copy",
     "setup policy 1; setup box 0 4G,4G,4G,4G,- 1+3 2+3; setup box 1 4G,4G,4G,4G,4G; swap 1:2 0:1; "
     "blank 0:3 b1 no-serial @767",
     ""},
    {"a mirror's drives swapped while its copy is started are never copied between",
     "setup policy 1; setup box 0 4G,4G,4G,4G,4G 0+1; blank 0:0 b2; swap 0:1 0:0 @691",
     ""},
    {"a half the host's writes break while another volume's copy start waits is copied once that copy ends",
     "setup policy 2; setup box 0 4G,4G,4G,4G,- 0+1 2+3 0+2; blank 0:0 b1; hold-rebuild @0; write 0:0 @0; "
     "write 0:2 @0",
     ""},
    {"a half a write breaks during a copy start onto the volume's hot spare is copied once that copy ends",
     "setup policy 2; setup box 0 4G,4G,4G,4G,- 0+2/1 2+3; blank 0:2 b2; hold-rebuild @0; write 0:0 @0; "
     "write 0:1 @0",
     ""},
    {"a hot spare that holds the volume's other half is no copy's target",
     "setup policy 1; setup box 0 4G,4G,4G,4G,- 0+1; install 0 spare:1; install 0 add:0+3; blank 0:0 b1",
     ""},
    {"a half the host's writes break in the reading that shows a drive without a serial number in its slot is copied",
     "setup policy 1; setup box 0 4G,4G,4G,4G,- 0+1; blank 0:1 b2 no-serial; write 0:0 @0",
     ""},
    {"a blank pulled while it is mounted is not recorded in the slot it left",
     "setup policy 1; setup box 0 4G,4G,-,-,- 0+1; blank 0:0 b2; pull 0:0 @25",
     ""},
    {"a free drive pulled while a copy onto it is started is not recorded in its slot",
     "setup policy 1; setup box 0 4G,4G,4G,-,- 1+2; blank 0:2 b2 no-serial; pull 0:0 @663",
     ""},
    // Sequences the daemon's own tests showed first, in the explorer's words.
    {"an earlier copy's done never ends a copy start cut short before its copy command",
     "setup policy 1; setup box 0 4G,4G,-,-,- 0+1; pull 0:1; plug d2 0:1; pull 0:1; kill-in-copy-start; "
     "plug d2 0:1",
     ""},
    {"a blank in place of the last good half is never mounted over it, and the half's drive put back serves "
     "the volume",
     "setup policy 1; setup box 0 4G,4G,-,-,- 0+1; pull 0:1; blank 0:0 b1; pull 0:0; plug d1 0:0",
     ""},
    {"the administrator's mount of a blank in place of the last good half is refused, and the half's drive put "
     "back serves the volume",
     "setup policy 0; setup box 0 4G,4G,-,-,- 0+1; pull 0:1; blank 0:0 b1; mount 0:0; pull 0:0; plug d1 0:0",
     ""},
    {"a stopped copy whose drive was out while the volume was written starts again from its first sector",
     "setup policy 1; setup box 0 4G,4G,-,-,- 0+1; pull 0:1; plug d2 0:1 ~; copy 0 half ~; copy 0 stop @0; "
     "pull 0:1 @0; plug d2 0:1",
     ""},
};

} // namespace

const RegressionRows::Row* RegressionRows::begin()
{
    // The array decays to a pointer to its first row, so a range-for over begin and end visits
    // every row in table order.
    return kRows;
}

const RegressionRows::Row* RegressionRows::end()
{
    // sizeof of the whole array divided by sizeof of one row gives the row count, so end points
    // one past the last row and stays right as rows are added.
    return kRows + sizeof(kRows) / sizeof(kRows[0]);
}

bool RegressionRows::AnyUntilMended()
{
    // Looks only at the first character of each row's third field, so the answer is true as soon
    // as any row's third field is not empty.
    for (const Row& rRow : All())
        if (rRow.pUntilMended[0] != '\0')
            return true;
    return false;
}
