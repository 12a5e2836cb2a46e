#pragma once

#include "Platform/InputSources.h"

// Keyboard layouts as XKB groups.
class XkbInputSources final : public InputSources {
public:
    std::optional<Source> current() override;
    QList<Source> enabled() override;
    bool select(const Source& source) override;
};
