#pragma once

#include <QDateTime>

// Monotonic time since boot and wall-clock time.
class Clock {
public:
    // Seconds since an arbitrary fixed point (the system's monotonic clock); never jumps.
    static double uptime();
    // The current date in UTC.
    static QDateTime now();
};
