#include "Platform/WindowEffects.h"

#include "Platform/Linux/X11WindowEffects.h"
#include "Platform/SharedInstance.h"

namespace {
SharedInstance<WindowEffects, X11WindowEffects> instance;
}

WindowEffects& WindowEffects::shared()
{
    return instance.get();
}

void WindowEffects::installShared(WindowEffects* effects)
{
    instance.install(effects);
}
