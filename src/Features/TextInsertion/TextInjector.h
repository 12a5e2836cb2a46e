#pragma once

#include "Features/TextInsertion/TextInjecting.h"
#include "Features/TextInsertion/TextInjectorFocus.h"
#include "Features/TextInsertion/TextInjectorTarget.h"
#include "Platform/InputSources.h"

#include <optional>

class Scheduler;

// Pastes a text into another application as if the user had: writes it to the clipboard, sends
// the paste keystroke to the focused window, and afterwards gives the user back the clipboard
// and keyboard layout they had. Switches to a Latin layout for the keystroke when needed.
class TextInjector final : public TextInjecting {
public:
    using Target = TextInjectorTarget;

    // The application uses the main queue; tests hand in a manual scheduler.
    explicit TextInjector(Scheduler& scheduler);
    TextInjector();

    void inject(const QString& text, const std::optional<Target>& target,
        const std::optional<QString>& expectedSelection, std::function<bool()> isValid,
        std::function<void(bool)> completion) override;

    // Seconds from a layout switch to the keystroke, and from the keystroke to the restores.
    static constexpr double pasteDelayAfterLayoutSwitch = 0.05;
    static constexpr double layoutRestoreDelay = 0.3;
    static constexpr double pasteboardRestoreDelay = 0.5;

private:
    static std::optional<InputSources::Source> findASCIICapableSource();

    Scheduler& scheduler;
};
