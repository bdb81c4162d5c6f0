#ifndef LOCALGUESSER_H
#define LOCALGUESSER_H

// Another user of this computer guessing the daemon's password: this
// program run again with LocalGuesserFlag as root, which becomes the user
// named by its id before it does anything else, then sends wrong passwords
// from the given addresses (separated by commas) in turn, each on a
// connection of its own, until its standard input ends (at most
// MaxGuessing), and prints "hashed N paused M unanswered U" (checks the
// daemon hashed, checks it refused at once, checks not answered within
// 5 s):
//
//   tst_daemon_lockout --guess-as-user UID ADDRESSES SERVER PORT
//
// Exits 0 when it could become that user and connect.

inline constexpr char LocalGuesserFlag[] = "--guess-as-user";
// Milliseconds.
inline constexpr int MaxGuessing = 120000;

int RunLocalGuesser(int argc, char** argv);

#endif
