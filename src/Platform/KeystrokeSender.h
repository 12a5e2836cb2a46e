#pragma once

// Synthesised keystrokes that reach whatever has keyboard focus.
class KeystrokeSender {
public:
    virtual ~KeystrokeSender() = default;

    // Whether the paste keystroke can be made at all (a display that accepts synthetic keys and a
    // key for V).
    virtual bool canSendPaste() = 0;
    // Sends the desktop's paste chord to the focused window. Modifiers the user still holds are
    // released first so that the window sees exactly the chord. False when it could not be sent.
    virtual bool sendPaste() = 0;

    // The sender of this process's desktop. Tests install their own.
    static KeystrokeSender& shared();
    static void installShared(KeystrokeSender* sender);
};
