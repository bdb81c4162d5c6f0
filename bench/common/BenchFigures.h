#ifndef BENCHFIGURES_H
#define BENCHFIGURES_H

// What the benchmarks measure with: medians, and the CPU time of the
// calling thread and of the whole process (a busy machine disturbs CPU
// time less than wall time: time spent waiting for a core is not counted).

#include <QtGlobal>

#include <algorithm>
#include <ctime>
#include <vector>

#include <sys/resource.h>

template <typename T>
double Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return double(values[values.size() / 2]);
}

inline qint64 ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Every thread's, in milliseconds.
inline double ProcessCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

#endif
