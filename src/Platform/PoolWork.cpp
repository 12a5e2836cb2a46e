#include "Platform/PoolWork.h"

#include "Platform/HandOver.h"

#include <QThreadPool>

void PoolWork::start(QThreadPool& pool, std::function<void()> work)
{
    auto* runnable = new PoolWork(std::move(work));
    HandOver::sent(runnable);
    pool.start(runnable);
}

PoolWork::PoolWork(std::function<void()> work)
    : work(std::move(work))
{
}

void PoolWork::run()
{
    HandOver::received(this);
    work();
}
