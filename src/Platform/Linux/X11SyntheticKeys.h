#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

// The key events this process sends through XTest. The X server reports them to every key tap like
// the user's own keys, and the paste chord's Control is the default dictation key: the tap looks
// here so that the application's own paste never starts a dictation.
class X11SyntheticKeys
{
public:
    // Seconds on a monotonic clock.
    using TimeSource = std::function<double()>;

    explicit X11SyntheticKeys(TimeSource clock);

    static X11SyntheticKeys& shared();

    // Called just before the event is sent.
    void willSend(std::uint8_t keycode, bool press);
    // True when the event is one that was sent: it is forgotten then, so each sent event matches
    // once. Events the tap never saw (it was stopped) are forgotten after a while.
    bool take(std::uint8_t keycode, bool press);

private:
    struct Sent {
        std::uint8_t keycode;
        bool press;
        double at;
    };
    // The server delivers an event within milliseconds; one still unseen after this never will be.
    static constexpr double lifetime = 2.0;

    void forgetExpired(double now);

    const TimeSource clock;
    std::mutex mutex;
    std::deque<Sent> sent;
};
