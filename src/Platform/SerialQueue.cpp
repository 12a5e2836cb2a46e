#include "Platform/SerialQueue.h"

#include <future>

SerialQueue::SerialQueue(QString label) : queueLabel(std::move(label)), state(std::make_shared<State>())
{
    worker = std::thread([state = state] { run(state); });
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(state->mutex);
        state->stopping = true;
    }
    state->wake.notify_all();
    if (!worker.joinable())
        return;
    // A thread cannot join itself; the worker keeps its own reference to the state.
    if (isCurrent())
        worker.detach();
    else
        worker.join();
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(state->mutex);
        state->pending.push_back(std::move(work));
    }
    state->wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& work)
{
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        work();
        done.set_value();
    });
    finished.wait();
}

void SerialQueue::drain()
{
    sync([] {});
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == worker.get_id();
}

void SerialQueue::run(const std::shared_ptr<State>& state)
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->pending.empty(); });
            if (state->pending.empty())
                return;
            work = std::move(state->pending.front());
            state->pending.pop_front();
        }
        work();
    }
}
