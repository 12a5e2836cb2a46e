// Linked into every program of a ThreadSanitizer build only.
//
// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK): the child runs in the parent's
// memory until it executes the program, and the close() and dup2() it calls there go through
// ThreadSanitizer's interceptors, which then update the parent thread's own bookkeeping. The
// sanitizer does not see that clone (its runtime here intercepts fork and vfork, not clone), so
// after the first child every lock looks unheld and each handoff between threads is reported as a
// race. Such a child is started with fork() instead, which the sanitizer prepares for: the child
// gets a copy of the memory and no lock of the sanitizer's is left held by a thread it lacks.
// QProcess learns of a failed start through a pipe, not through the shared memory.
#include <dlfcn.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdarg>

extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...)
{
    va_list rest;
    va_start(rest, argument);
    pid_t* parentThreadID = va_arg(rest, pid_t*);
    void* threadStorage = va_arg(rest, void*);
    pid_t* childThreadID = va_arg(rest, pid_t*);
    va_end(rest);
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK)) {
        const pid_t child = fork();
        if (child == 0)
            _exit(function(argument));
        if (child > 0 && (flags & CLONE_PIDFD) && parentThreadID)
            *parentThreadID = pid_t(syscall(SYS_pidfd_open, child, 0));
        return child;
    }
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto system = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    return system(function, stack, flags, argument, parentThreadID, threadStorage, childThreadID);
}
