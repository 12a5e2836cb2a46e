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

bool Accessibility::isFocusedElement(qint64 pid, const Element& element)
{
    const ElementRef current = focusedElement(pid);
    return current && current->isSameAs(element);
}

std::optional<Accessibility::ElementRef> Accessibility::askFocusedElement(qint64 pid)
{
    return focusedElement(pid);
}

Accessibility::ElementRef Accessibility::selectionElement(qint64 pid)
{
    return focusedElement(pid);
}

bool Accessibility::observeTrust(std::function<void()>)
{
    return false;
}
