#pragma once

#include "Platform/DisplayOptions.h"

// Display options a test sets by hand.
class FakeDisplayOptions final : public DisplayOptions {
public:
    bool reduceMotion() const override { return reducedMotion; }
    void setReduceMotion(bool reduce)
    {
        reducedMotion = reduce;
        Q_EMIT changed();
    }

    bool reduceTransparency() const override { return reducedTransparency; }
    void setReduceTransparency(bool reduce)
    {
        reducedTransparency = reduce;
        Q_EMIT changed();
    }

private:
    bool reducedMotion = false;
    bool reducedTransparency = false;
};
