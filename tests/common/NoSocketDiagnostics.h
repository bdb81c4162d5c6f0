#ifndef NOSOCKETDIAGNOSTICS_H
#define NOSOCKETDIAGNOSTICS_H

// A daemon on a computer without the kernel's socket diagnostics, as in a
// sandbox or on a kernel built without them: given to
// DaemonFixture::SetChildSetup, it makes socket(AF_NETLINK, ...) fail in the
// daemon's process (a seccomp filter, kept across exec), and lets
// everything else through. Written for x86-64: elsewhere IsPossible is
// false and a test skips.
namespace NoSocketDiagnostics
{
bool IsPossible();
void RefuseNetlink();
} // namespace NoSocketDiagnostics

#endif
