#pragma once

#include "Platform/InputSources.h"
#include "Platform/Linux/X11Connection.h"

// Keyboard layouts as XKB groups. A layout's identifier is its XKB layout name with the variant
// in parentheses ("us", "ru", "us(dvorak)"); it is ASCII-capable when its first shift level
// holds all 26 Latin letters.
class XkbInputSources final : public InputSources {
public:
    std::optional<Source> current() override;
    QList<Source> enabled() override;
    bool select(const Source& source) override;

private:
    X11Connection x11;
};
