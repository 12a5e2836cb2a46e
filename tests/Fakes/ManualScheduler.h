#pragma once

#include "Platform/Scheduler.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

// A scheduler in virtual time: nothing runs until the test advances the clock; due work then runs
// in order of its due time, and in posting order for equal times. Work may be posted from any
// thread (objects with queues of their own arm their time-outs there); it runs on the thread that
// advances the clock.
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(double start = 1000.0) : now(start) {}

    double uptime() const override;
    void async(std::function<void()> work) override;
    WorkItem after(double seconds, std::function<void()> work) override;

    // Moves the clock forward, running everything that falls due on the way (also work posted by
    // work that runs).
    void advance(double seconds);
    // Runs what is due now.
    void runPending() { advance(0); }
    // Work items not yet run nor cancelled.
    int pendingCount() const;

private:
    mutable std::mutex mutex;
    double now;
    std::uint64_t sequence = 0;
    std::map<std::pair<double, std::uint64_t>, WorkItem> queue;
};
