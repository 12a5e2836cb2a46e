#include "Features/Speech/OverlayResizeAnimation.h"

#include "Platform/Scheduler.h"

#include <algorithm>

OverlayResizeAnimation::OverlayResizeAnimation(double duration, std::function<void(double)> updateFrame)
    : OverlayResizeAnimation(duration, std::move(updateFrame), MainScheduler::shared())
{
}

OverlayResizeAnimation::OverlayResizeAnimation(double duration, std::function<void(double)> updateFrame,
                                               Scheduler& scheduler)
    : duration(std::max(0.0, duration)), updateFrame(std::move(updateFrame)), scheduler(scheduler)
{
}

OverlayResizeAnimation::~OverlayResizeAnimation()
{
    // The next frame refers to this object; it must never run after it is gone.
    nextFrame.cancel();
}

double OverlayResizeAnimation::eased(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return 1 - (1 - t) * (1 - t);
}

void OverlayResizeAnimation::start()
{
    stop();
    animating = true;
    startTime = scheduler.uptime();
    value = 0;
    scheduleFrame();
}

void OverlayResizeAnimation::stop()
{
    nextFrame.cancel();
    nextFrame = WorkItem();
    animating = false;
}

void OverlayResizeAnimation::scheduleFrame()
{
    nextFrame = scheduler.after(1.0 / framesPerSecond, [this] { frame(); });
}

void OverlayResizeAnimation::frame()
{
    const double elapsed = scheduler.uptime() - startTime;
    const bool finished = duration <= 0 || elapsed >= duration;
    value = finished ? 1.0 : eased(elapsed / duration);
    if (finished)
        animating = false;
    else
        scheduleFrame();
    // Last, so that a callback which stops the animation is not undone here.
    updateFrame(value);
}
