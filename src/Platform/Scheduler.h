#pragma once

#include "Platform/WorkItem.h"

#include <functional>

// Where time-dependent objects get their clock and their delayed work from.
// The application uses the main queue; tests use a manual scheduler that advances virtual time.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Monotonic seconds.
    virtual double uptime() const = 0;
    // Runs work on the scheduler's thread soon, after work already posted.
    virtual void async(std::function<void()> work) = 0;
    // Runs work after the given number of seconds unless the returned item is cancelled.
    virtual WorkItem after(double seconds, std::function<void()> work) = 0;
};

// The scheduler backed by the main queue and the system's monotonic clock.
class MainScheduler final : public Scheduler {
public:
    static MainScheduler& shared();

    double uptime() const override;
    void async(std::function<void()> work) override;
    WorkItem after(double seconds, std::function<void()> work) override;
};
