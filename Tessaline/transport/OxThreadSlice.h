#ifndef OXTHREADSLICE_H
#define OXTHREADSLICE_H

#include <QtGlobal>

// The time slice that the kernel's fair scheduler (Linux 6.6 and later)
// gives a thread. A thread that wakes while the processors are busy waits
// for the end of the running thread's slice, some milliseconds by default;
// a thread that asks for a short slice runs soon after it wakes, at the
// same share of the processors. Kernels that know no such request ignore
// it (and report no slice).
class OxThreadSlice
{
public:
    // Nanoseconds; the shortest slice the kernel grants.
    static constexpr quint64 Shortest = 100 * 1000;

    // Asks for slices of uiNanoseconds for the calling thread. Threads and
    // programs it starts later keep the default slice. A thread that does
    // not run under the normal policy, or whose priority was raised, is
    // left as it is. False when nothing was asked for or the kernel
    // refused.
    static bool Ask(quint64 uiNanoseconds);
    // The slice of thread iThread (its id; 0: the calling thread) in
    // nanoseconds, as the kernel reports it: 0 from a kernel without
    // slices, -1 when it cannot be read.
    static qint64 Of(qint64 iThread);
};

#endif
