#pragma once

#include "Platform/KeystrokeSender.h"

// Paste keystrokes through the XTest extension.
class XTestKeystrokeSender final : public KeystrokeSender {
public:
    bool canSendPaste() override;
    bool sendPaste() override;
};
