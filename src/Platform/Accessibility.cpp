#include "Platform/Accessibility.h"

#include "Platform/Linux/AtspiAccessibility.h"

#include <atomic>

namespace {
std::atomic<Accessibility*> installed { nullptr };
}

Accessibility& Accessibility::shared()
{
    if (Accessibility* accessibility = installed.load())
        return *accessibility;
    static AtspiAccessibility system;
    return system;
}

void Accessibility::installShared(Accessibility* accessibility)
{
    installed.store(accessibility);
}
