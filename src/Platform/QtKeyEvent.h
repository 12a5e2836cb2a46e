#pragma once

#include "Platform/KeyEvent.h"

class QKeyEvent;

// Key events that Qt delivers to the application's own windows, in the application's key model.
class QtKeyEvent {
public:
    QtKeyEvent() = delete;

    // The key by its position where the windowing system tells it, else by the key Qt names; the
    // modifiers Shift, Control, Alt (Option) and Super (Command).
    static KeyEvent translate(const QKeyEvent& event);
};
