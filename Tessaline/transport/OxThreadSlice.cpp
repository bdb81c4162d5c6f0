#include "OxThreadSlice.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The kernel's struct sched_attr, which the C library does not declare
// (and the kernel's own header clashes with the C library's).
struct SchedAttr
{
    quint32 uiSize;
    quint32 uiPolicy;
    quint64 uiFlags;
    qint32 iNice;
    quint32 uiPriority;
    quint64 uiRuntime;
    quint64 uiDeadline;
    quint64 uiPeriod;
    quint32 uiUtilMin;
    quint32 uiUtilMax;
};

// Threads and processes started later get the default slice.
constexpr quint64 ResetOnFork = 0x01;

bool Read(qint64 iThread, SchedAttr& rAttr)
{
    rAttr = SchedAttr {};
    return ::syscall(SYS_sched_getattr, static_cast<pid_t>(iThread), &rAttr, sizeof rAttr, 0) == 0;
}

} // namespace

bool OxThreadSlice::Ask(quint64 uiNanoseconds)
{
    SchedAttr attr;
    // Resetting on fork would also take a raised priority from the threads
    // started later.
    if (!Read(0, attr) || attr.uiPolicy != SCHED_OTHER || attr.iNice < 0)
        return false;
    attr.uiSize = sizeof attr;
    attr.uiFlags = ResetOnFork;
    attr.uiRuntime = uiNanoseconds;
    return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

qint64 OxThreadSlice::Of(qint64 iThread)
{
    SchedAttr attr;
    return Read(iThread, attr) ? qint64(attr.uiRuntime) : -1;
}
