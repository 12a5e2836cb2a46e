#include "Fakes/ManualScheduler.h"

void ManualScheduler::async(std::function<void()> work)
{
    after(0, std::move(work));
}

WorkItem ManualScheduler::after(double seconds, std::function<void()> work)
{
    WorkItem item(std::move(work));
    queue.emplace(std::make_pair(now + std::max(0.0, seconds), sequence++), item);
    return item;
}

void ManualScheduler::advance(double seconds)
{
    const double target = now + std::max(0.0, seconds);
    while (!queue.empty() && queue.begin()->first.first <= target) {
        auto node = queue.extract(queue.begin());
        now = std::max(now, node.key().first);
        node.mapped().perform();
    }
    now = target;
}

int ManualScheduler::pendingCount() const
{
    int count = 0;
    for (const auto& [key, item] : queue)
        if (!item.isCancelled())
            ++count;
    return count;
}
