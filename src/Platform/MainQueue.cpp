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
    const int ms = seconds <= 0 ? 0 : int(std::lround(std::min(seconds, 2.0e6) * 1000.0));
    // Timers belong to the thread that starts them, so the timer is always started on the main thread.
    async([item, ms]() mutable {
        QTimer::singleShot(ms, QCoreApplication::instance(), [item]() mutable { item.perform(); });
    });
    return item;
}

bool MainQueue::isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
