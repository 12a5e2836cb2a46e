#pragma once

#include <atomic>
#include <functional>
#include <memory>

// A unit of delayed work that can be cancelled; once cancelled it never runs.
// Copies share the same state, so any copy can cancel the work.
class WorkItem {
public:
    WorkItem() = default;
    explicit WorkItem(std::function<void()> work);

    void cancel();
    bool isCancelled() const;
    bool isValid() const { return state != nullptr; }

    // Runs the work unless it was cancelled; runs at most once.
    void perform();

private:
    struct State {
        std::function<void()> work;
        std::atomic<bool> cancelled{false};
        std::atomic<bool> performed{false};
    };
    std::shared_ptr<State> state;
};
