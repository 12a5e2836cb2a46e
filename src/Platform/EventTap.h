#pragma once

#include "Platform/KeyEvent.h"

#include <cstdint>
#include <functional>
#include <vector>

// Every key event of the login session, whichever application has the focus.
// The handler answers whether an event passes on to the focused application or is swallowed. Where the
// windowing system cannot hold back an event after the fact (X11), the keys to swallow are reserved in
// advance through setSwallowedKeys, and the handler's answer only mirrors that.
class EventTap {
public:
    enum class Disposition { pass, swallow };
    using Handler = std::function<Disposition(const KeyEvent&)>;

    // A key that must not reach the focused application: pressed with exactly these modifiers (a subset
    // of ModifierFlag::combination; Fn and Caps Lock do not count), or with any modifiers at all.
    struct SwallowedKey {
        std::uint16_t keyCode = 0;
        ModifierFlags modifiers = 0;
        bool anyModifiers = false;

        bool operator==(const SwallowedKey&) const = default;
    };

    virtual ~EventTap() = default;

    // Starts delivering events to handler on the main thread. False when the keyboard cannot be observed.
    virtual bool start(Handler handler) = 0;
    // Stops delivering and releases every reserved key. Harmless when not running.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Takes up delivery again after a tapDisabled event.
    virtual void reenable() = 0;
    // Replaces the set of swallowed keys; kept while stopped and applied at the next start.
    virtual void setSwallowedKeys(std::vector<SwallowedKey> keys) = 0;
};
