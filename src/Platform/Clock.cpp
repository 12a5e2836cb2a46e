#include "Platform/Clock.h"

#include <ctime>

double Clock::uptime()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QDateTime Clock::now()
{
    return QDateTime::currentDateTimeUtc();
}
