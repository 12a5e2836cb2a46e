#include "Platform/Accessibility.h"

#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/SharedInstance.h"

namespace {
SharedInstance<Accessibility, AtspiAccessibility> instance;
}

Accessibility& Accessibility::shared()
{
    return instance.get();
}

void Accessibility::installShared(Accessibility* accessibility)
{
    instance.install(accessibility);
}
