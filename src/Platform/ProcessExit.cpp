#include "Platform/ProcessExit.h"

#include <cstdio>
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
    ::_exit(status);
}

} // namespace ProcessExit
