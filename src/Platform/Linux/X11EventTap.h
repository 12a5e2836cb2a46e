#pragma once

#include "Platform/EventTap.h"

#include <memory>

// The session's keys on X11. Every key is observed through XInput2 raw events on the root window, which
// the server sends whoever has the focus or a grab, without taking anything from the focused application
// (while one of the tap's own grabs is active it sends core events instead, read the same way).
// Keys to swallow are reserved with passive grabs of exactly their combinations (with Caps Lock and
// Num Lock in any state); a grab is let go as soon as its press arrives, so keys typed while a hold key is
// down still reach the focused application, and only the reserved presses and their repeats stay away
// from it. Modifier keys are never reserved: holding Control alone would otherwise break every
// Control combination in every application, so their flag changes always pass on.
// Events are read from the X connection through a socket notifier on the main thread.
class X11EventTap final : public EventTap {
public:
    X11EventTap();
    ~X11EventTap() override;
    X11EventTap(const X11EventTap&) = delete;
    X11EventTap& operator=(const X11EventTap&) = delete;

    bool start(Handler handler) override;
    void stop() override;
    bool isRunning() const override;
    // Reads again which keys are down and reserves the swallowed keys again.
    void reenable() override;
    void setSwallowedKeys(std::vector<SwallowedKey> keys) override;

private:
    struct Connection;
    void readEvents();

    std::unique_ptr<Connection> connection;
    std::vector<SwallowedKey> swallowedKeys;
    Handler handler;
};
