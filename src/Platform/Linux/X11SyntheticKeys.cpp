#include "Platform/Linux/X11SyntheticKeys.h"

#include "Platform/Clock.h"

#include <algorithm>

X11SyntheticKeys::X11SyntheticKeys(TimeSource clock)
    : clock(std::move(clock))
{
}

X11SyntheticKeys& X11SyntheticKeys::shared()
{
    static X11SyntheticKeys keys(&Clock::uptime);
    return keys;
}

void X11SyntheticKeys::willSend(std::uint8_t keycode, bool press)
{
    std::lock_guard guard(mutex);
    const double now = clock();
    forgetExpired(now);
    sent.push_back({ keycode, press, now });
}

bool X11SyntheticKeys::take(std::uint8_t keycode, bool press)
{
    std::lock_guard guard(mutex);
    forgetExpired(clock());
    const auto match = std::find_if(
        sent.begin(), sent.end(), [&](const Sent& event) { return event.keycode == keycode && event.press == press; });
    if (match == sent.end())
        return false;
    sent.erase(match);
    return true;
}

void X11SyntheticKeys::forgetExpired(double now)
{
    while (!sent.empty() && now - sent.front().at > lifetime)
        sent.pop_front();
}
