#include "Platform/Linux/AtspiAccessibility.h"

// Not connected to the accessibility bus yet: nothing is reported, so nothing is ever a target.
bool AtspiAccessibility::isTrusted() { return false; }
Accessibility::ElementRef AtspiAccessibility::focusedElement(qint64) { return nullptr; }
Accessibility::ElementRef AtspiAccessibility::focusedWindow(qint64) { return nullptr; }
std::optional<bool> AtspiAccessibility::isSecureTextField(const Element&) { return std::nullopt; }
std::optional<QString> AtspiAccessibility::selectedText(const Element&) { return std::nullopt; }
std::optional<QRectF> AtspiAccessibility::selectedTextBounds(const Element&) { return std::nullopt; }
