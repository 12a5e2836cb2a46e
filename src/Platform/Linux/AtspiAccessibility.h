#pragma once

#include "Platform/Accessibility.h"
#include "Platform/Linux/X11Connection.h"

struct _AtspiAccessible;

// Accessibility over AT-SPI2. Programs that do not take part in accessibility (or expose no
// focused object) are represented by the X11 window holding the keyboard focus, so text can still
// be pasted into them; nothing is known about their selection or password fields.
class AtspiAccessibility final : public Accessibility {
public:
    AtspiAccessibility() = default;
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    // The accessibility bus answers and toolkits are asked to take part (org.a11y.Status IsEnabled).
    bool isTrusted() override;
    ElementRef focusedElement(qint64 pid) override;
    bool isFocusedElement(qint64 pid, const Element& element) override;
    ElementRef focusedWindow(qint64 pid) override;
    std::optional<bool> isSecureTextField(const Element& element) override;
    std::optional<QString> selectedText(const Element& element) override;
    std::optional<QRectF> selectedTextBounds(const Element& element) override;

private:
    // Connects to the accessibility bus once it is there; false while there is none.
    bool connect();
    ElementRef focusedClientWindow(qint64 pid);

    X11Connection x11;
    _AtspiAccessible* desktop = nullptr;
};
