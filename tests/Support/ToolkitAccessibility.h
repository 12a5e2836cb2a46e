#pragma once

// Asks toolkits on the private desktop to take part in accessibility while it lives.
class ToolkitAccessibility
{
public:
    ToolkitAccessibility();
    ~ToolkitAccessibility();
    ToolkitAccessibility(const ToolkitAccessibility&) = delete;
    ToolkitAccessibility& operator=(const ToolkitAccessibility&) = delete;
};
