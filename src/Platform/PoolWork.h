#pragma once

#include <QRunnable>

#include <functional>

class QThreadPool;

// Work started on a QThreadPool. The pool hands it to one of its threads under Qt's own locks,
// which ThreadSanitizer cannot see in a Qt that was not built with it (see HandOver): the work is
// its own runnable, so that the hand-over is stated with an address the pool thread has without
// reading anything the starting thread wrote. The pool deletes it on the thread that ran it.
class PoolWork final : public QRunnable
{
public:
    static void start(QThreadPool& pool, std::function<void()> work);

private:
    explicit PoolWork(std::function<void()> work);
    void run() override;

    std::function<void()> work;
};
