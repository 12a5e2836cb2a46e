#pragma once

#include "Features/TextInsertion/TextInjectorTarget.h"

#include <QString>

#include <functional>
#include <optional>

// Puts a text into the focused application. The dictation session and the selection assistant
// hold their injector through this interface.
class TextInjecting {
public:
    virtual ~TextInjecting() = default;

    // Pastes text into target when the target still has focus, the target's selection still
    // equals expectedSelection (when given) and isValid() still holds each time it is asked.
    // completion is called exactly once, on the main thread: true once the paste keystroke was
    // sent, false when nothing was pasted.
    virtual void inject(const QString& text, const std::optional<TextInjectorTarget>& target,
        const std::optional<QString>& expectedSelection, std::function<bool()> isValid,
        std::function<void(bool)> completion)
        = 0;
};
