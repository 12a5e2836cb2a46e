#pragma once

#include "Platform/KeystrokeSender.h"
#include "Platform/Linux/X11Connection.h"

// Paste keystrokes through the XTest extension: Control+V, or Control+Shift+V when a terminal
// emulator has focus (terminals keep Control+V for the line discipline).
class XTestKeystrokeSender final : public KeystrokeSender {
public:
    bool canSendPaste() override;
    bool sendPaste() override;

    // Whether windows of this WM_CLASS class paste with Control+Shift+V.
    static bool isTerminalClass(const QString& className);

private:
    X11Connection x11;
};
