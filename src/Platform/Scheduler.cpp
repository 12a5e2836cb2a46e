#include "Platform/Scheduler.h"

#include "Platform/Clock.h"
#include "Platform/MainQueue.h"

MainScheduler& MainScheduler::shared()
{
    static MainScheduler scheduler;
    return scheduler;
}

double MainScheduler::uptime() const
{
    return Clock::uptime();
}

void MainScheduler::async(std::function<void()> work)
{
    MainQueue::async(std::move(work));
}

WorkItem MainScheduler::after(double seconds, std::function<void()> work)
{
    return MainQueue::after(seconds, std::move(work));
}
