#include "Fakes/ManualScheduler.h"

double ManualScheduler::uptime() const
{
    std::lock_guard lock(mutex);
    return now;
}

void ManualScheduler::async(std::function<void()> work)
{
    after(0, std::move(work));
}

WorkItem ManualScheduler::after(double seconds, std::function<void()> work)
{
    WorkItem item(std::move(work));
    std::lock_guard lock(mutex);
    queue.emplace(std::make_pair(now + std::max(0.0, seconds), sequence++), item);
    return item;
}

void ManualScheduler::advance(double seconds)
{
    std::unique_lock lock(mutex);
    const double target = now + std::max(0.0, seconds);
    while (!queue.empty() && queue.begin()->first.first <= target) {
        auto node = queue.extract(queue.begin());
        now = std::max(now, node.key().first);
        // Unlocked while it runs: the work may post more work.
        lock.unlock();
        node.mapped().perform();
        lock.lock();
    }
    now = target;
}

int ManualScheduler::pendingCount() const
{
    std::lock_guard lock(mutex);
    int count = 0;
    for (const auto& [key, item] : queue)
        if (!item.isCancelled())
            ++count;
    return count;
}
