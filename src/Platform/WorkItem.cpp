#include "Platform/WorkItem.h"

WorkItem::WorkItem(std::function<void()> work) : state(std::make_shared<State>())
{
    state->work = std::move(work);
}

void WorkItem::cancel()
{
    if (state)
        state->cancelled = true;
}

bool WorkItem::isCancelled() const
{
    return state && state->cancelled;
}

void WorkItem::perform()
{
    if (!state || state->cancelled || state->performed.exchange(true))
        return;
    auto work = std::move(state->work);
    if (work)
        work();
}
