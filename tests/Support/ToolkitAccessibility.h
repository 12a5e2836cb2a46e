#pragma once

// Asks toolkits on the private desktop to take part in accessibility while it lives.
class ToolkitAccessibility
{
public:
    ToolkitAccessibility();
    ~ToolkitAccessibility();
    ToolkitAccessibility(const ToolkitAccessibility&) = delete;
    ToolkitAccessibility& operator=(const ToolkitAccessibility&) = delete;

    // Switches it on or off now, as a desktop's accessibility settings do; answered before it returns.
    static void set(bool enabled);
};
