// Linked into every program of a ThreadSanitizer build only.
//
// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK): the child runs in the parent's
// memory until it executes the program, and the close() and dup2() it calls there go through
// ThreadSanitizer's interceptors, which then update the parent thread's own bookkeeping. The
// sanitizer does not see that clone (its runtime here intercepts fork and vfork, not clone), so
// after the first child every lock looks unheld and each handoff between threads is reported as a
// race. Without CLONE_VM the child works on a copy of the memory instead, as after fork(); the
// parent still waits for it to execute the program.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...)
{
    va_list rest;
    va_start(rest, argument);
    pid_t* parentThreadID = va_arg(rest, pid_t*);
    void* threadStorage = va_arg(rest, void*);
    pid_t* childThreadID = va_arg(rest, pid_t*);
    va_end(rest);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto system = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK))
        flags &= ~CLONE_VM;
    return system(function, stack, flags, argument, parentThreadID, threadStorage, childThreadID);
}
