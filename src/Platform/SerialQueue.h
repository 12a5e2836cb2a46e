#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A serial queue: one worker thread that runs submitted work in order.
// Destroying the queue runs the work already submitted, then stops the thread. Work running on the
// queue may drop the last reference to the queue's owner: the worker then finishes what was
// submitted on its own instead of being joined.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return queueLabel; }

    void async(std::function<void()> work);
    // Runs work on the queue and waits for it. Called on the queue itself, it runs the work at once.
    void sync(const std::function<void()>& work);
    // Waits until every piece of work submitted before this call has run.
    void drain();
    bool isCurrent() const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> pending;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<State>& state);

    QString queueLabel;
    std::shared_ptr<State> state;
    std::thread worker;
};
