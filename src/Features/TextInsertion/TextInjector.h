#pragma once

#include "Features/TextInsertion/TextInjecting.h"
#include "Features/TextInsertion/TextInjectorFocus.h"
#include "Features/TextInsertion/TextInjectorTarget.h"
#include "Platform/InputSources.h"

#include <optional>

class PasteboardLoan;
class Scheduler;

// Pastes a text into another application as if the user had: writes it to the clipboard, sends
// the paste keystroke to the focused window, and afterwards gives the user back the clipboard
// and keyboard layout they had. Switches to a Latin layout for the keystroke when needed.
class TextInjector final : public TextInjecting {
public:
    using Target = TextInjectorTarget;

    // The application uses the main queue and the process's clipboard loan; tests hand in a manual
    // scheduler and a loan of their own.
    TextInjector(Scheduler& scheduler, PasteboardLoan& loan);
    TextInjector();

    void inject(const QString& text, const std::optional<Target>& target,
        const std::optional<QString>& expectedSelection, std::function<bool()> isValid,
        std::function<void(Outcome)> completion, std::function<void()> keystrokeSent = {}) override;

    // Seconds from a layout switch to the keystroke, and from the keystroke to the layout's
    // restore. The clipboard comes back once the target took the text (PasteboardLoan).
    static constexpr double pasteDelayAfterLayoutSwitch = 0.05;
    static constexpr double layoutRestoreDelay = 0.3;
    // The caller hears that the keystroke went out once the target asked for the text, or this long
    // after the keystroke if it has not: what the caller does then (the dictation refreshes the tray
    // icon and menus) would otherwise hold up the answer to the target's request.
    static constexpr double keystrokeNoticeDelay = 0.1;

private:
    static std::optional<InputSources::Source> findASCIICapableSource();

    Scheduler& scheduler;
    PasteboardLoan& loan;
};
