// Linked into every program of a ThreadSanitizer build.
//
// QProcess starts a child with clone(CLONE_VM | CLONE_VFORK): the child
// shares the parent's memory until it execs. The sanitizer runtime of our
// toolchain intercepts clone as if it were fork and lets the child redo the
// parent's thread bookkeeping in that shared memory, so the parent aborts
// ("CHECK failed: tsan_rtl.cpp") the first time any test starts the daemon.
// A strong definition here takes the place of the runtime's weak one and
// calls the C library's clone as a program without the sanitizer would; the
// child only sets up its descriptors and execs.

#include <dlfcn.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);

    using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto libcClone = reinterpret_cast<CloneFunction>(dlsym(RTLD_NEXT, "clone"));
    return libcClone(fn, stack, flags, arg, parentTid, tls, childTid);
}
