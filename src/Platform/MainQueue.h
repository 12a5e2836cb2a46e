#pragma once

#include "Platform/WorkItem.h"

#include <functional>

// The main (GUI) thread's queue. Safe to post to from any thread.
class MainQueue {
public:
    static void async(std::function<void()> work);
    static WorkItem after(double seconds, std::function<void()> work);
    static bool isMainThread();
    // On the main thread: runs the work posted so far, ahead of every other event waiting there.
    static void runPosted();
};
