#include "Platform/MainQueue.h"

#include "Platform/HandOver.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <utility>

namespace
{

// Carries one piece of work to the main thread, whose event loop delivers it and then deletes it:
// the work and whatever it holds end there, and the posting thread never touches it again. (A
// closure posted with invokeMethod is destroyed by whichever thread lets go of it last, which is
// the posting thread when the main thread was quicker.)
class WorkEvent final : public QEvent
{
public:
    explicit WorkEvent(std::function<void()> work)
        : QEvent(eventType())
        , work(std::move(work))
    {
    }

    static QEvent::Type eventType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    std::function<void()> work;
};

class WorkRunner final : public QObject
{
public:
    bool event(QEvent* event) override
    {
        HandOver::received(event);
        if (event->type() != WorkEvent::eventType())
            return QObject::event(event);
        if (const auto work = std::exchange(static_cast<WorkEvent*>(event)->work, nullptr))
            work();
        return true;
    }
};

// The one receiver of the work, on the main thread; made by whichever thread posts first.
WorkRunner& runner(QCoreApplication& app)
{
    static WorkRunner* const instance = [&app] {
        auto* made = new WorkRunner;
        made->moveToThread(app.thread());
        return made;
    }();
    return *instance;
}

} // namespace

void MainQueue::async(std::function<void()> work)
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    auto* event = new WorkEvent(std::move(work));
    HandOver::sent(event);
    QCoreApplication::postEvent(&runner(*app), event);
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

void MainQueue::runPosted()
{
    if (auto* app = QCoreApplication::instance(); app && isMainThread())
        QCoreApplication::sendPostedEvents(&runner(*app), WorkEvent::eventType());
}

bool MainQueue::isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
