#include "Platform/KeystrokeSender.h"

#include "Platform/Linux/XTestKeystrokeSender.h"

#include <atomic>

namespace {
std::atomic<KeystrokeSender*> installed { nullptr };
}

KeystrokeSender& KeystrokeSender::shared()
{
    if (KeystrokeSender* sender = installed.load())
        return *sender;
    static XTestKeystrokeSender system;
    return system;
}

void KeystrokeSender::installShared(KeystrokeSender* sender)
{
    installed.store(sender);
}
