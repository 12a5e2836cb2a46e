#pragma once

#include "Platform/Accessibility.h"

// Accessibility over AT-SPI2.
class AtspiAccessibility final : public Accessibility {
public:
    bool isTrusted() override;
    ElementRef focusedElement(qint64 pid) override;
    ElementRef focusedWindow(qint64 pid) override;
    std::optional<bool> isSecureTextField(const Element& element) override;
    std::optional<QString> selectedText(const Element& element) override;
    std::optional<QRectF> selectedTextBounds(const Element& element) override;
};
