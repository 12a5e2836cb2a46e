#pragma once

#include "Platform/WorkItem.h"

#include <functional>

class Scheduler;

// An eased frame-by-frame animation that floating panels use to change their width smoothly:
// 60 frames per second, ease-out, each frame handing the eased progress (0 to 1) to updateFrame.
class OverlayResizeAnimation {
public:
    static constexpr double framesPerSecond = 60;

    OverlayResizeAnimation(double duration, std::function<void(double)> updateFrame);
    OverlayResizeAnimation(double duration, std::function<void(double)> updateFrame, Scheduler& scheduler);
    ~OverlayResizeAnimation();
    OverlayResizeAnimation(const OverlayResizeAnimation&) = delete;
    OverlayResizeAnimation& operator=(const OverlayResizeAnimation&) = delete;

    void start();
    void stop();
    bool isAnimating() const { return animating; }
    // The eased progress of the last frame.
    double currentValue() const { return value; }

    // The ease-out curve over linear progress t (0 to 1).
    static double eased(double t);

private:
    void scheduleFrame();
    void frame();

    double duration;
    std::function<void(double)> updateFrame;
    Scheduler& scheduler;
    double startTime = 0;
    double value = 0;
    bool animating = false;
    WorkItem nextFrame;
};
