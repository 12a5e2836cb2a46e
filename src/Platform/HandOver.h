#pragma once

// Work handed to another thread through Qt's event queue is ordered by locks inside Qt, which
// ThreadSanitizer cannot see in a Qt that was not built with it: every such hand-over would be
// reported as a race. The two calls state that order where the work is posted and where it runs;
// in other builds they are nothing.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace HandOver
{

// Everything this thread did so far happens before whatever follows a matching received().
inline void sent([[maybe_unused]] const void* token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(token));
#endif
}

inline void received([[maybe_unused]] const void* token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(token));
#endif
}

} // namespace HandOver
