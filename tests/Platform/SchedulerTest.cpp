#include "Fakes/ManualScheduler.h"
#include "Platform/Clock.h"
#include "Platform/MainQueue.h"
#include "Platform/SerialQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

TEST(ManualScheduler, RunsDueWorkInTimeThenPostingOrderAndSkipsCancelled)
{
    ManualScheduler s;
    QStringList ran;
    s.after(2, [&] { ran << "b@2"; });
    s.after(1, [&] {
        ran << "a@1";
        s.after(0.5, [&] { ran << "nested@1.5"; });
    });
    WorkItem cancelled = s.after(1.5, [&] { ran << "cancelled"; });
    s.async([&] { ran << "async"; });
    cancelled.cancel();
    EXPECT_EQ(s.pendingCount(), 3);
    s.advance(1.9);
    EXPECT_EQ(ran, QStringList({"async", "a@1", "nested@1.5"}));
    EXPECT_DOUBLE_EQ(s.uptime(), 1001.9);
    s.advance(0.1);
    EXPECT_EQ(ran.last(), "b@2");
    EXPECT_EQ(s.pendingCount(), 0);
}

TEST(MainQueue, AfterRunsOnTheMainThreadUnlessCancelled)
{
    std::atomic<int> ran{0};
    bool onMain = false;
    SerialQueue queue("test.queue");
    WorkItem kept;
    WorkItem dropped;
    queue.sync([&] {
        kept = MainQueue::after(0.01, [&] {
            onMain = MainQueue::isMainThread();
            ran += 1;
        });
        dropped = MainQueue::after(0.01, [&] { ran += 100; });
    });
    dropped.cancel();
    QElapsedTimer timer;
    timer.start();
    while (ran == 0 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(onMain);
}

// Whatever a closure posted from another thread holds is destroyed on the main thread too, even when
// the main thread runs it before the posting thread is done posting.
TEST(MainQueue, WorkPostedFromAnotherThreadRunsAndEndsOnTheMainThread)
{
    struct Witness {
        explicit Witness(std::atomic<int>& endedElsewhere)
            : endedElsewhere(endedElsewhere)
        {
        }
        ~Witness()
        {
            if (!MainQueue::isMainThread())
                ++endedElsewhere;
        }
        std::atomic<int>& endedElsewhere;
    };
    constexpr int posts = 3000;
    std::atomic<int> endedElsewhere { 0 };
    int ran = 0;
    std::thread poster([&] {
        for (int i = 0; i < posts; ++i) {
            auto witness = std::make_shared<Witness>(endedElsewhere);
            MainQueue::async([witness = std::move(witness), text = QString::number(i), &ran] {
                if (!text.isEmpty())
                    ++ran;
            });
        }
    });
    QElapsedTimer timer;
    timer.start();
    while (ran < posts && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    poster.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, posts);
    EXPECT_EQ(endedElsewhere, 0);
}

TEST(MainQueue, DeadlinesNeverFireBeforeTheirTime)
{
    // Service time-outs run through here: measured against the clock, none may come early, whether the
    // delay is a whole number of milliseconds or not.
    const double delays[] = {0.0254, 0.0504, 0.1004, 0.2254, 0.3504, 0.4754, 0.6, 0.9};
    std::vector<std::optional<double>> firedAfter(std::size(delays));
    const double start = Clock::uptime();
    for (size_t i = 0; i < std::size(delays); ++i)
        MainQueue::after(delays[i], [&firedAfter, start, i] { firedAfter[i] = Clock::uptime() - start; });
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000
           && std::any_of(firedAfter.begin(), firedAfter.end(), [](const auto& fired) { return !fired; }))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    for (size_t i = 0; i < std::size(delays); ++i) {
        ASSERT_TRUE(firedAfter[i]) << delays[i];
        EXPECT_GE(*firedAfter[i], delays[i]) << "early by " << (delays[i] - *firedAfter[i]) * 1000 << " ms";
    }
}

TEST(SerialQueue, RunsWorkInOrderOnOneThreadAndDrainsOnDestruction)
{
    std::vector<int> order;
    std::thread::id worker;
    bool sameThread = true;
    {
        SerialQueue queue("test.order");
        for (int i = 0; i < 100; ++i)
            queue.async([&, i] {
                if (i == 0)
                    worker = std::this_thread::get_id();
                sameThread = sameThread && std::this_thread::get_id() == worker;
                order.push_back(i);
            });
        bool nested = false;
        queue.sync([&] { queue.sync([&] { nested = queue.isCurrent(); }); });
        EXPECT_TRUE(nested);
        for (int i = 100; i < 200; ++i)
            queue.async([&, i] { order.push_back(i); });
    }
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_TRUE(sameThread);
}

TEST(SerialQueue, WorkMayReleaseTheLastReferenceToTheQueue)
{
    std::promise<void> released;
    auto finished = released.get_future();
    std::promise<void> outerGone;
    std::atomic<bool> laterRan{false};
    {
        auto queue = std::make_shared<SerialQueue>("test.self");
        queue->async([queue, gone = outerGone.get_future().share()]() mutable {
            gone.wait();
            // The last reference: the queue is destroyed on its own thread.
            queue.reset();
        });
        queue->async([&] {
            laterRan = true;
            released.set_value();
        });
    }
    outerGone.set_value();
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(laterRan);
}
