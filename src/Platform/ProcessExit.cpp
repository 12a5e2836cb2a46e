#include "Platform/ProcessExit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace ProcessExit
{

void finish(int status)
{
#if defined(__SANITIZE_ADDRESS__)
    // The leak check normally runs from an exit handler, which _exit skips; it honours detect_leaks.
    __lsan_do_leak_check();
#endif
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer sets the exit status of a run that reported races from an exit handler: a
    // race hunt keeps it, and with it the libraries' teardown.
    std::exit(status);
#else
    ::_exit(status);
#endif
}

} // namespace ProcessExit
