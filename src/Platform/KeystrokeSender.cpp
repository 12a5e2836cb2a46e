#include "Platform/KeystrokeSender.h"

#include "Platform/Linux/XTestKeystrokeSender.h"
#include "Platform/SharedInstance.h"

namespace {
SharedInstance<KeystrokeSender, XTestKeystrokeSender> instance;
}

KeystrokeSender& KeystrokeSender::shared()
{
    return instance.get();
}

void KeystrokeSender::installShared(KeystrokeSender* sender)
{
    instance.install(sender);
}
