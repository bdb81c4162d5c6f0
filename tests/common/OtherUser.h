#ifndef OTHERUSER_H
#define OTHERUSER_H

// Another user of this computer, for tests that run as root: the test
// program runs itself again with a flag of its own, and the child becomes
// that user before anything else, then plays its part until the test ends
// its standard input.

// Becomes the user of that id (with the group of the same number and no
// others); call before any thread exists. False, with the reason on the
// standard error stream, when it cannot.
bool BecomeUser(const char* pUserId);
// Whether the standard input has ended (the test is done with the child).
bool InputEnded();

#endif
