#ifndef OUTSIDEPEERMODE_H
#define OUTSIDEPEERMODE_H

// The one case that needs a client outside the loopback range: this program
// runs again with OutsidePeerFlag, moves into a network namespace of its own
// (nothing it sends can leave it), gives the namespace's loopback device a
// second address outside the loopback range, and runs the daemon and its
// clients there. Exits 0 when every check passed, OutsidePeerSkipped (after
// saying why) where the system gives no namespace.

inline constexpr char OutsidePeerFlag[] = "--outside-peer";
inline constexpr int OutsidePeerSkipped = 77;

int RunOutsidePeerMode(int argc, char** argv);

#endif
