#include "Platform/MainQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <cmath>

void MainQueue::async(std::function<void()> work)
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [work = std::move(work)] { work(); }, Qt::QueuedConnection);
}

WorkItem MainQueue::after(double seconds, std::function<void()> work)
{
    WorkItem item(std::move(work));
    // Rounded up and precise: a coarse timer, or one rounded down, may fire a little before its time,
    // and a deadline must never come early.
    const int ms = seconds <= 0 ? 0 : int(std::ceil(std::min(seconds, 2.0e6) * 1000.0));
    // Timers belong to the thread that starts them, so the timer is always started on the main thread.
    async([item, ms]() mutable {
        QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), [item]() mutable { item.perform(); });
    });
    return item;
}

bool MainQueue::isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
