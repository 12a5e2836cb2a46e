#pragma once

#include "Features/TextInsertion/TextInjectorTarget.h"

#include <QString>

#include <functional>
#include <optional>

// Puts a text into the focused application. The dictation session and the selection assistant
// hold their injector through this interface.
class TextInjecting {
public:
    // How an injection ended.
    enum class Outcome {
        // The target's program took the text after the paste keystroke.
        pasted,
        // Nothing was pasted: the target lost the focus, the selection changed, the caller no
        // longer wanted it, or the paste could not be prepared.
        notPasted,
        // The keystroke was sent but the target's program never asked for the text.
        notTaken,
    };

    virtual ~TextInjecting() = default;

    // Pastes text into target when the target still has focus, the target's selection still
    // equals expectedSelection (when given) and isValid() still holds each time it is asked.
    // keystrokeSent (when given) is called once the paste keystroke went out, before the target's
    // program may have asked for the text; completion is called exactly once, on the main thread,
    // once the outcome is known, which after the keystroke can take a few seconds.
    virtual void inject(const QString& text, const std::optional<TextInjectorTarget>& target,
        const std::optional<QString>& expectedSelection, std::function<bool()> isValid,
        std::function<void(Outcome)> completion, std::function<void()> keystrokeSent = {})
        = 0;
};
